/*
 * Takes private anonymous read-write pages straight from mmap and returns them whole with munmap,
 * never through the allocator.
 */
#include "platform/MappedPages.h"

#include <sys/mman.h>

#include <new>

void* MappedPages::take (size_t bytes)
{
    auto* mapped = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A failed mapping throws std::bad_alloc, just as a failed new would.
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    return mapped;
}

void MappedPages::give (void* pages, size_t bytes) noexcept
{
    // A null pointer is skipped, so an owner that never took pages may still call this.
    if (pages != nullptr)
        ::munmap (pages, bytes);
}
