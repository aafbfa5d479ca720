/*
 * Checks isApproximatelyEqual in both argument orders against a table of float pairs. Values one
 * step apart on either side of zero, or zero against a subnormal, must compare equal. Sign-flipped
 * or clearly distinct values must not.
 */
#include "processor/foundation/ApproximateEquality.h"

#include <gtest/gtest.h>

TEST (ApproximateEquality, RelativeToleranceOnBothSidesOfZero)
{
    const float below = std::nextafter (-12.0f, -13.0f);
    struct Case
    {
        float a, b;
        bool equal;
    };
    const Case cases[] {
        { -12.0f, -12.0f, true },
        { -12.0f, below, true }, // one step apart: the framework's helper says no here
        { 12.0f, std::nextafter (12.0f, 13.0f), true },
        { -12.0f, -12.001f, false },
        { -12.0f, 12.0f, false },
        { 0.0f, 1.0e-40f, true }, // below the smallest normal
        { 1.0e-30f, 2.0e-30f, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isApproximatelyEqual (c.a, c.b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ (isApproximatelyEqual (c.b, c.a), c.equal) << c.b << " vs " << c.a;
    }
    // In double arithmetic the rounded sum -0.1 - 0.2 is not exactly -0.3, so this passes only
    // through the tolerance.
    EXPECT_TRUE (isApproximatelyEqual (-0.1 - 0.2, -0.3));
}
