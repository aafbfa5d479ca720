#pragma once

#include <vector>

namespace testsupport
{
/** True in the AddressSanitizer and ThreadSanitizer builds, where every sample costs ten to
    thirty times as much. Tests that repeat one path over many rates or lengths run a
    representative part of their cases there: the instrumentation looks at the code each case
    runs, not at the numbers, and the release pass runs every case. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool instrumentedBuild = true;
#else
inline constexpr bool instrumentedBuild = false;
#endif

/** All of `cases` in release builds; in instrumented builds only those at the given positions. */
template <typename T>
std::vector<T> casesForThisBuild (std::vector<T> cases, const std::vector<size_t>& instrumentedPositions)
{
    if (! instrumentedBuild)
        return cases;
    std::vector<T> kept;
    for (auto position : instrumentedPositions)
        if (position < cases.size())
            kept.push_back (cases[position]);
    return kept;
}
} // namespace testsupport
