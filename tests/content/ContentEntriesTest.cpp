/*
 * Tests for loading impulse response pairs and render data pairs from folders that
 * ContentFixtureWriter writes into a TemporaryFolder. Each test writes a fixture, points an
 * entry's description at the folder's full path and a base name, and then checks the load result,
 * the buffer or block sizes and the LogList messages. The cases cover full success, missing,
 * unreadable or relative inputs, WAV headers that claim more data than they hold, non-finite or
 * oversized samples, pipes, links to endless devices and sparse oversized files. LogList is shared
 * state, so each test that reads it clears it first.
 */
#include "content/BinauralProfileEntry.h"
#include "content/CompensationEntry.h"
#include "content/ContentRecordOperations.h"
#include "content/HeadphonesEntry.h"
#include "contentfixtures/ContentFixtureWriter.h"

#include "BoundedChild.h"
#include "processor/foundation/LogList.h"
#include "support/SpecialFiles.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <unistd.h>

using testsupport::TemporaryFolder;

namespace
{
// Builds a HeadphonesEntry from a folder's full path and a base name; the default base name
// matches the fixture's ENC_VST_44100.wav and ENC_VST_48000.wav files.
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
    // Two channels of 40 samples at 44.1 kHz, so the loaded shape can be checked exactly.
    fixture.responseChannels = 2;
    fixture.responseLength = 40;
    const auto folder = ContentFixtureWriter::writeHeadphones (temp.get(), fixture);

    auto entry = entryFor (folder);
    ASSERT_TRUE (entry.loadImpulseResponsePair());
    ASSERT_EQ (entry.impulseResponse44100.getNumChannels(), 2);
    ASSERT_EQ (entry.impulseResponse44100.getNumSamples(), 40);
    // The 48 kHz length is not responseLength; it is the length the fixture writer produces, which
    // this test pins at 45.
    ASSERT_EQ (entry.impulseResponse48000.getNumSamples(), 45);
    // impulseSample gives the fixture's value for a rate, channel and index, so a sample read at
    // the wrong position or from the wrong channel fails here.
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
    // A sentinel buffer (1x3 holding 0.5 at the start) shows that a missing 48 kHz file ends the
    // load before the 44.1 kHz buffer is touched.
    entry.impulseResponse44100.setSize (1, 3);
    entry.impulseResponse44100.clear();
    entry.impulseResponse44100.setSample (0, 0, 0.5f);
    EXPECT_FALSE (entry.loadImpulseResponsePair());
    EXPECT_EQ (entry.impulseResponse44100.getNumSamples(), 3);
    EXPECT_FLOAT_EQ (entry.impulseResponse44100.getSample (0, 0), 0.5f);

    // Both present but one unreadable: both loads run, the result is false.
    folder.getChildFile ("ENC_VST_48000.wav").replaceWithText ("not audio");
    EXPECT_FALSE (entry.loadImpulseResponsePair());
    // Now the 44.1 kHz buffer holds the fixture's length, so it was loaded even though the 48 kHz
    // read failed and left its buffer empty.
    EXPECT_EQ (entry.impulseResponse44100.getNumSamples(), fixture.responseLength);
    EXPECT_EQ (entry.impulseResponse48000.getNumSamples(), 0);

    // A copy whose folder is a relative path is refused, even though the files exist.
    auto relative = entry;
    relative.description.folder = "relative/folder";
    EXPECT_FALSE (relative.loadImpulseResponsePair());
}

TEST (ContentEntries, CompensationItemLoadsItsMonoPair)
{
    TemporaryFolder temp;
    // The default compensation fixture writes its folder under the item folder name rule, here id
    // 7 with brand Acme and name X 1.
    const auto folder = ContentFixtureWriter::writeCompensation (temp.get(), {});
    EXPECT_EQ (folder.getFileName(), "7_Acme_X_1");

    CompensationEntry entry;
    entry.description.folder = folder.getFullPathName();
    entry.description.BinFileBaseName = "COMP";
    ASSERT_TRUE (entry.loadImpulseResponsePair());
    EXPECT_EQ (entry.impulseResponse44100.getNumChannels(), 1);
    EXPECT_EQ (entry.impulseResponse48000.getNumSamples(), 32);

    // With a base name that matches no files in the folder, the pair does not load.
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
    // Looks for the "data" chunk id after the 12-byte RIFF/WAVE header; i + 8 <= size keeps both
    // the id and its 4-byte size field inside the block.
    int at = -1;
    for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, "data", 4) == 0)
        {
            at = (int) i;
            break;
        }
    ASSERT_GE (at, 0);
    const juce::uint32 huge = 0xFFFFFFF0u;
    // Overwrites the data chunk's size with 0xFFFFFFF0. memcpy writes in host byte order and WAV
    // sizes are little-endian, so this relies on a little-endian host.
    std::memcpy (data + at + 4, &huge, 4); // little-endian host
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    // The buffer starts at 1x10, so the test can see that a refused file leaves it with 0 samples.
    juce::AudioBuffer<float> buffer (1, 10);
    EXPECT_FALSE (loadAudioFileIntoBuffer (file, buffer));
    EXPECT_EQ (buffer.getNumSamples(), 0);

    // A file that does not exist also fails and leaves the buffer with no channels.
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
    // Each case takes the next id, starting at 31, so no two fixtures share an id.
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
        // The block sizes are checked only when both files exist. The blocks hold the bytes that
        // were read even when a checksum rejects them.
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
    // The child's address-space cap would clash with the sanitizer's large shadow mapping.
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
    // DEC_48000.bin becomes a symbolic link to /dev/zero, which reads zeros forever.
    ASSERT_TRUE (endless.createSymbolicLink (file48000, true));

    BinauralProfileEntry entry;
    entry.description.folder = folder.getFullPathName();
    entry.description.BinFileBaseName = "DEC";
    // Runs in the death-test child. It caps the address space at the current size plus 256 << 20
    // bytes (268,435,456), so an endless read runs out of memory instead of ending with code 0.
    // Exit code 0 means the load returned false.
    const auto loadInBoundedChild = [&] {
        limitAddressSpaceToCurrentPlus (rlim_t (256) << 20);
        testsupport::TemporaryFolder::exitProcess (entry.loadRenderDataPair() ? 1 : 0);
    };

    // The threadsafe style re-executes the test binary for the child instead of forking the
    // current state directly.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (loadInBoundedChild(), ::testing::ExitedWithCode (0), "");
#endif
}

TEST (ContentEntries, AResponseThatWouldRuinTheOutputIsRefusedAndLogged)
{
    // One such response turned headphone mode into nothing but NaN samples.
    TemporaryFolder temp;
    struct Case
    {
        const char* what;
        float sample;
        const char* reason; // empty: the response is used
    };
    // +60 dB is an amplitude factor of 1000. So 999 passes, while -2000 (magnitude 2000) and 3e38
    // are refused as too loud, and infinities and NaN are refused as non-finite.
    const Case cases[] = {
        { "an ordinary peak", 0.9f, "" },
        { "just below +60 dB", 999.0f, "" },
        { "+Inf", std::numeric_limits<float>::infinity(), "non-finite samples" },
        { "-Inf", -std::numeric_limits<float>::infinity(), "non-finite samples" },
        { "NaN", std::numeric_limits<float>::quiet_NaN(), "non-finite samples" },
        { "3e38, finite but absurd", 3.0e38f, "a peak above +60 dB" },
        { "-2000", -2000.0f, "a peak above +60 dB" },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> samples (2, 32);
        samples.clear();
        // Channel 0 holds an ordinary peak and channel 1 holds the case's value at index 17, so
        // the check must scan every channel and sample.
        samples.setSample (0, 0, 0.5f);
        samples.setSample (1, 17, c.sample);
        const auto file = temp.child ("response-" + juce::String (index++) + ".wav");
        ContentFixtureWriter::writeSamples (file, 48000.0, samples);

        LogList::clear();
        juce::AudioBuffer<float> loaded;
        // An empty reason marks a case whose response is expected to load.
        const bool used = juce::String (c.reason).isEmpty();
        EXPECT_EQ (loadAudioFileIntoBuffer (file, loaded), used) << c.what;
        EXPECT_EQ (loaded.getNumSamples(), used ? 32 : 0) << c.what;
        // A refusal must log exactly one line, naming the file's full path and the reason; an
        // accepted file must log nothing.
        EXPECT_EQ (LogList::getMessages(),
                   used ? juce::StringArray() : juce::StringArray ({ "Refused the impulse response " + file.getFullPathName() + ": " + c.reason }))
            << c.what;
    }
}

TEST (ContentEntries, AnImpulseFileThatIsAPipeIsRefusedWithoutBlocking)
{
    // The headphone loader runs inside the processor's constructor: opening a pipe there froze
    // the host as it loaded the plug-in.
    TemporaryFolder temp;
    const auto folder = ContentFixtureWriter::writeHeadphones (temp.get(), {});
    const auto file48000 = folder.getChildFile ("ENC_VST_48000.wav");
    ASSERT_TRUE (file48000.deleteFile());
    // The 48 kHz file is replaced by a named pipe with no writer, which would block a plain open.
    ASSERT_TRUE (testsupport::specialfiles::makeFifo (file48000));

    LogList::clear();
    // The promise lives in a shared_ptr and the thread is detached, so a load that blocks forever
    // cannot hang the test or leave the thread pointing at a destroyed promise.
    auto loaded = std::make_shared<std::promise<bool>>();
    auto result = loaded->get_future();
    std::thread ([loaded, folder] {
        auto entry = entryFor (folder);
        loaded->set_value (entry.loadImpulseResponsePair());
    }).detach();
    // Two seconds is the bound on the load; if the future is not ready by then, the load is taken
    // to have blocked on the pipe.
    ASSERT_EQ (result.wait_for (std::chrono::seconds (2)), std::future_status::ready) << "the load blocked on the pipe";
    EXPECT_FALSE (result.get());
    EXPECT_EQ (LogList::getMessages(), juce::StringArray ({ "Not a regular file, not read: " + file48000.getFullPathName() }));
}

TEST (ContentEntries, RenderDataIsReadNoFurtherThanItsBlock)
{
    // A sparse file of gigabytes behind a sound block took seconds to read whole; the header
    // tells where the block ends, and nothing after it is read.
    TemporaryFolder temp;
    const auto folder = ContentFixtureWriter::writeBinauralProfile (temp.get(), {});
    const auto file48000 = folder.getChildFile ("DEC_48000.bin");
    const auto blockSize = file48000.getSize();
    // Extends the file to 3 << 30 bytes (3,221,225,472), leaving a sparse tail of zeros after the
    // real block.
    ASSERT_EQ (::truncate (file48000.getFullPathName().toRawUTF8(), (off_t) 3 << 30), 0);

    BinauralProfileEntry entry;
    entry.description.folder = folder.getFullPathName();
    entry.description.BinFileBaseName = "DEC";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE (entry.loadRenderDataPair());
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (2));
    // Only the block's original bytes are read, not the 3 GiB file.
    EXPECT_EQ ((juce::int64) entry.renderData48000.getSize(), blockSize);

    // One byte more than any block can be, and the file is not read at all.
    LogList::clear();
    // A file one byte larger than kLargestRenderDataFile is refused on its size alone, and the
    // refusal is logged.
    ASSERT_EQ (::truncate (file48000.getFullPathName().toRawUTF8(), (off_t) ContentRecordOperations::kLargestRenderDataFile + 1), 0);
    EXPECT_FALSE (entry.loadRenderDataPair());
    EXPECT_EQ (LogList::getMessages(), juce::StringArray ({ "Render data file larger than its format allows, not read: " + file48000.getFullPathName() }));
}
