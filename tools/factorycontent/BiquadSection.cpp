/*
 * Runs one transposed direct form II section over a signal in place, starting from zero state.
 */
#include "factorycontent/BiquadSection.h"

namespace adsp
{

void BiquadSection::filter (std::vector<double>& x) const
{
    double s1 = 0.0, s2 = 0.0;
    for (auto& v : x)
    {
        const double y = b0 * v + s1;
        s1 = b1 * v - a1 * y + s2;
        s2 = b2 * v - a2 * y;
        v = y;
    }
}

} // namespace adsp
