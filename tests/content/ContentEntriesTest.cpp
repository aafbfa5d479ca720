#include "content/BinauralProfileEntry.h"
#include "content/CompensationEntry.h"
#include "content/ContentRecordOperations.h"
#include "content/HeadphonesEntry.h"
#include "contentfixtures/ContentFixtureWriter.h"

#include "BoundedChild.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

using testsupport::TemporaryFolder;

namespace
{
HeadphonesEntry entryFor (const juce::File& folder, const juce::String& baseName = "ENC_VST")
{
    HeadphonesEntry entry;
    entry.description.folder = folder.getFullPathName();
    entry.description.BinFileBaseName = baseName;
    return entry;
}
}

TEST (ContentEntries, HeadphonesLoadBothImpulseResponses)
{
    TemporaryFolder temp;
    ContentFixtureWriter::Headphones fixture;
    fixture.responseChannels = 2;
    fixture.responseLength = 40;
    const auto folder = ContentFixtureWriter::writeHeadphones (temp.get(), fixture);

    auto entry = entryFor (folder);
    ASSERT_TRUE (entry.loadImpulseResponsePair());
    ASSERT_EQ (entry.impulseResponse44100.getNumChannels(), 2);
    ASSERT_EQ (entry.impulseResponse44100.getNumSamples(), 40);
    ASSERT_EQ (entry.impulseResponse48000.getNumSamples(), 45);
    EXPECT_FLOAT_EQ (entry.impulseResponse44100.getSample (1, 3), ContentFixtureWriter::impulseSample (44100.0, 1, 3));
    EXPECT_FLOAT_EQ (entry.impulseResponse48000.getSample (0, 44), ContentFixtureWriter::impulseSample (48000.0, 0, 44));
}

TEST (ContentEntries, AMissingRateReadsNothing)
{
    TemporaryFolder temp;
    ContentFixtureWriter::Headphones fixture;
    fixture.writeResponse48000 = false;
    const auto folder = ContentFixtureWriter::writeHeadphones (temp.get(), fixture);

    auto entry = entryFor (folder);
    entry.impulseResponse44100.setSize (1, 3);
    entry.impulseResponse44100.clear();
    entry.impulseResponse44100.setSample (0, 0, 0.5f);
    EXPECT_FALSE (entry.loadImpulseResponsePair());
    EXPECT_EQ (entry.impulseResponse44100.getNumSamples(), 3);
    EXPECT_FLOAT_EQ (entry.impulseResponse44100.getSample (0, 0), 0.5f);

    // Both present but one unreadable: both loads run, the result is false.
    folder.getChildFile ("ENC_VST_48000.wav").replaceWithText ("not audio");
    EXPECT_FALSE (entry.loadImpulseResponsePair());
    EXPECT_EQ (entry.impulseResponse44100.getNumSamples(), fixture.responseLength);
    EXPECT_EQ (entry.impulseResponse48000.getNumSamples(), 0);

    auto relative = entry;
    relative.description.folder = "relative/folder";
    EXPECT_FALSE (relative.loadImpulseResponsePair());
}

TEST (ContentEntries, CompensationItemLoadsItsMonoPair)
{
    TemporaryFolder temp;
    const auto folder = ContentFixtureWriter::writeCompensation (temp.get(), {});
    EXPECT_EQ (folder.getFileName(), "7_Acme_X_1");

    CompensationEntry entry;
    entry.description.folder = folder.getFullPathName();
    entry.description.BinFileBaseName = "COMP";
    ASSERT_TRUE (entry.loadImpulseResponsePair());
    EXPECT_EQ (entry.impulseResponse44100.getNumChannels(), 1);
    EXPECT_EQ (entry.impulseResponse48000.getNumSamples(), 32);

    entry.description.BinFileBaseName = "OTHER";
    EXPECT_FALSE (entry.loadImpulseResponsePair());
}

TEST (ContentEntries, AudioFileWhoseHeaderClaimsMoreThanItHoldsIsRefused)
{
    TemporaryFolder temp;
    const auto file = temp.child ("liar.wav");
    ContentFixtureWriter::writeImpulseResponse (file, 44100.0, 2, 16);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* data = static_cast<char*> (bytes.getData());
    int at = -1;
    for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, "data", 4) == 0)
        {
            at = (int) i;
            break;
        }
    ASSERT_GE (at, 0);
    const juce::uint32 huge = 0xFFFFFFF0u;
    std::memcpy (data + at + 4, &huge, 4); // little-endian host
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    juce::AudioBuffer<float> buffer (1, 10);
    EXPECT_FALSE (loadAudioFileIntoBuffer (file, buffer));
    EXPECT_EQ (buffer.getNumSamples(), 0);

    EXPECT_FALSE (loadAudioFileIntoBuffer (temp.child ("missing.wav"), buffer));
    EXPECT_EQ (buffer.getNumChannels(), 0);
}

TEST (ContentEntries, BinauralProfileRenderDataPassesOnlyWithBothChecksums)
{
    TemporaryFolder temp;
    struct Case
    {
        const char* what;
        std::function<void (ContentFixtureWriter::BinauralProfile&)> change;
        bool ok;
    };
    const Case cases[] = {
        { "both files sound", [] (auto&) {}, true },
        { "48 kHz file empty", [] (auto& p) { p.emptyRenderData48000 = true; }, false },
        { "48 kHz body changed after its checksum", [] (auto& p) { p.corruptRenderData48000 = true; }, false },
        { "48 kHz file missing", [] (auto& p) { p.writeRenderData48000 = false; }, false },
    };
    juce::int64 id = 31;
    for (const auto& c : cases)
    {
        ContentFixtureWriter::BinauralProfile fixture;
        fixture.id = id++;
        c.change (fixture);
        const auto folder = ContentFixtureWriter::writeBinauralProfile (temp.get(), fixture);

        BinauralProfileEntry entry;
        entry.description.folder = folder.getFullPathName();
        entry.description.BinFileBaseName = fixture.binFileBaseName;
        EXPECT_EQ (entry.loadRenderDataPair(), c.ok) << c.what;
        if (fixture.writeRenderData48000)
        {
            // The blocks hold what was read, pass or fail.
            EXPECT_EQ ((juce::int64) entry.renderData44100.getSize(), folder.getChildFile ("DEC_44100.bin").getSize()) << c.what;
            EXPECT_EQ ((juce::int64) entry.renderData48000.getSize(), folder.getChildFile ("DEC_48000.bin").getSize()) << c.what;
        }
    }
}

TEST (ContentEntries, RenderDataThatLeadsToADeviceIsNoFile)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the child's address-space limit does not suit the sanitizer's shadow memory";
#else
    const juce::File endless ("/dev/zero");
    if (! endless.exists())
        GTEST_SKIP() << "no /dev/zero here";

    // An unpacked archive may hold a symbolic link where a render data file belongs; one that
    // leads to /dev/zero must not be read, it never ends.
    TemporaryFolder temp;
    const auto folder = ContentFixtureWriter::writeBinauralProfile (temp.get(), {});
    const auto file48000 = folder.getChildFile ("DEC_48000.bin");
    ASSERT_TRUE (file48000.deleteFile());
    ASSERT_TRUE (endless.createSymbolicLink (file48000, true));

    BinauralProfileEntry entry;
    entry.description.folder = folder.getFullPathName();
    entry.description.BinFileBaseName = "DEC";
    const auto loadInBoundedChild = [&] {
        limitAddressSpaceToCurrentPlus (rlim_t (256) << 20);
        std::_Exit (entry.loadRenderDataPair() ? 1 : 0);
    };

    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (loadInBoundedChild(), ::testing::ExitedWithCode (0), "");
#endif
}
