#pragma once

#include "contentfixtures/ContentFixtureWriter.h"
#include "renderdata/RenderDataGenerator.h"

#include "LibraryTestEnvironment.h"

#include <gtest/gtest.h>

/** A small library tree whose render data an engine can load, for the render data cache and
    its loader thread. */
namespace renderdatatree
{
using Writer = ContentFixtureWriter;
using adsp::RenderDataGenerator;

constexpr juce::int64 spaceId = 12, otherSpaceId = 14, systemId = 101, profileId = 31;

inline Writer::Space space (juce::int64 id, const juce::String& baseName = "ENC_VST")
{
    Writer::Space s;
    s.id = id;
    s.name = "Hall " + juce::String (id);
    s.playbackSystems[0].binFileBaseName = baseName;
    return s;
}

/** The fixture's decoders hold 4 channels, fewer than an engine takes: these hold 16. */
inline void writeRenderableDecoders (const juce::File& profileFolder)
{
    for (const uint32_t rate : { 44100u, 48000u })
    {
        const auto bytes = RenderDataGenerator::makeDecoder (RenderDataGenerator::makeNoiseDecoder (rate + 7, 64, 16, 32), rate,
                                                             RenderDataGenerator::Form::tagged);
        const auto file = profileFolder.getChildFile ("DEC_" + juce::String (rate) + ".bin");
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }
}

/** User spaces 12 and 14, each with playback system 101 (encoder b = 64, PH = 2, PT = 1), and
    the default profile 31 with renderable decoders. */
struct Tree
{
    explicit Tree (const LibraryTestEnvironment& env, bool withProfile = true)
        : spaceFolder (Writer::writeSpace (env.userKind ("Spaces"), space (spaceId))),
          otherSpaceFolder (Writer::writeSpace (env.userKind ("Spaces"), space (otherSpaceId)))
    {
        if (withProfile)
        {
            Writer::BinauralProfile p;
            p.id = profileId;
            profileFolder = Writer::writeBinauralProfile (env.userKind ("BinauralProfiles"), p);
            writeRenderableDecoders (profileFolder);
        }
    }

    juce::File encoderFile (int rate) const { return spaceFolder.getChildFile ("PS1/ENC_VST_" + juce::String (rate) + ".bin"); }

    const juce::File spaceFolder, otherSpaceFolder;
    juce::File profileFolder;
};

} // namespace renderdatatree
