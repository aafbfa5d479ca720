#pragma once

#include "binauraldecoder/HrirSet.h"
#include "factorycontent/EarResponses.h"
#include "factorycontent/RoomModel.h"
#include "renderdata/RenderDataGenerator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace adsp
{

/**
 * Everything the factory content of one internal rate is made from: the HRIR set at that rate,
 * the default binaural decoder designed from it exactly as aurelith-binauraldecoder designs it
 * (one gain for both rates, taken from the set at its own rate), the same set cut as the decoder
 * cuts it for the rooms' binaural tails, and the two diffuse-field corrections.
 *
 * Thread contract: built on one thread (reads the SOFA file), then const and shareable: the
 * room renders of several playback systems may run on several threads at once.
 */
class FactoryRateContext
{
public:
    static constexpr uint32_t frameSize = 64;
    static constexpr uint32_t headPartitions = 32;
    /** The internal rates the plug-in plays. Rooms are realised once, at the highest, and each
        rate's filters are made from that one realisation. */
    static constexpr uint32_t lowestRate = 44100;
    static constexpr uint32_t highestRate = 48000;

    /** Throws std::runtime_error when the set cannot be read. */
    FactoryRateContext (const std::string& sofaPath, uint32_t sampleRate, double decoderGain);

    /** The decoder's gain: taken from the set at its own rate, passed to both rates' contexts. */
    static double decoderGain (const std::string& sofaPath);

    uint32_t sampleRate() const noexcept { return rate; }
    const RenderDataGenerator::DecoderFilters& decoder() const noexcept { return decoderFilters; }
    const EarResponses& ears() const noexcept { return *earResponses; }
    RoomModel::Context roomContext() const;

    /** The tagged decoder block of the default profile. */
    std::vector<uint8_t> decoderBlock() const;
    /** One playback system of a room, realised at this context's rate for every rate from the
        lowest up to it. */
    RoomModel::Realisation realise (const RoomModel::Room& room, const RoomModel::LoudspeakerPair& pair) const;
    /** The tagged encoder block of a realisation at this context's rate. */
    std::vector<uint8_t> encoderBlock (const RoomModel::Realisation& realisation) const;
    /** The tagged encoder block of one playback system of a room, realised at this rate. */
    std::vector<uint8_t> encoderBlock (const RoomModel::Room& room, const RoomModel::LoudspeakerPair& pair) const;

private:
    uint32_t rate;
    RenderDataGenerator::DecoderFilters decoderFilters;
    std::unique_ptr<EarResponses> earResponses;
    MinimumPhase::Magnitude headCorrection, tailCorrection;
};

} // namespace adsp
