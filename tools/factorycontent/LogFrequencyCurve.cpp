/*
 * Builds a smooth curve from values at frequency nodes, storing the logarithms of the frequencies
 * once at construction. Evaluating the curve finds the bracketing pair of nodes by binary search
 * and blends their values with raised-cosine weights. nodes produces a geometric list of
 * frequencies that suits the constructor.
 */
#include "factorycontent/LogFrequencyCurve.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace adsp
{

LogFrequencyCurve::LogFrequencyCurve (std::vector<double> frequencies, std::vector<double> v) : values (std::move (v))
{
    if (frequencies.empty() || frequencies.size() != values.size())
        throw std::invalid_argument ("curve: one value per frequency, at least one");
    for (size_t i = 0; i < frequencies.size(); ++i)
    {
        // The negated comparisons also reject NaN frequencies.
        if (! (frequencies[i] > 0.0) || (i > 0 && ! (frequencies[i] > frequencies[i - 1])))
            throw std::invalid_argument ("curve: positive, ascending frequencies");
        logFrequencies.push_back (std::log (frequencies[i]));
    }
}

double LogFrequencyCurve::operator() (double frequency) const
{
    // Zero and negative frequencies are clamped before the logarithm, so they return the first
    // value.
    const double x = std::log (std::max (frequency, 1e-9));
    if (x <= logFrequencies.front())
        return values.front();
    if (x >= logFrequencies.back())
        return values.back();
    // The end tests above guarantee 1 ≤ upper < size, so both neighbours exist.
    const auto upper = size_t (std::upper_bound (logFrequencies.begin(), logFrequencies.end(), x) - logFrequencies.begin());
    const double t = (x - logFrequencies[upper - 1]) / (logFrequencies[upper] - logFrequencies[upper - 1]);
    // The weight has zero slope at both nodes; t = 0.5 gives w = 0.5.
    const double w = 0.5 - 0.5 * std::cos (std::acos (-1.0) * t);
    return values[upper - 1] * (1.0 - w) + values[upper] * w;
}

std::vector<double> LogFrequencyCurve::nodes (double low, double high, double perOctave)
{
    if (! (low > 0.0 && high > low && perOctave > 0.0))
        throw std::invalid_argument ("curve: nodes need 0 < low < high and a spacing");
    std::vector<double> out;
    // Stopping a quarter step short of high drops a node too close to it. With low 100, perOctave
    // 1 and high 850, the list is 100, 200, 400, 850; 800 is dropped because it is not below
    // 714.8.
    for (double f = low; f < high * std::pow (2.0, -0.25 / perOctave); f *= std::pow (2.0, 1.0 / perOctave))
        out.push_back (f);
    out.push_back (high);
    return out;
}

} // namespace adsp
