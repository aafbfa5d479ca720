/*
 * Loads a free-field HRIR set through libmysofa into left/right response pairs, and offers lookups
 * by direction plus an in-place gain. readSofa checks the file, resamples it if asked, finds which
 * receiver is the left ear, turns source positions into azimuth and elevation in degrees, then
 * hands everything to the constructor. The constructor checks that there is one response pair per
 * direction, all of one nonzero length.
 */
#include "binauraldecoder/HrirSet.h"

#include <mysofa.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace adsp
{

namespace
{

// Degrees per radian: divide an angle in degrees by it to get radians.
constexpr double degrees = 180.0 / 3.14159265358979323846;

// Lets unique_ptr free the loaded HRTF with mysofa_free on every exit from readSofa, throws
// included.
struct SofaDeleter
{
    void operator() (MYSOFA_HRTF* hrtf) const noexcept { mysofa_free (hrtf); }
};

// Linear walk of the linked list that returns the first match, and an empty string both for a
// missing key and for a null value.
std::string attribute (MYSOFA_ATTRIBUTE* list, const char* key)
{
    for (auto* a = list; a != nullptr; a = a->next)
        if (a->name != nullptr && std::strcmp (a->name, key) == 0)
            return a->value != nullptr ? a->value : "";
    return {};
}

/** Cartesian (x front, y left, z up) from a position array of the given SOFA type. */
std::array<double, 3> cartesianAt (const MYSOFA_ARRAY& array, size_t index, bool spherical)
{
    const float* v = array.values + 3 * index;
    if (! spherical)
        return { v[0], v[1], v[2] };
    // Reads azimuth, elevation, radius in that order; azimuth 90, elevation 0, radius 1 gives (0,
    // 1, 0), on +y, the left.
    const double az = v[0] / degrees, el = v[1] / degrees, r = v[2];
    return { r * std::cos (el) * std::cos (az), r * std::cos (el) * std::sin (az), r * std::sin (el) };
}

bool isSpherical (const MYSOFA_ARRAY& array)
{
    return attribute (array.attributes, "Type") == "spherical";
}

} // namespace

HrirSet::HrirSet (double sampleRate, std::vector<Direction> dirs, std::vector<std::array<std::vector<float>, 2>> irs,
                  std::string name)
    : rate (sampleRate), directions (std::move (dirs)), responses (std::move (irs)), setName (std::move (name))
{
    // Written as !(rate > 0) so a NaN rate is rejected too; the emptiness check must come first
    // because responses[0] is read next.
    if (! (rate > 0.0) || directions.empty() || directions.size() != responses.size())
        throw std::invalid_argument ("HrirSet: no rate, no directions, or one response pair per direction missing");
    numSamples = uint32_t (responses[0][0].size());
    for (const auto& pair : responses)
        for (const auto& ir : pair)
            if (ir.size() != numSamples || numSamples == 0)
                throw std::invalid_argument ("HrirSet: responses of different or zero length");
}

HrirSet HrirSet::readSofa (const std::string& path, double sampleRate)
{
    auto fail = [&path] (const std::string& why) { return std::runtime_error (path + ": " + why); };

    int error = MYSOFA_OK;
    std::unique_ptr<MYSOFA_HRTF, SofaDeleter> hrtf (mysofa_load (path.c_str(), &error));
    if (hrtf == nullptr || error != MYSOFA_OK)
        throw fail ("not a readable SOFA file (libmysofa error " + std::to_string (error) + ")");
    if ((error = mysofa_check (hrtf.get())) != MYSOFA_OK)
        throw fail ("not a free-field HRIR set (libmysofa error " + std::to_string (error) + ")");
    if (hrtf->R != 2 || hrtf->E != 1 || hrtf->M == 0 || hrtf->N == 0)
        throw fail ("needs two receivers, one emitter and at least one measurement");
    if (hrtf->DataSamplingRate.elements < 1 || ! (hrtf->DataSamplingRate.values[0] > 0.0f))
        throw fail ("no sample rate");
    // Only all-zero delays pass, so each response's onset must lie in its own samples.
    for (unsigned i = 0; i < hrtf->DataDelay.elements; ++i)
        if (hrtf->DataDelay.values[i] != 0.0f)
            throw fail ("delays kept apart from the responses are not supported");
    if (hrtf->ReceiverPosition.elements < 6 || hrtf->SourcePosition.elements < 3 * hrtf->M)
        throw fail ("positions missing");

    const double fileRate = hrtf->DataSamplingRate.values[0];
    double gain = 1.0;
    // Resamples only for a positive rate that differs from the file's; a 44100 Hz file taken to
    // 48000 Hz gets gain 44100 / 48000 = 0.91875.
    if (sampleRate > 0.0 && sampleRate != fileRate)
    {
        if ((error = mysofa_resample (hrtf.get(), float (sampleRate))) != MYSOFA_OK)
            throw fail ("cannot resample to " + std::to_string (sampleRate) + " Hz (libmysofa error " + std::to_string (error) + ")");
        gain = fileRate / sampleRate;
    }
    const size_t m = hrtf->M, n = hrtf->N;
    // The indexing below takes DataIR as measurement-major, then receiver, then sample: offset (d
    // * 2 + receiver) * n.
    if (hrtf->DataIR.elements != m * 2 * n)
        throw fail ("response data of the wrong size");

    // The receiver further to the left (greater y) is the left ear.
    const bool receiversSpherical = isSpherical (hrtf->ReceiverPosition);
    // Equal y values pick receiver 0 as the left ear.
    const size_t leftReceiver = cartesianAt (hrtf->ReceiverPosition, 0, receiversSpherical)[1]
            >= cartesianAt (hrtf->ReceiverPosition, 1, receiversSpherical)[1]
        ? 0
        : 1;

    const bool sourcesSpherical = isSpherical (hrtf->SourcePosition);
    std::vector<Direction> dirs (m);
    std::vector<std::array<std::vector<float>, 2>> irs (m);
    for (size_t d = 0; d < m; ++d)
    {
        if (sourcesSpherical)
            dirs[d] = { hrtf->SourcePosition.values[3 * d], hrtf->SourcePosition.values[3 * d + 1] };
        else
        {
            const auto p = cartesianAt (hrtf->SourcePosition, d, false);
            // Azimuth comes from atan2(y, x), in (-180, 180], and elevation is the angle above the
            // horizontal plane; the radius is dropped, so (0, 1, 1) gives azimuth 90, elevation
            // 45.
            dirs[d] = { std::atan2 (p[1], p[0]) * degrees, std::atan2 (p[2], std::hypot (p[0], p[1])) * degrees };
        }
        for (size_t ear = 0; ear < 2; ++ear)
        {
            const float* source = hrtf->DataIR.values + (d * 2 + (ear == 0 ? leftReceiver : 1 - leftReceiver)) * n;
            auto& ir = irs[d][ear];
            ir.resize (n);
            for (size_t t = 0; t < n; ++t)
                ir[t] = float (source[t] * gain);
        }
    }

    std::string name = attribute (hrtf->attributes, "DatabaseName");
    const std::string listener = attribute (hrtf->attributes, "ListenerShortName");
    // Either part may be empty; a space is added only between two present parts.
    if (! listener.empty())
        name += (name.empty() ? "" : " ") + listener;
    // The set's rate is the requested one when positive, otherwise the file's.
    return HrirSet (sampleRate > 0.0 ? sampleRate : fileRate, std::move (dirs), std::move (irs), name);
}

std::optional<size_t> HrirSet::find (double azimuth, double elevation, double tolerance) const
{
    for (size_t d = 0; d < directions.size(); ++d)
    {
        // std::remainder wraps the difference into [-180, 180], so azimuths 359 and 1 differ by
        // -2, not 358.
        const double azimuthDifference = std::remainder (directions[d].azimuth - azimuth, 360.0);
        if (std::fabs (azimuthDifference) <= tolerance && std::fabs (directions[d].elevation - elevation) <= tolerance)
            return d;
    }
    return std::nullopt;
}

size_t HrirSet::frontmost() const
{
    // Starts below any possible cosine so direction 0 is always taken; the strict comparison keeps
    // the first of equal candidates.
    size_t best = 0;
    double bestCosine = -2.0;
    for (size_t d = 0; d < directions.size(); ++d)
    {
        // The x component of the unit direction vector, 1 straight ahead.
        const double cosine = std::cos (directions[d].elevation / degrees) * std::cos (directions[d].azimuth / degrees);
        if (cosine > bestCosine)
        {
            bestCosine = cosine;
            best = d;
        }
    }
    return best;
}

void HrirSet::scale (double gain)
{
    // Each product is rounded back to float, so repeated scaling can gather rounding error.
    for (auto& pair : responses)
        for (auto& ir : pair)
            for (auto& sample : ir)
                sample = float (sample * gain);
}

} // namespace adsp
