#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

/**
    Floating-point comparison with a relative tolerance: equal when the difference is at most
    the smallest normal number, or at most epsilon times the larger of the two magnitudes.
    Unlike the framework's helper of this release it treats negative values like positive
    ones, so a decibel value such as -12 compares the same way as +12.

    Pure function; any thread.
*/
template <typename FloatType>
bool isApproximatelyEqual (FloatType a, FloatType b) noexcept
{
    static_assert (std::is_floating_point_v<FloatType>);
    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<FloatType>::min()
        || difference <= std::numeric_limits<FloatType>::epsilon() * std::max (std::abs (a), std::abs (b));
}
