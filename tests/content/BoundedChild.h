#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

/** For the child of a death test: limits the process's address space to what it uses now plus
    `headroom` bytes, so that a reader that never stops fails there with std::bad_alloc instead
    of exhausting the machine. Address sanitizer's shadow memory does not fit under such a
    limit: tests that use it skip themselves in sanitizer builds.

    Thread contract: call only in a death-test child. */
inline void limitAddressSpaceToCurrentPlus (rlim_t headroom)
{
    long pages = 0;
    std::ifstream ("/proc/self/statm") >> pages;
    const rlim_t limit = rlim_t (pages) * rlim_t (sysconf (_SC_PAGESIZE)) + headroom;
    const rlimit bound { limit, limit };
    setrlimit (RLIMIT_AS, &bound);
}
