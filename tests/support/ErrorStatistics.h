#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace testsupport
{
/** The error of computed samples against their reference: largest and RMS error, and the
    reference's own peak and RMS, so that a bound can be stated relative to the signal.

    Thread contract: one thread at a time. */
class ErrorStatistics
{
public:
    void add (double actual, double expected)
    {
        const double error = actual - expected;
        largestError = std::max (largestError, std::abs (error));
        errorSquares += error * error;
        largestReference = std::max (largestReference, std::abs (expected));
        referenceSquares += expected * expected;
        ++samples;
    }

    /** Adds the first `count` samples of two indexable signals. */
    template <typename Actual, typename Expected>
    void addAll (const Actual& actual, const Expected& expected, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            add ((double) actual[i], (double) expected[i]);
    }

    double maxError() const { return largestError; }
    double rmsError() const { return samples == 0 ? 0.0 : std::sqrt (errorSquares / (double) samples); }
    double referencePeak() const { return largestReference; }
    double referenceRms() const { return samples == 0 ? 0.0 : std::sqrt (referenceSquares / (double) samples); }
    size_t count() const { return samples; }

private:
    double largestError = 0.0, errorSquares = 0.0, largestReference = 0.0, referenceSquares = 0.0;
    size_t samples = 0;
};

/** Statistics of the first `count` samples of `actual` against `expected`. */
template <typename Actual, typename Expected>
ErrorStatistics compareSignals (const Actual& actual, const Expected& expected, size_t count)
{
    ErrorStatistics statistics;
    statistics.addAll (actual, expected, count);
    return statistics;
}

/** Statistics of two whole signals. Signals of different lengths differ without bound: the
    largest error becomes infinite, so no bound on it can pass. */
template <typename Signal>
ErrorStatistics compareSignals (const Signal& actual, const Signal& expected)
{
    auto statistics = compareSignals (actual, expected, std::min (actual.size(), expected.size()));
    if (actual.size() != expected.size())
        statistics.add (HUGE_VAL, 0.0);
    return statistics;
}

/** RMS of samples [from, to) of a signal. */
template <typename Signal>
double rms (const Signal& signal, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) signal[i] * (double) signal[i];
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

inline double decibels (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace testsupport
