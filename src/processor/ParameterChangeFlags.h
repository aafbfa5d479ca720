#pragma once

#include <atomic>
#include <cstdint>
#include <map>

/**
    One changed flag per parameter index. The map is filled during construction and never
    changed afterwards, so setting and exchanging flags from any thread needs no lock.
*/
using ParameterChangeFlags = std::map<int64_t, std::atomic<bool>>;
