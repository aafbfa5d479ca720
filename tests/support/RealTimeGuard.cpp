#include "support/RealTimeGuard.h"

#include <pthread.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

// The framework's buffers take their memory from malloc, not from operator new, and FFT
// libraries take aligned memory from memalign, so all are counted: malloc, calloc, realloc and
// the aligned allocators (memalign, posix_memalign, aligned_alloc, valloc, pvalloc) are replaced
// (glibc lets a program do that and offers its own versions under __libc_ names) and operator
// new goes through them. Sanitizer builds keep the sanitizer's allocators (replacing them there
// bypasses the sanitizer's allocator and crashes) and count operator new only.
#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
#define AURELITH_COUNTS_MALLOC 1
#else
#define AURELITH_COUNTS_MALLOC 0
#endif

// Locks are counted by replacing pthread_mutex_lock and forwarding to glibc's own entry point.
// The sanitizers wrap the mutex entry points themselves; replacing them there crashes during
// static initialisation.
#if defined(__GLIBC__) && defined(__x86_64__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
#define AURELITH_COUNTS_LOCKS 1
#else
#define AURELITH_COUNTS_LOCKS 0
#endif

// The replacements pair malloc with free on purpose; GCC cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{
// Thread-local, trivially initialised and in the executable's static TLS block: reading them
// allocates nothing, even inside malloc.
#define AURELITH_STATIC_TLS __attribute__ ((tls_model ("initial-exec")))
AURELITH_STATIC_TLS thread_local bool armed = false;
AURELITH_STATIC_TLS thread_local long allocationCount = 0;
AURELITH_STATIC_TLS thread_local long lockCount = 0;
AURELITH_STATIC_TLS thread_local std::size_t largestSize = 0;

inline void noteAllocation (std::size_t size) noexcept
{
    if (armed)
    {
        ++allocationCount;
        if (size > largestSize)
            largestSize = size;
    }
}

inline std::size_t product (std::size_t count, std::size_t size) noexcept
{
    return size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size;
}

void* allocateCounted (std::size_t size)
{
#if ! AURELITH_COUNTS_MALLOC
    noteAllocation (size);
#endif
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedCounted (std::size_t size, std::align_val_t alignment)
{
#if ! AURELITH_COUNTS_MALLOC
    noteAllocation (size);
#endif
    const auto align = static_cast<std::size_t> (alignment);
    const auto rounded = (size + align - 1) / align * align;
    if (auto* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

#if AURELITH_COUNTS_MALLOC
// Exported whatever the default visibility, so that shared libraries (FFTW among them) call
// these too.
#define AURELITH_REPLACED __attribute__ ((visibility ("default")))
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void* __libc_pvalloc (size_t);

    AURELITH_REPLACED void* malloc (size_t size)
    {
        noteAllocation (size);
        return __libc_malloc (size);
    }
    AURELITH_REPLACED void* calloc (size_t count, size_t size)
    {
        noteAllocation (product (count, size));
        return __libc_calloc (count, size);
    }
    AURELITH_REPLACED void* realloc (void* p, size_t size)
    {
        noteAllocation (size);
        return __libc_realloc (p, size);
    }
    AURELITH_REPLACED void* memalign (size_t alignment, size_t size)
    {
        noteAllocation (size);
        return __libc_memalign (alignment, size);
    }
    AURELITH_REPLACED void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation (size);
        return __libc_memalign (alignment, size);
    }
    AURELITH_REPLACED int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation (size);
        if (alignment == 0 || alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }
    AURELITH_REPLACED void* valloc (size_t size)
    {
        noteAllocation (size);
        return __libc_valloc (size);
    }
    AURELITH_REPLACED void* pvalloc (size_t size)
    {
        noteAllocation (size);
        return __libc_pvalloc (size);
    }
}
#endif

#if AURELITH_COUNTS_LOCKS
__asm__(".symver glibcMutexLock,__pthread_mutex_lock@GLIBC_2.2.5");
extern "C"
{
    int glibcMutexLock (pthread_mutex_t*);

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (armed)
            ++lockCount;
        return glibcMutexLock (mutex);
    }
}
#endif

void* operator new (std::size_t size)
{
    return allocateCounted (size);
}
void* operator new[] (std::size_t size) { return allocateCounted (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateCounted (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAlignedCounted (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAlignedCounted (size, alignment); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace testsupport
{
RealTimeGuard::RealTimeGuard() noexcept
{
    assert (! armed && "one guard per thread at a time");
    allocationCount = 0;
    lockCount = 0;
    largestSize = 0;
    armed = true;
}

RealTimeGuard::~RealTimeGuard() { armed = false; }

long RealTimeGuard::allocations() const noexcept { return allocationCount; }
long RealTimeGuard::locks() const noexcept { return lockCount; }
std::size_t RealTimeGuard::largestAllocation() const noexcept { return largestSize; }

bool RealTimeGuard::countsMalloc() noexcept { return AURELITH_COUNTS_MALLOC != 0; }
bool RealTimeGuard::countsLocks() noexcept { return AURELITH_COUNTS_LOCKS != 0; }
} // namespace testsupport
