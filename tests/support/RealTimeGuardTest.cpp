// The guard must see every way real-time code could allocate or lock, or the zeros that other
// tests assert prove nothing.
#include "support/RealTimeGuard.h"

#include <fftw3.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <malloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using testsupport::RealTimeGuard;

namespace
{
// Keeps the compiler from eliding an allocation whose result is never used.
void keep (void* p) { asm volatile(""
                                   :
                                   : "g"(p)
                                   : "memory"); }
} // namespace

// Each row is an action with the exact allocations and locks it must cause while a guard lives.
// Rows that need malloc or lock counting are skipped on builds where countsMalloc() or
// countsLocks() is false, so the same table runs under the sanitizers.
TEST (RealTimeGuard, SeesEveryAllocationAndLockOnItsThread)
{
    enum class Needs
    {
        nothing,
        mallocCounting,
        lockCounting
    };
    struct Row
    {
        const char* what;
        Needs needs;
        // Exact counts, not minimums. An action that allocates twice where one allocation is
        // expected fails the row.
        long allocations, locks;
        std::function<void()> action;
    };
    const std::vector<Row> rows {
        { "operator new", Needs::nothing, 1, 0, [] { auto* volatile p = new int (1); delete p; } },
        { "operator new[]", Needs::nothing, 1, 0, [] { auto* volatile p = new float[16]; delete[] p; } },
        { "aligned operator new", Needs::nothing, 1, 0, [] {
             struct alignas (64) Wide { float v[16]; };
             auto* volatile p = new Wide();
             delete p; } },
        { "std::vector growth", Needs::nothing, 1, 0, [] { std::vector<float> v (100, 1.0f); keep (v.data()); } },
        { "std::make_shared", Needs::nothing, 1, 0, [] { auto p = std::make_shared<int> (3); keep (p.get()); } },
        { "malloc", Needs::mallocCounting, 1, 0, [] { void* volatile p = std::malloc (32); std::free (p); } },
        { "calloc", Needs::mallocCounting, 1, 0, [] { void* volatile p = std::calloc (4, 8); std::free (p); } },
        { "realloc", Needs::mallocCounting, 2, 0, [] {
             // Two allocations: the malloc and the realloc are each counted once, even though
             // realloc may resize in place.
             void* volatile p = std::malloc (8);
             p = std::realloc (p, 4096);
             std::free (p); } },
        { "memalign", Needs::mallocCounting, 1, 0, [] { void* volatile p = memalign (64, 256); std::free (p); } },
        { "posix_memalign", Needs::mallocCounting, 1, 0, [] {
             void* p = nullptr;
             EXPECT_EQ (posix_memalign (&p, 64, 256), 0);
             keep (p);
             std::free (p); } },
        { "aligned_alloc", Needs::mallocCounting, 1, 0, [] { void* volatile p = std::aligned_alloc (64, 256); std::free (p); } },
        { "valloc", Needs::mallocCounting, 1, 0, [] { void* volatile p = valloc (100); std::free (p); } },
        { "pvalloc", Needs::mallocCounting, 1, 0, [] { void* volatile p = pvalloc (100); std::free (p); } },
        // FFT libraries align their buffers: FFTW's allocator ends in memalign.
        { "FFTW's allocator", Needs::mallocCounting, 1, 0, [] { void* volatile p = fftwf_malloc (1024); fftwf_free (p); } },
        { "the framework's audio buffer", Needs::mallocCounting, 1, 0, [] {
             // The buffer's memory comes from malloc, not operator new. With only operator new
             // counted it would show 0, which is why the row needs malloc counting.
             juce::AudioBuffer<float> buffer (2, 64);
             buffer.clear();
             keep (buffer.getWritePointer (0)); } },
        { "std::mutex", Needs::lockCounting, 0, 1, [] {
             // One lock: lock() ends in pthread_mutex_lock. Unlock is never counted.
             std::mutex m;
             m.lock();
             m.unlock(); } },
        { "the framework's critical section", Needs::lockCounting, 0, 2, [] {
             // Each ScopedLock locks once, so two scopes give 2.
             juce::CriticalSection section;
             { const juce::ScopedLock lock (section); }
             { const juce::ScopedLock lock (section); } } },
        { "arithmetic and a preallocated buffer", Needs::nothing, 0, 0, [] {
             // A static zero-initialised array allocates nothing. The row proves that ordinary
             // work leaves both counts at 0.
             static float data[256] {};
             for (auto& v : data)
                 v = v * 0.5f + 1.0f;
             keep (data); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        if ((row.needs == Needs::mallocCounting && ! RealTimeGuard::countsMalloc())
            || (row.needs == Needs::lockCounting && ! RealTimeGuard::countsLocks()))
            continue; // this build keeps the sanitizer's own entry points
        long allocations = -1, locks = -1;
        {
            // Counts are copied while the guard lives and checked only after it is gone. That way
            // the assertions' own allocations and locks cannot land in them.
            RealTimeGuard guard;
            row.action();
            allocations = guard.allocations();
            locks = guard.locks();
        }
        EXPECT_EQ (allocations, row.allocations);
        EXPECT_EQ (locks, row.locks);
    }
}

TEST (RealTimeGuard, CountsOnlyItsOwnThread)
{
    // The other thread allocates and locks while the guard lives; the two meet through an
    // atomic, which neither allocates nor locks.
    std::atomic<int> phase { 0 };
    // The thread waits for phase 1, so its vector allocation and its lock happen while the guard
    // on this thread is armed. Any leak across threads would show up in the counts.
    std::thread other ([&] {
        while (phase.load() != 1)
            std::this_thread::yield();
        std::vector<float> v (1000, 1.0f);
        keep (v.data());
        std::mutex m;
        {
            const std::lock_guard<std::mutex> lock (m);
        }
        phase.store (2);
    });

    long allocations = -1, locks = -1;
    {
        RealTimeGuard guard;
        // Only atomics and yield are used until the counts are read, so this thread adds nothing
        // of its own.
        phase.store (1);
        while (phase.load() != 2)
            std::this_thread::yield();
        allocations = guard.allocations();
        locks = guard.locks();
    }
    // Joined only after the guard is gone, so the join's own work on this thread is never counted.
    other.join();
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);

    // A new guard starts from zero, whatever an earlier one counted.
    {
        // A vector of 10 floats is one allocation, so earlier reads 1.
        RealTimeGuard earlier;
        std::vector<float> v (10);
        keep (v.data());
        EXPECT_EQ (earlier.allocations(), 1);
    }
    // Made only after earlier is destroyed, because one guard per thread at a time is asserted.
    // The constructor resets the thread-local counts, so fresh reads 0.
    RealTimeGuard fresh;
    EXPECT_EQ (fresh.allocations(), 0);
}

TEST (RealTimeGuard, KnowsItsLargestAllocation)
{
    std::size_t largest = 0, afterNew = 0;
    {
        RealTimeGuard guard;
        auto* volatile floats = new float[3000];
        delete[] floats;
        afterNew = guard.largestAllocation();
        void* volatile small = std::malloc (100);
        std::free (small);
        void* volatile zeroed = std::calloc (1000, 16);
        std::free (zeroed);
        largest = guard.largestAllocation();
    }
    // 3000 floats through operator new are 12000 bytes, which every build counts.
    EXPECT_EQ (afterNew, 3000 * sizeof (float));
    // calloc (1000, 16) is noted as the product, 16000, but only when malloc is counted. The
    // malloc of 100 is smaller either way, so otherwise the largest stays 12000.
    EXPECT_EQ (largest, RealTimeGuard::countsMalloc() ? 16000u : 3000 * sizeof (float));
}
