#pragma once

#include "content/RenderDataTree.h"

#include <juce_core/juce_core.h>

#include "support/WaitUntil.h"

/** The render data tree with space 14 and a profile 33 made of identity filters (b = 64):
    rendered together, each ear gets the sum of both inputs delayed by 64 samples, so a slot
    playing them is pure delay and every gain of a fade can be read off its output. */
namespace identityroom
{
using namespace renderdatatree;

constexpr juce::int64 identitySpaceId = otherSpaceId, identityProfileId = 33, missingSpaceId = 99;

inline void writeIdentityRoom (const LibraryTestEnvironment& env, const Tree& tree)
{
    using Generator = adsp::RenderDataGenerator;
    Writer::BinauralProfile p;
    p.id = identityProfileId;
    p.binauralId = 330;
    p.isDefaultProfile = false;
    const auto profileFolder = Writer::writeBinauralProfile (env.userKind ("BinauralProfiles"), p);
    for (const uint32_t rate : { 44100u, 48000u })
    {
        const auto encoder = Generator::makeEncoder (Generator::makeIdentityEncoder (64, 4, 2, 1), rate, Generator::Form::tagged);
        const auto decoder = Generator::makeDecoder (Generator::makeIdentityDecoder (64, 16), rate, Generator::Form::tagged);
        ASSERT_TRUE (tree.otherSpaceFolder.getChildFile ("PS1/ENC_VST_" + juce::String (rate) + ".bin")
                         .replaceWithData (encoder.data(), encoder.size()));
        ASSERT_TRUE (profileFolder.getChildFile ("DEC_" + juce::String (rate) + ".bin").replaceWithData (decoder.data(), decoder.size()));
    }
}

inline bool waitUntil (const std::function<bool()>& condition)
{
    return testsupport::waitUntil (condition, std::chrono::seconds (60));
}
} // namespace identityroom
