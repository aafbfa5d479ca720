#include "factorycontent/KWeighting.h"

#include <cmath>
#include <complex>

namespace adsp
{

std::vector<double> KWeighting::Biquad::run (const std::vector<double>& x) const
{
    std::vector<double> y (x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        y[i] = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y[i];
    }
    return y;
}

double KWeighting::Biquad::powerGain (double frequency, double sampleRate) const
{
    const auto z = std::polar (1.0, -2.0 * std::acos (-1.0) * frequency / sampleRate);
    return std::norm ((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z));
}

std::array<KWeighting::Biquad, 2> KWeighting::sections (double rate)
{
    const double pi = std::acos (-1.0);
    // The shelf: its analogue prototype's centre, gain and Q, with the gain at Nyquist's side
    // split between the numerator's terms as the standard's coefficients have it.
    const double f0 = 1681.974450955533, gainDecibels = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan (pi * f0 / rate), vh = std::pow (10.0, gainDecibels / 20.0), vb = std::pow (vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    const Biquad shelf { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                         2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
    // The high-pass, left unnormalised as the standard gives it (its passband gain is 1.0 within
    // a few thousandths of a decibel).
    const double f1 = 38.13547087602444, q1 = 0.5003270373238773, k1 = std::tan (pi * f1 / rate);
    const double d = 1.0 + k1 / q1 + k1 * k1;
    const Biquad highPass { 1.0, -2.0, 1.0, 2.0 * (k1 * k1 - 1.0) / d, (1.0 - k1 / q1 + k1 * k1) / d };
    return { shelf, highPass };
}

double KWeighting::powerGain (double frequency, double sampleRate)
{
    const auto s = sections (sampleRate);
    return s[0].powerGain (frequency, sampleRate) * s[1].powerGain (frequency, sampleRate);
}

} // namespace adsp
