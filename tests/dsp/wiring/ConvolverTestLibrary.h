#pragma once

#include "content/LibraryTestEnvironment.h"
#include "content/VeldhallDCLoader.h"
#include "contentfixtures/CompensationsBinWriter.h"
#include "contentfixtures/ContentFixtureWriter.h"

#include <memory>
#include <vector>

constexpr juce::int64 headphonesId = 21;
constexpr juce::int64 compensationId = 7;

// First taps are never zero: the engine trims leading silence. Channel 1 is far off, so a
// stage that used it would show. Sums: headphones 0.75 (44.1 kHz) / 0.6 (48 kHz),
// compensation 0.9 / 0.7.
inline const std::vector<float> headphones44100 { 0.5f, 0.25f }, headphones48000 { 0.4f, 0.2f };
inline const std::vector<float> compensation44100 { 0.8f, 0.1f }, compensation48000 { 0.6f, 0.1f };

/** A content library in a folder of the test's own, holding headphones 21 and compensation 7
    with the responses above.

    Thread contract: made and destroyed on the test's thread. */
struct ConvolverTestLibrary
{
    static juce::AudioBuffer<float> twoChannels (const std::vector<float>& taps)
    {
        juce::AudioBuffer<float> buffer (2, int (taps.size()));
        for (int i = 0; i < int (taps.size()); ++i)
        {
            buffer.setSample (0, i, taps[size_t (i)]);
            buffer.setSample (1, i, 9.0f);
        }
        return buffer;
    }

    /** Writes headphones 21 and compensation 7 into another test's library folder. */
    static void writeItems (const LibraryTestEnvironment& env)
    {
        ContentFixtureWriter::Headphones cans;
        cans.id = headphonesId;
        const auto folder = ContentFixtureWriter::writeHeadphones (env.userKind ("Headphones"), cans);
        ContentFixtureWriter::writeSamples (folder.getChildFile (cans.binFileBaseName + "_44100.wav"), 44100.0,
                                            twoChannels (headphones44100));
        ContentFixtureWriter::writeSamples (folder.getChildFile (cans.binFileBaseName + "_48000.wav"), 48000.0,
                                            twoChannels (headphones48000));

        CompensationsBinWriter::File bin;
        CompensationsBinWriter::Record record;
        record.id = juce::uint32 (compensationId);
        record.first.samples = compensation44100;
        record.second.samples = compensation48000;
        bin.records.push_back (record);
        const auto kind = env.userKind ("Compensations");
        CompensationsBinWriter::write (kind.getChildFile ("compensations.bin"), bin);
        CompensationsBinWriter::writeBundle (kind.getChildFile ("CompensationsBundle.json"), 1, 1, "Bundle",
                                             { { compensationId, 1, "Model", "Brand", "COMP" } });
    }

    ConvolverTestLibrary()
    {
        writeItems (env);
        library->loadAll();
    }

    LibraryTestEnvironment env;
    std::unique_ptr<VeldhallDCLoader> library = std::make_unique<VeldhallDCLoader> (nullptr);
};
