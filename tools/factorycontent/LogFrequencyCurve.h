#pragma once

#include <vector>

namespace adsp
{

/**
 * A smooth curve through values given at frequencies: between neighbouring nodes it blends their
 * values with raised-cosine weights over the logarithm of frequency, and beyond the first and
 * last node it holds their values. Curve and slope are continuous everywhere, so a minimum-phase
 * design of a response drawn with it has a cepstrum that dies away quickly (MinimumPhase then
 * needs no very fine grid), and a hold beyond the ends adds no kink.
 *
 * Thread contract: a value type; const members from any thread.
 */
class LogFrequencyCurve
{
public:
    /** Throws std::invalid_argument unless the frequencies ascend, are positive, and there are as
        many values as frequencies (at least one). */
    LogFrequencyCurve (std::vector<double> frequencies, std::vector<double> values);

    double operator() (double frequency) const;

    /** Nodes spaced `perOctave` to an octave from `low` to `high` (both included, `high` as the
        last even when the spacing does not reach it exactly). */
    static std::vector<double> nodes (double low, double high, double perOctave);

private:
    std::vector<double> logFrequencies, values;
};

} // namespace adsp
