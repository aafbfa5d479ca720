#pragma once

#include <cstddef>

namespace testsupport
{
/**
    Counts what code on the audio thread must never do, on the thread that made the guard and
    while the guard lives: heap allocations (operator new in all its forms, malloc, calloc,
    realloc, memalign, posix_memalign, aligned_alloc, valloc, pvalloc) and mutex locks (pthread_mutex_lock, where std::mutex, the framework's critical
    sections and the standard library's shared-pointer lock pool all end). Other threads are
    never counted, so a test can keep background threads running.

    Linking this makes the program's allocation and lock functions counting ones for its whole
    life. Sanitizer builds keep the sanitizer's own malloc and mutex entry points and count
    operator new only: countsMalloc() and countsLocks() say which counts are real, so a test
    can skip what its build cannot see.

    Thread contract: make, read and destroy a guard on one thread; one guard per thread at a time.
*/
class RealTimeGuard
{
public:
    RealTimeGuard() noexcept;
    ~RealTimeGuard();

    long allocations() const noexcept;
    long locks() const noexcept;
    /** The largest single allocation counted, in bytes (calloc's count times size). */
    std::size_t largestAllocation() const noexcept;

    /** Whether malloc, calloc, realloc and the aligned allocators themselves are counted (not
        only operator new). */
    static bool countsMalloc() noexcept;
    /** Whether mutex locks are counted. */
    static bool countsLocks() noexcept;

    RealTimeGuard (const RealTimeGuard&) = delete;
    RealTimeGuard& operator= (const RealTimeGuard&) = delete;
};
} // namespace testsupport
