#include "renderdata/SphericalHarmonics.h"

#include <cmath>

namespace adsp
{

std::vector<double> SphericalHarmonics::evaluate (uint32_t order, double azimuthDegrees, double elevationDegrees)
{
    const double pi = std::acos (-1.0);
    const double azimuth = azimuthDegrees * pi / 180.0;
    const double elevation = elevationDegrees * pi / 180.0;
    const double z = std::sin (elevation);
    const double c = std::cos (elevation); // sqrt (1 - z^2), never negative on the sphere
    const int n = int (order);

    // Associated Legendre functions P_l^m (z) without the (-1)^m phase, by the standard
    // recursions: P_m^m = (2m - 1)!! c^m, P_(m+1)^m = (2m + 1) z P_m^m, then upwards in l.
    std::vector<double> legendre (size_t (n + 1) * size_t (n + 1), 0.0);
    auto p = [&legendre, n] (int l, int m) -> double& { return legendre[size_t (l) * size_t (n + 1) + size_t (m)]; };
    p (0, 0) = 1.0;
    for (int m = 1; m <= n; ++m)
        p (m, m) = p (m - 1, m - 1) * (2.0 * m - 1.0) * c;
    for (int m = 0; m < n; ++m)
        p (m + 1, m) = (2.0 * m + 1.0) * z * p (m, m);
    for (int m = 0; m <= n; ++m)
        for (int l = m + 2; l <= n; ++l)
            p (l, m) = ((2.0 * l - 1.0) * z * p (l - 1, m) - (l + m - 1.0) * p (l - 2, m)) / double (l - m);

    std::vector<double> y (channelCount (order));
    for (int l = 0; l <= n; ++l)
        for (int m = -l; m <= l; ++m)
        {
            const int am = std::abs (m);
            // SN3D: sqrt ((2 - delta_m0) (l - |m|)! / (l + |m|)!)
            double ratio = 1.0;
            for (int k = l - am + 1; k <= l + am; ++k)
                ratio /= double (k);
            const double norm = std::sqrt ((m == 0 ? 1.0 : 2.0) * ratio);
            const double angular = m > 0 ? std::cos (m * azimuth) : m < 0 ? std::sin (am * azimuth)
                                                                          : 1.0;
            y[size_t (l * l + l + m)] = norm * p (l, am) * angular;
        }
    return y;
}

} // namespace adsp
