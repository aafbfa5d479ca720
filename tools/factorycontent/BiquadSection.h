#pragma once

#include <vector>

namespace adsp
{

/**
 * One second-order section (a0 = 1), run over a whole signal from rest in transposed direct form
 * II. The room design's filters run in time through it, each as a cascade of these, so that a
 * filter gives the same bytes wherever it is run.
 *
 * Thread contract: a value type; const members from any thread.
 */
struct BiquadSection
{
    double b0, b1, b2, a1, a2;

    /** Filters `x` in place. */
    void filter (std::vector<double>& x) const;
};

} // namespace adsp
