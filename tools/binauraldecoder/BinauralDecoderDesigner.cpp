#include "binauraldecoder/BinauralDecoderDesigner.h"

#include "dsp/RenderDataBlock.h"
#include "renderdata/SphericalHarmonics.h"

#include <cmath>
#include <stdexcept>

namespace adsp
{

namespace
{

/** Row-major matrix of doubles. */
struct Matrix
{
    size_t rows = 0, cols = 0;
    std::vector<double> v;

    Matrix (size_t r, size_t c) : rows (r), cols (c), v (r * c, 0.0) {}
    double& operator() (size_t r, size_t c) { return v[r * cols + c]; }
    double operator() (size_t r, size_t c) const { return v[r * cols + c]; }
};

/** X = (Y^T Y + lambda I)^-1 Y^T H for Y (M x C) and H (M x T), lambda = share x mean diag (Y^T Y);
    by Cholesky, as Y^T Y + lambda I is symmetric positive definite for lambda > 0. */
Matrix regularisedLeastSquares (const Matrix& y, const Matrix& h, double share)
{
    const size_t m = y.rows, c = y.cols, t = h.cols;
    Matrix a (c, c), b (c, t);
    for (size_t i = 0; i < c; ++i)
        for (size_t j = 0; j < c; ++j)
            for (size_t d = 0; d < m; ++d)
                a (i, j) += y (d, i) * y (d, j);
    for (size_t i = 0; i < c; ++i)
        for (size_t k = 0; k < t; ++k)
            for (size_t d = 0; d < m; ++d)
                b (i, k) += y (d, i) * h (d, k);

    double trace = 0.0;
    for (size_t i = 0; i < c; ++i)
        trace += a (i, i);
    const double lambda = share * trace / double (c);
    for (size_t i = 0; i < c; ++i)
        a (i, i) += lambda;

    Matrix l (c, c);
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
            double s = a (i, j);
            for (size_t k = 0; k < j; ++k)
                s -= l (i, k) * l (j, k);
            l (i, j) = s / l (j, j);
        }
    }

    Matrix x (c, t);
    for (size_t k = 0; k < t; ++k)
    {
        std::vector<double> z (c);
        for (size_t i = 0; i < c; ++i)
        {
            double s = b (i, k);
            for (size_t j = 0; j < i; ++j)
                s -= l (i, j) * z[j];
            z[i] = s / l (i, i);
        }
        for (size_t i = c; i-- > 0;)
        {
            double s = z[i];
            for (size_t j = i + 1; j < c; ++j)
                s -= l (j, i) * x (j, k);
            x (i, k) = s / l (i, i);
        }
    }
    return x;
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

    const size_t m = set.directionCount();
    const uint32_t fullChannels = SphericalHarmonics::channelCount (settings.fullOrder);
    const uint32_t renderChannels = SphericalHarmonics::channelCount (settings.renderOrder);
    const uint32_t delay = commonDelay (set, settings);

    Matrix yFull (m, fullChannels), yRender (m, renderChannels);
    for (size_t d = 0; d < m; ++d)
    {
        const auto y = SphericalHarmonics::evaluate (settings.fullOrder, set.direction (d).azimuth, set.direction (d).elevation);
        for (uint32_t n = 0; n < fullChannels; ++n)
        {
            yFull (d, n) = y[n];
            if (n < renderChannels)
                yRender (d, n) = y[n];
        }
    }

    RenderDataGenerator::DecoderFilters filters;
    filters.frameSize = settings.frameSize;
    filters.channels = fullChannels;
    filters.decoder.assign (2, std::vector<std::vector<float>> (fullChannels, std::vector<float> (settings.taps)));
    filters.description = "binaural decoder (orders 3 and 5) from " + (set.name().empty() ? std::string ("an HRIR set") : set.name());

    for (size_t ear = 0; ear < 2; ++ear)
    {
        Matrix h (m, settings.taps);
        for (size_t d = 0; d < m; ++d)
        {
            const auto w = window (set.response (d, ear), delay, gain, settings);
            for (uint32_t t = 0; t < settings.taps; ++t)
                h (d, t) = w[t];
        }
        const Matrix low = regularisedLeastSquares (yRender, h, settings.regularisation);
        const Matrix high = regularisedLeastSquares (yFull, h, settings.regularisation);
        for (uint32_t n = 0; n < fullChannels; ++n)
            for (uint32_t t = 0; t < settings.taps; ++t)
                filters.decoder[ear][n][t] = float (n < renderChannels ? low (n, t) : high (n, t));
    }
    return filters;
}

} // namespace adsp
