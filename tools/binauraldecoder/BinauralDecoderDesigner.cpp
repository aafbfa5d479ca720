#include "binauraldecoder/BinauralDecoderDesigner.h"

#include "dsp/RenderDataBlock.h"
#include "renderdata/SphericalHarmonics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <stdexcept>

namespace adsp
{

namespace
{

using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

/** Row-major matrix of doubles. */
struct Matrix
{
    size_t rows = 0, cols = 0;
    std::vector<double> v;

    Matrix (size_t r, size_t c) : rows (r), cols (c), v (r * c, 0.0) {}
    double& operator() (size_t r, size_t c) { return v[r * cols + c]; }
    double operator() (size_t r, size_t c) const { return v[r * cols + c]; }
};

/** The weighted, regularised least-squares fit of complex targets by real harmonics:
    x = (Y^T W Y + lambda I)^-1 Y^T W h, lambda = share x mean diagonal of Y^T W Y, by one Cholesky
    factor (the matrix is symmetric positive definite for lambda > 0) shared by every bin and ear. */
class WeightedFit
{
public:
    WeightedFit (const Matrix& harmonics, const std::vector<double>& weights, double share)
        : y (harmonics), w (weights), l (harmonics.cols, harmonics.cols)
    {
        const size_t m = y.rows, c = y.cols;
        Matrix a (c, c);
        for (size_t i = 0; i < c; ++i)
            for (size_t j = 0; j < c; ++j)
                for (size_t d = 0; d < m; ++d)
                    a (i, j) += y (d, i) * w[d] * y (d, j);
        double trace = 0.0;
        for (size_t i = 0; i < c; ++i)
            trace += a (i, i);
        for (size_t i = 0; i < c; ++i)
            a (i, i) += share * trace / double (c);

        for (size_t j = 0; j < c; ++j)
        {
            double diagonal = a (j, j);
            for (size_t k = 0; k < j; ++k)
                diagonal -= l (j, k) * l (j, k);
            if (! (diagonal > 0.0))
                throw std::invalid_argument ("decoder fit: normal equations not positive definite");
            l (j, j) = std::sqrt (diagonal);
            for (size_t i = j + 1; i < c; ++i)
            {
                double sum = a (i, j);
                for (size_t k = 0; k < j; ++k)
                    sum -= l (i, k) * l (j, k);
                l (i, j) = sum / l (j, j);
            }
        }
    }

    size_t channels() const { return y.cols; }

    /** The channel gains that best give `targets` (one per direction). */
    std::vector<Complex> solve (const std::vector<Complex>& targets) const
    {
        const size_t m = y.rows, c = y.cols;
        std::vector<Complex> b (c);
        for (size_t i = 0; i < c; ++i)
            for (size_t d = 0; d < m; ++d)
                b[i] += y (d, i) * w[d] * targets[d];
        std::vector<Complex> z (c), x (c);
        for (size_t i = 0; i < c; ++i)
        {
            Complex sum = b[i];
            for (size_t j = 0; j < i; ++j)
                sum -= l (i, j) * z[j];
            z[i] = sum / l (i, i);
        }
        for (size_t i = c; i-- > 0;)
        {
            Complex sum = z[i];
            for (size_t j = i + 1; j < c; ++j)
                sum -= l (j, i) * x[j];
            x[i] = sum / l (i, i);
        }
        return x;
    }

    /** The decoded response of direction d for channel gains x. */
    Complex decode (size_t d, const std::vector<Complex>& x) const
    {
        Complex sum;
        for (size_t n = 0; n < y.cols; ++n)
            sum += y (d, n) * x[n];
        return sum;
    }

private:
    Matrix y;
    std::vector<double> w;
    Matrix l;
};

/** 2 x 2 complex matrices, row-major, for the covariance constraint. */
using Matrix2 = std::array<Complex, 4>;

Matrix2 multiply (const Matrix2& a, const Matrix2& b)
{
    return { a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3] };
}

Matrix2 adjoint (const Matrix2& a) { return { std::conj (a[0]), std::conj (a[2]), std::conj (a[1]), std::conj (a[3]) }; }

/** The upper triangular X with X^H X = r, for a Hermitian positive definite r. */
Matrix2 cholesky (const Matrix2& r)
{
    const double x11 = std::sqrt (std::max (r[0].real(), 1e-300));
    const Complex x12 = r[1] / x11;
    const double x22 = std::sqrt (std::max (r[3].real() - std::norm (x12), 1e-300));
    return { x11, x12, 0.0, x22 };
}

Matrix2 upperInverse (const Matrix2& x) { return { 1.0 / x[0], -x[1] / (x[0] * x[3]), 0.0, 1.0 / x[3] }; }

/** The unitary factor of the polar decomposition a = U P, from the eigenvectors of a^H a. */
Matrix2 unitaryFactor (const Matrix2& a)
{
    const auto h = multiply (adjoint (a), a);
    const double p = h[0].real(), q = h[3].real();
    const Complex b = h[1];
    const double mean = 0.5 * (p + q), spread = std::sqrt (0.25 * (p - q) * (p - q) + std::norm (b));
    const double eigen[2] = { mean + spread, std::max (mean - spread, 1e-300) };
    Matrix2 inverseRoot {};
    for (double lambda : eigen)
    {
        // An eigenvector of [[p, b], [conj b, q]] for lambda.
        std::array<Complex, 2> v = std::abs (b) > 1e-300 * (p + q) ? std::array<Complex, 2> { b, lambda - p }
                                                                   : (std::abs (lambda - p) <= std::abs (lambda - q) ? std::array<Complex, 2> { 1.0, 0.0 }
                                                                                                                     : std::array<Complex, 2> { 0.0, 1.0 });
        const double norm = std::sqrt (std::norm (v[0]) + std::norm (v[1]));
        v[0] /= norm;
        v[1] /= norm;
        const double s = 1.0 / std::sqrt (lambda);
        inverseRoot[0] += s * v[0] * std::conj (v[0]);
        inverseRoot[1] += s * v[0] * std::conj (v[1]);
        inverseRoot[2] += s * v[1] * std::conj (v[0]);
        inverseRoot[3] += s * v[1] * std::conj (v[1]);
    }
    return multiply (a, inverseRoot);
}

/** The mix M of the two ears' filters for which (D M)^H G (D M) equals `target`, closest to no mix:
    M = Xd^-1 Q X with X^H X = target, Xd^H Xd = D^H G D and Q the unitary nearest to Xd X^-1. */
Matrix2 covarianceCorrection (const Matrix2& decoded, const Matrix2& target)
{
    const auto x = cholesky (target), xd = cholesky (decoded);
    const auto q = adjoint (unitaryFactor (multiply (x, adjoint (xd))));
    return multiply (upperInverse (xd), multiply (q, x));
}

/** The mean of y y^T over the whole sphere (an even spread of directions): how a diffuse field's
    power spreads over the harmonics. */
Matrix diffuseFieldGram (uint32_t order)
{
    const uint32_t c = SphericalHarmonics::channelCount (order);
    constexpr uint32_t points = 5000;
    const double golden = pi * (3.0 - std::sqrt (5.0));
    Matrix g (c, c);
    for (uint32_t p = 0; p < points; ++p)
    {
        const double z = 1.0 - (2.0 * p + 1.0) / points;
        const auto y = SphericalHarmonics::evaluate (order, std::remainder (golden * p, 2.0 * pi) * 180.0 / pi, std::asin (z) * 180.0 / pi);
        for (uint32_t i = 0; i < c; ++i)
            for (uint32_t j = 0; j < c; ++j)
                g (i, j) += y[i] * y[j] / points;
    }
    return g;
}

/** The first sample within `threshold` of a response's peak, or its length. */
uint32_t onsetOf (const std::vector<double>& response, double threshold)
{
    double peak = 0.0;
    for (double s : response)
        peak = std::max (peak, std::fabs (s));
    for (uint32_t t = 0; t < response.size(); ++t)
        if (peak > 0.0 && std::fabs (response[t]) >= threshold * peak)
            return t;
    return uint32_t (response.size());
}

/** Decoder spectra of one order: spectra[ear][channel][bin], bins 0 .. grid / 2, of filters that
    fit the decoder's taps. */
std::vector<std::vector<std::vector<Complex>>> fitSpectra (const HrirSet& set, const std::vector<std::array<std::vector<Complex>, 2>>& targets,
                                                           const std::vector<double>& weights, uint32_t order, double bulkDelay,
                                                           const BinauralDecoderDesigner::Settings& settings)
{
    const size_t m = set.directionCount();
    const uint32_t c = SphericalHarmonics::channelCount (order), grid = settings.designGrid, bins = grid / 2 + 1;
    Matrix y (m, c);
    for (size_t d = 0; d < m; ++d)
    {
        const auto h = SphericalHarmonics::evaluate (order, set.direction (d).azimuth, set.direction (d).elevation);
        for (uint32_t n = 0; n < c; ++n)
            y (d, n) = h[n];
    }
    const WeightedFit fit (y, weights, settings.regularisation);
    const Matrix gram = diffuseFieldGram (order);

    // Per bin: the share of the measured phase in the target (1 below the crossover, 0 above it),
    // and the bulk delay as a phase factor.
    std::vector<double> measured (bins);
    std::vector<Complex> delay (bins);
    for (uint32_t k = 0; k < bins; ++k)
    {
        const double f = double (k) * set.sampleRate() / grid;
        measured[k] = f <= settings.crossoverLow ? 1.0
            : f >= settings.crossoverHigh        ? 0.0
                                                 : 0.5 + 0.5 * std::cos (pi * (f - settings.crossoverLow) / (settings.crossoverHigh - settings.crossoverLow));
        delay[k] = std::polar (1.0, -2.0 * pi * double (k) * bulkDelay / grid);
    }

    // The fit of one ear at one bin, the bulk delay taken out of the responses; above the
    // crossover each direction's phase comes from `phaseOf` (the decoded response it gives).
    std::vector<Complex> target (m);
    const auto solve = [&] (size_t ear, uint32_t k, const std::function<double (size_t)>& phaseOf) {
        for (size_t d = 0; d < m; ++d)
        {
            const Complex h = targets[d][ear][k] * std::conj (delay[k]);
            if (measured[k] >= 1.0)
                target[d] = h;
            else
            {
                const double carried = phaseOf (d);
                target[d] = std::polar (std::abs (h), carried + measured[k] * std::remainder (std::arg (h) - carried, 2.0 * pi));
            }
        }
        return fit.solve (target);
    };

    // solution[ear][bin]: channel gains, bulk delay out. Above the crossover each direction's
    // phase is carried on from the bin below and advanced by the high-frequency delay: a phase
    // carried as it is makes filters that ring as much before the bulk delay as after it, and the
    // taps would cut what rings before (and with it the low frequencies' accuracy).
    const double advancePerBin = -2.0 * pi * settings.highFrequencyDelay / grid;
    std::vector<std::vector<std::vector<Complex>>> solution (2, std::vector<std::vector<Complex>> (bins));
    for (size_t ear = 0; ear < 2; ++ear)
        for (uint32_t k = 0; k < bins; ++k)
            solution[ear][k] = solve (ear, k, [&] (size_t d) { return k > 0 ? std::arg (fit.decode (d, solution[ear][k - 1])) + advancePerBin : 0.0; });

    std::vector<std::vector<std::vector<Complex>>> spectra (2, std::vector<std::vector<Complex>> (c, std::vector<Complex> (bins)));
    for (uint32_t k = 0; k < bins; ++k)
    {
        const auto& x = std::array<const std::vector<Complex>*, 2> { &solution[0][k], &solution[1][k] };
        // The diffuse-field covariance of both ears: the set's over its directions, and the
        // decoder's over the whole sphere.
        Matrix2 wanted {}, decoded {};
        for (size_t d = 0; d < m; ++d)
        {
            const Complex h[2] = { targets[d][0][k], targets[d][1][k] };
            for (size_t i = 0; i < 2; ++i)
                for (size_t j = 0; j < 2; ++j)
                    wanted[2 * i + j] += weights[d] * std::conj (h[i]) * h[j];
        }
        for (size_t i = 0; i < 2; ++i)
            for (size_t j = 0; j < 2; ++j)
                for (uint32_t a = 0; a < c; ++a)
                    for (uint32_t b = 0; b < c; ++b)
                        decoded[2 * i + j] += std::conj ((*x[i])[a]) * gram (a, b) * (*x[j])[b];
        const auto mix = covarianceCorrection (decoded, wanted);

        // The bulk delay back in.
        for (uint32_t n = 0; n < c; ++n)
            for (size_t ear = 0; ear < 2; ++ear)
            {
                Complex v = ((*x[0])[n] * mix[ear] + (*x[1])[n] * mix[2 + ear]) * delay[k];
                if (k == 0 || k == bins - 1)
                    v = v.real();
                spectra[ear][n][k] = v;
            }
    }
    return spectra;
}

} // namespace

double BinauralDecoderDesigner::normalisationGain (const HrirSet& set)
{
    const size_t front = set.frontmost();
    double energy = 0.0;
    for (size_t ear = 0; ear < 2; ++ear)
        for (float s : set.response (front, ear))
            energy += double (s) * s;
    energy /= 2.0;
    if (! (energy > 0.0))
        throw std::invalid_argument ("decoder design: the frontal responses are silent");
    return 1.0 / std::sqrt (energy);
}

uint32_t BinauralDecoderDesigner::commonDelay (const HrirSet& set, const Settings& settings)
{
    uint32_t earliest = set.length();
    for (size_t d = 0; d < set.directionCount(); ++d)
        for (size_t ear = 0; ear < 2; ++ear)
        {
            const auto& ir = set.response (d, ear);
            float peak = 0.0f;
            for (float s : ir)
                peak = std::max (peak, std::fabs (s));
            if (peak == 0.0f)
                continue;
            for (uint32_t t = 0; t < ir.size(); ++t)
                if (std::fabs (ir[t]) >= settings.onsetThreshold * peak)
                {
                    earliest = std::min (earliest, t);
                    break;
                }
        }
    if (earliest == set.length())
        return 0;
    return earliest > settings.onsetMargin ? earliest - settings.onsetMargin : 0;
}

std::vector<double> BinauralDecoderDesigner::window (const std::vector<float>& response, uint32_t delay, double gain,
                                                     const Settings& settings)
{
    const double pi = std::acos (-1.0);
    std::vector<double> out (settings.taps, 0.0);
    const uint32_t fadeStart = settings.taps - std::min (settings.fadeOutTaps, settings.taps);
    for (uint32_t t = 0; t < settings.taps && size_t (delay) + t < response.size(); ++t)
    {
        double w = 1.0;
        if (t >= fadeStart) // half a Hann window, neither end reaching 0 or 1 twice
            w = 0.5 * (1.0 + std::cos (pi * double (t - fadeStart + 1) / double (settings.fadeOutTaps + 1)));
        out[t] = gain * response[size_t (delay) + t] * w;
    }
    return out;
}

std::vector<double> BinauralDecoderDesigner::areaWeights (const HrirSet& set)
{
    std::map<double, int> ringSizes;
    for (size_t d = 0; d < set.directionCount(); ++d)
        ++ringSizes[set.direction (d).elevation];
    std::vector<double> weights;
    double total = 0.0;
    for (size_t d = 0; d < set.directionCount(); ++d)
    {
        const double elevation = set.direction (d).elevation;
        // A ring at the pole is a single point: give it the area of a cap a few degrees wide.
        weights.push_back (std::max (std::cos (elevation * pi / 180.0), 0.02) / ringSizes[elevation]);
        total += weights.back();
    }
    for (auto& w : weights)
        w /= total;
    return weights;
}

RenderDataGenerator::DecoderFilters BinauralDecoderDesigner::design (const HrirSet& set, double gain,
                                                                     const Settings& settings)
{
    // A frame convolved with a head partition (b taps) and the decoder must not wrap around in
    // the head transform of 2b + 128 points: b + taps - 1 <= 2b + 128 - b + 1, so taps <= 130.
    if (! RenderDataBlock::isSupportedFrameSize (settings.frameSize) || settings.taps == 0
        || settings.taps > RenderDataGenerator::headFftSize (settings.frameSize) - 2 * settings.frameSize + 2)
        throw std::invalid_argument ("decoder design: the taps must fit one head transform beside a frame");
    if (settings.renderOrder > settings.fullOrder || ! (settings.regularisation > 0.0))
        throw std::invalid_argument ("decoder design: orders or regularisation out of range");
    if (settings.designGrid < 2 * settings.taps || (settings.designGrid & (settings.designGrid - 1)) != 0
        || ! (settings.crossoverLow > 0.0 && settings.crossoverHigh > settings.crossoverLow))
        throw std::invalid_argument ("decoder design: a power-of-two grid of at least twice the taps and a crossover");

    const size_t m = set.directionCount();
    const uint32_t fullChannels = SphericalHarmonics::channelCount (settings.fullOrder);
    const uint32_t renderChannels = SphericalHarmonics::channelCount (settings.renderOrder);
    const uint32_t delay = commonDelay (set, settings), grid = settings.designGrid, bins = grid / 2 + 1;
    const auto weights = areaWeights (set);

    // e^(-i 2 pi n / grid), so the transforms below take their factors from a table.
    std::vector<Complex> twiddle (grid);
    for (uint32_t n = 0; n < grid; ++n)
        twiddle[n] = std::polar (1.0, -2.0 * pi * double (n) / grid);

    // The windowed responses' spectra, and their bulk delay: the mean onset over the sphere.
    std::vector<std::array<std::vector<Complex>, 2>> targets (m);
    double bulkDelay = 0.0;
    for (size_t d = 0; d < m; ++d)
        for (size_t ear = 0; ear < 2; ++ear)
        {
            const auto w = window (set.response (d, ear), delay, gain, settings);
            bulkDelay += 0.5 * weights[d] * onsetOf (w, settings.onsetThreshold);
            auto& spectrum = targets[d][ear];
            spectrum.assign (bins, Complex());
            for (uint32_t k = 0; k < bins; ++k)
                for (uint32_t t = 0; t < w.size(); ++t)
                    spectrum[k] += w[t] * twiddle[(uint64_t (k) * t) % grid];
        }
    bulkDelay = std::round (bulkDelay);

    RenderDataGenerator::DecoderFilters filters;
    filters.frameSize = settings.frameSize;
    filters.channels = fullChannels;
    filters.decoder.assign (2, std::vector<std::vector<float>> (fullChannels, std::vector<float> (settings.taps)));
    filters.description = "binaural decoder (magnitude least squares, orders 3 and 5) from "
        + (set.name().empty() ? std::string ("an HRIR set") : set.name());

    const auto low = fitSpectra (set, targets, weights, settings.renderOrder, bulkDelay, settings);
    const auto high = fitSpectra (set, targets, weights, settings.fullOrder, bulkDelay, settings);
    const uint32_t fadeStart = settings.taps - std::min (settings.fadeOutTaps, settings.taps);
    for (size_t ear = 0; ear < 2; ++ear)
        for (uint32_t n = 0; n < fullChannels; ++n)
        {
            const auto& spectrum = n < renderChannels ? low[ear][n] : high[ear][n];
            for (uint32_t t = 0; t < settings.taps; ++t)
            {
                double sum = spectrum[0].real() + spectrum[bins - 1].real() * (t % 2 == 0 ? 1.0 : -1.0);
                for (uint32_t k = 1; k + 1 < bins; ++k)
                    sum += 2.0 * (spectrum[k] * std::conj (twiddle[(uint64_t (k) * t) % grid])).real();
                double w = 1.0;
                if (t >= fadeStart)
                    w = 0.5 * (1.0 + std::cos (pi * double (t - fadeStart + 1) / double (settings.fadeOutTaps + 1)));
                filters.decoder[ear][n][t] = float (w * sum / grid);
            }
        }
    return filters;
}

} // namespace adsp
