#pragma once

#include <cstddef>

/**
    Memory mapped from the system for one owner alone, and given back to the system whole when
    the owner gives it up: unlike the allocator's blocks, which it may keep for reuse in the
    arena of the thread that freed them. Fresh pages read as zeros.

    Thread contract: any thread but the audio thread.
*/
class MappedPages
{
public:
    /** Pages of at least `bytes` bytes; throws std::bad_alloc when the system has none. */
    static void* take (size_t bytes);
    /** Gives back what take returned for the same `bytes`. */
    static void give (void* pages, size_t bytes) noexcept;
};
