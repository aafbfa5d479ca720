/*
 * Builds, for one sample rate, the binaural decoder, the ear responses and two diffuse-field
 * corrections from an HRIR set, and turns rooms into render data blocks with them. The constructor
 * does all the reading and designing; after it, every method is const and only packs or renders.
 * roomContext() hands out pointers into this object, so a context must outlive any realisation or
 * encoding made through it.
 */
#include "factorycontent/FactoryRateContext.h"

#include "binauraldecoder/BinauralDecoderDesigner.h"
#include "factorycontent/DiffuseFieldEqualiser.h"
#include "factorycontent/PlaybackChain.h"

#include <algorithm>

namespace adsp
{

double FactoryRateContext::decoderGain (const std::string& sofaPath)
{
    // Reads the set at its own rate, not a given one, so the gain is the same whichever context it
    // is later passed to.
    return BinauralDecoderDesigner::normalisationGain (HrirSet::readSofa (sofaPath));
}

FactoryRateContext::FactoryRateContext (const std::string& sofaPath, uint32_t sampleRate, double gain) : rate (sampleRate)
{
    const auto set = HrirSet::readSofa (sofaPath, sampleRate);
    BinauralDecoderDesigner::Settings settings;
    settings.frameSize = frameSize;
    decoderFilters = BinauralDecoderDesigner::design (set, gain, settings);
    earResponses = std::make_unique<EarResponses> (set, gain, settings);
    // Each correction is computed after the filters it measures: the head correction from the
    // designed decoder, the tail correction from the ear responses.
    headCorrection = DiffuseFieldEqualiser::correction (DiffuseFieldEqualiser::decoderPower (decoderFilters, 16), sampleRate);
    tailCorrection = DiffuseFieldEqualiser::correction (DiffuseFieldEqualiser::responsePower (*earResponses), sampleRate);
}

RoomModel::Context FactoryRateContext::roomContext() const
{
    RoomModel::Context c;
    c.sampleRate = rate;
    c.frameSize = frameSize;
    c.headPartitions = headPartitions;
    c.order = 3;
    c.ears = earResponses.get();
    c.decoder = &decoderFilters;
    c.headCorrection = headCorrection;
    c.tailCorrection = tailCorrection;
    // A room through the plug-in's chain plays as loud as the dry signal.
    c.levelDecibels = -PlaybackChain::roomDecibels();
    // For the 48000 context this gives 44100, so one realisation covers both rates; for the 44100
    // context it stays 44100.
    c.lowestRate = std::min (rate, lowestRate);
    return c;
}

std::vector<uint8_t> FactoryRateContext::decoderBlock() const
{
    return RenderDataGenerator::makeDecoder (decoderFilters, rate, RenderDataGenerator::Form::tagged);
}

RoomModel::Realisation FactoryRateContext::realise (const RoomModel::Room& room, const RoomModel::LoudspeakerPair& pair) const
{
    return RoomModel::realise (room, pair, roomContext());
}

std::vector<uint8_t> FactoryRateContext::encoderBlock (const RoomModel::Realisation& realisation) const
{
    // The realisation may come from another context; it is encoded with this context's rate,
    // decoder and corrections.
    return RenderDataGenerator::makeEncoder (RoomModel::encode (realisation, roomContext()), rate, RenderDataGenerator::Form::tagged);
}

std::vector<uint8_t> FactoryRateContext::encoderBlock (const RoomModel::Room& room, const RoomModel::LoudspeakerPair& pair) const
{
    return encoderBlock (realise (room, pair));
}

} // namespace adsp
