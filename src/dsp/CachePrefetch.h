#pragma once

#include <cstddef>

namespace adsp
{

/**
 * Asks the processor to bring `bytes` from `data` on into its caches (the second level and
 * beyond), one hint per 64-byte line. A hint is no access: nothing is read or written, it cannot
 * fault, and it races with nothing another thread does to the same memory. It does not wait for
 * the lines either: the calling thread goes on while the memory system fetches them.
 *
 * Thread contract: any thread, as long as the memory stays allocated; allocates nothing, takes
 * no lock.
 */
inline void prefetchLines (const void* data, size_t bytes) noexcept
{
    const auto* first = static_cast<const char*> (data);
    if (first == nullptr)
        return;
    for (size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch (first + offset, 0, 2);
}

} // namespace adsp
