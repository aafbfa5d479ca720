/*
 * Tests the render data side of VeldhallDCLoader on the RenderDataTree fixture: reading the
 * per-rate files, handing out the blocks, and caching prerendered responses. CountingLibrary
 * records the name of each file passed to openRenderDataFile and then defers to the base class, so
 * a test can count reads while real data still load. The tests cover one read per file and rate,
 * exact rate matching in the getters, files that fail before or after they are opened, retrying a
 * failed file, profile lookup, handles that outlive a deletion, and which actions drop cached
 * blocks and responses. In the flow the tests depend on, loadRenderDataFiles must succeed before
 * getRenderBuffers or prepareRenderData can give anything.
 */
#include "content/VeldhallDCLoader.h"
#include "contentfixtures/ContentFixtureWriter.h"
#include "dsp/SpatialAudioPrerender.h"

#include "LibraryTestEnvironment.h"
#include "RenderDataTree.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

using Writer = ContentFixtureWriter;
using namespace renderdatatree;

namespace
{
/** A library that notes the name of every render data file it opens. */
class CountingLibrary : public VeldhallDCLoader
{
public:
    CountingLibrary() : VeldhallDCLoader (nullptr) {}
    std::vector<juce::String> opened;

protected:
    // Only files that reach the open step are recorded, so a count of 0 means the file was refused
    // before it was opened.
    std::unique_ptr<juce::InputStream> openRenderDataFile (const juce::File& file) override
    {
        opened.push_back (file.getFileName());
        return VeldhallDCLoader::openRenderDataFile (file);
    }
};

juce::MemoryBlock bytesOf (const adsp::RenderDataHandle& handle)
{
    // An empty handle is mapped to an empty block without calling block().
    if (handle.isEmpty())
        return {};
    return { handle.block().data(), handle.block().size() };
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

bool hasResponsesAt (const VeldhallDCLoader& library, juce::int64 profile, double rate)
{
    bool has = false;
    // True only when an entry exists for the profile and system and its flag reports responses at
    // this rate.
    return library.isRenderDataAvailable (profile, systemId, has, rate) != nullptr && has;
}
} // namespace

TEST (VeldhallDCLoaderRenderData, EachFileIsReadOncePerRate)
{
    LibraryTestEnvironment env;
    const Tree tree (env);
    CountingLibrary library;
    library.loadAll();

    // Without a rate the call uses 44100, as the file name read shows. The second call reads
    // nothing, because the block is already held.
    EXPECT_TRUE (library.loadRenderDataFiles (spaceId, systemId));
    EXPECT_TRUE (library.loadRenderDataFiles (spaceId, systemId));
    EXPECT_EQ (library.opened, (std::vector<juce::String> { "ENC_VST_44100.bin" }));

    // setSampleRate changes the rate used by calls that pass none.
    library.setSampleRate (48000.0);
    EXPECT_TRUE (library.loadRenderDataFiles (spaceId, systemId));
    EXPECT_TRUE (library.loadRenderDataFiles (spaceId, systemId));
    EXPECT_EQ (library.opened, (std::vector<juce::String> { "ENC_VST_44100.bin", "ENC_VST_48000.bin" }));

    // Both blocks stay, each holding its own file.
    EXPECT_EQ (bytesOf (library.getRenderDataBlock (spaceId, systemId, 44100.0)), fileBytes (tree.encoderFile (44100)));
    EXPECT_EQ (bytesOf (library.getRenderDataBlock (spaceId, systemId, 48000.0)), fileBytes (tree.encoderFile (48000)));
}

TEST (VeldhallDCLoaderRenderData, RatesAreMatchedExactly)
{
    struct Case
    {
        double rate;
        const char* fileRead;
        bool blockGiven;
    };
    // The loader falls back to the 48 kHz file at any other rate; the getters give nothing there.
    const Case cases[] = { { 44100.0, "ENC_VST_44100.bin", true },
                           { 48000.0, "ENC_VST_48000.bin", true },
                           { 96000.0, "ENC_VST_48000.bin", false },
                           { 44100.5, "ENC_VST_48000.bin", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        LibraryTestEnvironment env;
        const Tree tree (env);
        CountingLibrary library;
        library.loadAll();

        // Loading succeeds at every rate, because any rate other than 44100 reads the 48000 file.
        EXPECT_TRUE (library.loadRenderDataFiles (spaceId, systemId, c.rate));
        EXPECT_EQ (library.opened, (std::vector<juce::String> { c.fileRead }));

        adsp::RenderDataHandle data, profile;
        // The getters key on the exact rate, so 44100.5 gets neither the 44100 block nor the 48000
        // block loaded for it.
        EXPECT_EQ (library.getRenderBuffers (0, spaceId, systemId, data, profile, c.rate), c.blockGiven);
        EXPECT_EQ (! data.isEmpty(), c.blockGiven);
        EXPECT_EQ (! profile.isEmpty(), c.blockGiven);
    }
}

TEST (VeldhallDCLoaderRenderData, FilesThatDoNotLoad)
{
    struct Case
    {
        const char* what;
        std::function<void (const Tree&)> spoil;
        juce::int64 space, system;
        // 0 for inputs refused before an open, and 1 for files that are opened and then rejected.
        size_t opens;
    };
    const Case cases[] = {
        { "no such space", {}, 99, systemId, 0 },
        { "no such playback system", {}, spaceId, 102, 0 },
        { "missing file", [] (const Tree& t) { t.encoderFile (44100).deleteFile(); }, spaceId, systemId, 0 },
        { "a folder of the file's name",
          [] (const Tree& t) {
              t.encoderFile (44100).deleteFile();
              t.encoderFile (44100).createDirectory();
          },
          spaceId, systemId, 0 },
        { "a pipe of the file's name",
          [] (const Tree& t) {
              t.encoderFile (44100).deleteFile();
              // mkfifo with mode 0600 places a named pipe at the file's path; an ASSERT inside the
              // lambda returns only from the lambda.
              ASSERT_EQ (::mkfifo (t.encoderFile (44100).getFullPathName().toRawUTF8(), 0600), 0);
          },
          spaceId, systemId, 0 },
        { "an empty file", [] (const Tree& t) { t.encoderFile (44100).replaceWithText (""); }, spaceId, systemId, 1 },
        { "a failed checksum",
          [] (const Tree& t) {
              auto bytes = fileBytes (t.encoderFile (44100));
              // XOR with a nonzero mask always changes the byte, so the checksum can no longer
              // match.
              bytes[bytes.getSize() - 1] = char (bytes[bytes.getSize() - 1] ^ 0x5a);
              t.encoderFile (44100).replaceWithData (bytes.getData(), bytes.getSize());
          },
          spaceId, systemId, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LibraryTestEnvironment env;
        const Tree tree (env);
        if (c.spoil)
            c.spoil (tree);
        CountingLibrary library;
        library.loadAll();

        EXPECT_FALSE (library.loadRenderDataFiles (c.space, c.system));
        EXPECT_EQ (library.opened.size(), c.opens);
        // A failed load leaves no block behind.
        EXPECT_TRUE (library.getRenderDataBlock (c.space, c.system, 44100.0).isEmpty());
    }
}

TEST (VeldhallDCLoaderRenderData, AFailedFileIsTriedAgainOnceReplaced)
{
    LibraryTestEnvironment env;
    const Tree tree (env);
    const auto good = fileBytes (tree.encoderFile (44100));
    auto bad = good;
    // XOR with 1 flips the lowest bit of byte 100, which is enough to fail the checksum.
    bad[100] = char (bad[100] ^ 1);
    tree.encoderFile (44100).replaceWithData (bad.getData(), bad.getSize());
    CountingLibrary library;
    library.loadAll();

    EXPECT_FALSE (library.loadRenderDataFiles (spaceId, systemId));
    tree.encoderFile (44100).replaceWithData (good.getData(), good.getSize());
    // The failed file is opened again, so a failure is not remembered as final.
    EXPECT_TRUE (library.loadRenderDataFiles (spaceId, systemId));
    EXPECT_EQ (library.opened.size(), 2u);
    EXPECT_EQ (bytesOf (library.getRenderDataBlock (spaceId, systemId, 44100.0)), good);
}

TEST (VeldhallDCLoaderRenderData, AnEmptyBaseNameReadsTheSuffixAlone)
{
    LibraryTestEnvironment env;
    Writer::writeSpace (env.userKind ("Spaces"), space (spaceId, ""));
    CountingLibrary library;
    library.loadAll();

    EXPECT_TRUE (library.loadRenderDataFiles (spaceId, systemId, 48000.0));
    // The file name is the space's base name followed by the rate suffix, so an empty name leaves
    // only "_48000.bin".
    EXPECT_EQ (library.opened, (std::vector<juce::String> { "_48000.bin" }));
}

TEST (VeldhallDCLoaderRenderData, ProfileData)
{
    LibraryTestEnvironment env;
    const Tree tree (env);
    Writer::BinauralProfile other;
    other.id = 32;
    other.name = "Other";
    other.isDefaultProfile = false;
    const auto otherFolder = Writer::writeBinauralProfile (env.userKind ("BinauralProfiles"), other);
    CountingLibrary library;
    library.loadAll();
    ASSERT_TRUE (library.loadRenderDataFiles (spaceId, systemId));

    const auto defaultBytes = fileBytes (tree.profileFolder.getChildFile ("DEC_44100.bin"));
    struct Case
    {
        juce::int64 profile;
        juce::MemoryBlock expected;
    };
    // Profile 0 means the default profile and gives the same bytes as profileId; profile 33 does
    // not exist and gives nothing.
    const Case cases[] = { { 0, defaultBytes },
                           { profileId, defaultBytes },
                           { 32, fileBytes (otherFolder.getChildFile ("DEC_44100.bin")) },
                           { 33, {} } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.profile);
        adsp::RenderDataHandle data, profile;
        // The result is true only when a profile block was found, even though the render data are
        // still filled in.
        EXPECT_EQ (library.getRenderBuffers (c.profile, spaceId, systemId, data, profile), c.expected.getSize() > 0);
        // As strings of bytes: JUCE compares two empty blocks through memcmp of null pointers.
        const auto asBytes = [] (const juce::MemoryBlock& block) {
            return block.isEmpty() ? std::string() : std::string (static_cast<const char*> (block.getData()), block.getSize());
        };
        EXPECT_EQ (asBytes (bytesOf (profile)), asBytes (c.expected));
        EXPECT_FALSE (data.isEmpty()) << "the render data are given even without a profile";
    }
    // The default profile's decoder data can also be fetched directly by rate.
    EXPECT_EQ (bytesOf (library.getDefaultBinauralProfileData (44100.0)), defaultBytes);
}

TEST (VeldhallDCLoaderRenderData, WithoutADefaultProfileProfileZeroGivesNothing)
{
    LibraryTestEnvironment env;
    const Tree tree (env, false);
    Writer::BinauralProfile p;
    p.isDefaultProfile = false;
    Writer::writeBinauralProfile (env.userKind ("BinauralProfiles"), p);
    CountingLibrary library;
    library.loadAll();
    ASSERT_TRUE (library.loadRenderDataFiles (spaceId, systemId));

    adsp::RenderDataHandle data, profile;
    // Profile 0 finds no default here, so the call fails, but the render data are still given.
    EXPECT_FALSE (library.getRenderBuffers (0, spaceId, systemId, data, profile));
    EXPECT_FALSE (data.isEmpty());
    EXPECT_TRUE (profile.isEmpty());
    EXPECT_TRUE (library.getDefaultBinauralProfileData (44100.0).isEmpty());
}

TEST (VeldhallDCLoaderRenderData, HandedOutBytesOutliveARemoval)
{
    LibraryTestEnvironment env;
    const Tree tree (env);
    CountingLibrary library;
    library.loadAll();
    ASSERT_TRUE (library.loadRenderDataFiles (spaceId, systemId));
    adsp::RenderDataHandle data, profile;
    ASSERT_TRUE (library.getRenderBuffers (0, spaceId, systemId, data, profile));
    const auto fileContent = fileBytes (tree.encoderFile (44100));

    // Deletion removes the library's own block, but handles given out before it still hold their
    // bytes.
    library.deleteAllUserContent();

    EXPECT_TRUE (library.getRenderDataBlock (spaceId, systemId, 44100.0).isEmpty());
    EXPECT_EQ (bytesOf (data), fileContent) << "a handle keeps its bytes";
    // The profile bytes still pass their own checksum after the deletion.
    EXPECT_TRUE (adsp::RenderDataBlock::verifyChecksum (profile.block()));
}

TEST (VeldhallDCLoaderRenderData, PrerenderedResponsesAreCachedPerRate)
{
    LibraryTestEnvironment env;
    const Tree tree (env);
    CountingLibrary library;
    library.loadAll();
    ASSERT_TRUE (library.loadRenderDataFiles (spaceId, systemId));

    // A null exit check means the rendering is never asked to stop.
    ASSERT_TRUE (library.prepareRenderData (0, spaceId, systemId, nullptr, 44100.0));
    bool has = true;
    // The lookup uses the profile and the playback system, not the space, so the entry's space.ID
    // shows which space it was rendered from.
    const auto entry = library.isRenderDataAvailable (0, systemId, has, 44100.0);
    ASSERT_NE (entry, nullptr);
    EXPECT_TRUE (has);
    EXPECT_EQ (entry->space.ID, spaceId);
    // Only the 44100 responses were rendered, so the 48000 ones are empty.
    EXPECT_EQ (entry->responseA48000.getNumSamples(), 0);

    // The same as the pre-renderer gives for the same blocks; b = 64, PH = 2, PT = 1.
    struct Source : adsp::RenderBufferSource
    {
        VeldhallDCLoader& library;
        explicit Source (VeldhallDCLoader& l) : library (l) {}
        // Adapts the library to the pre-renderer's source interface, with the rate fixed at 44100.
        bool getRenderBuffers (int64_t p, int64_t s, int64_t ps, adsp::RenderDataHandle& d, adsp::RenderDataHandle& pr) override
        {
            return library.getRenderBuffers (p, s, ps, d, pr, 44100.0);
        }
    } source (library);
    adsp::SpatialAudioPrerender prerender;
    adsp::SpatialAudioPrerender::Response left, right;
    ASSERT_TRUE (prerender.prerender (source, left, right, 0, spaceId, systemId, nullptr));
    ASSERT_EQ (left[0].size(), 512u);
    // Each response holds two channels, one per ear; responseA is compared with left and responseB
    // with right.
    for (int ear = 0; ear < 2; ++ear)
    {
        ASSERT_EQ (entry->responseA44100.getNumSamples(), 512);
        ASSERT_EQ (entry->responseB44100.getNumSamples(), 512);
        for (int i = 0; i < 512; ++i)
        {
            // Exact equality is expected, because both paths render from the same blocks.
            ASSERT_EQ (entry->responseA44100.getSample (ear, i), left[size_t (ear)][size_t (i)]);
            ASSERT_EQ (entry->responseB44100.getSample (ear, i), right[size_t (ear)][size_t (i)]);
        }
    }

    // Asked at the other rate: the entry, without responses; rendering there keeps the first.
    has = true;
    // The entry exists at 48000, but without responses there.
    EXPECT_NE (library.isRenderDataAvailable (0, systemId, has, 48000.0), nullptr);
    EXPECT_FALSE (has);
    ASSERT_TRUE (library.loadRenderDataFiles (spaceId, systemId, 48000.0));
    ASSERT_TRUE (library.prepareRenderData (0, spaceId, systemId, nullptr, 48000.0));
    EXPECT_TRUE (hasResponsesAt (library, 0, 44100.0));
    EXPECT_TRUE (hasResponsesAt (library, 0, 48000.0));
    EXPECT_EQ (entry->responseA48000.getNumSamples(), 0) << "an entry handed out never changes";

    // The same playback-system ID in another space replaces the entry whole.
    ASSERT_TRUE (library.loadRenderDataFiles (otherSpaceId, systemId, 48000.0));
    ASSERT_TRUE (library.prepareRenderData (0, otherSpaceId, systemId, nullptr, 48000.0));
    // An entry is keyed by profile and system only, so rendering from another space replaces it.
    EXPECT_EQ (library.isRenderDataAvailable (0, systemId, has, 48000.0)->space.ID, otherSpaceId);
    // The replacing entry holds only 48000 responses, so the 44100 ones are gone.
    EXPECT_FALSE (hasResponsesAt (library, 0, 44100.0));
}

TEST (VeldhallDCLoaderRenderData, AFailedPrerenderingCachesNothing)
{
    struct Case
    {
        const char* what;
        juce::int64 profile;
        bool loadFile;
        bool stop;
        double rate;
    };
    // In the 96000 case the 48000 file loads, but the rendering needs a block at the exact rate
    // and fails.
    const Case cases[] = { { "render data not loaded", 0, false, false, 44100.0 },
                           { "no such profile", 77, true, false, 44100.0 },
                           { "an exit request", 0, true, true, 44100.0 },
                           { "another rate", 0, true, false, 96000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LibraryTestEnvironment env;
        const Tree tree (env);
        CountingLibrary library;
        library.loadAll();
        if (c.loadFile)
        {
            ASSERT_TRUE (library.loadRenderDataFiles (spaceId, systemId, c.rate));
        }

        int checks = 0;
        // Returns true from the second check on, so a stop request arrives after the rendering has
        // begun.
        const auto exitCheck = [&] { return c.stop && ++checks > 1; };
        EXPECT_FALSE (library.prepareRenderData (c.profile, spaceId, systemId, exitCheck, c.rate));
        bool has = false;
        // No entry is stored after any failed rendering.
        EXPECT_EQ (library.isRenderDataAvailable (c.profile, systemId, has, c.rate), nullptr);
    }
}

TEST (VeldhallDCLoaderRenderData, WhatDropsCachedData)
{
    struct Case
    {
        const char* what;
        std::function<void (VeldhallDCLoader&, const Tree&)> act;
        bool renderDataKept, profileZeroKept, profile32Kept;
    };
    const Case cases[] = {
        { "removing the space keeps its responses",
          [] (VeldhallDCLoader& l, const Tree&) { l.removeSpacesNotListed ({ otherSpaceId }); }, false, true, true },
        { "reloading another space keeps everything",
          [] (VeldhallDCLoader& l, const Tree& t) { l.loadSpaceItem (t.otherSpaceFolder, false); }, true, true, true },
        { "reloading the space drops its data and responses",
          [] (VeldhallDCLoader& l, const Tree& t) { l.loadSpaceItem (t.spaceFolder, false); }, false, false, false },
        { "reloading the default profile drops its and profile 0's responses",
          [] (VeldhallDCLoader& l, const Tree& t) { l.loadBinauralProfileItem (t.profileFolder); }, true, false, true },
        { "deleting all user content drops both caches",
          [] (VeldhallDCLoader& l, const Tree&) { l.deleteAllUserContent(); }, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LibraryTestEnvironment env;
        const Tree tree (env);
        Writer::BinauralProfile other;
        other.id = 32;
        other.isDefaultProfile = false;
        // Profile 32 gets decoders that can be rendered, so both profiles have cached responses
        // before each action.
        writeRenderableDecoders (Writer::writeBinauralProfile (env.userKind ("BinauralProfiles"), other));
        CountingLibrary library;
        library.loadAll();
        ASSERT_TRUE (library.loadRenderDataFiles (spaceId, systemId));
        ASSERT_TRUE (library.prepareRenderData (0, spaceId, systemId, nullptr));
        ASSERT_TRUE (library.prepareRenderData (32, spaceId, systemId, nullptr));

        c.act (library, tree);

        EXPECT_EQ (! library.getRenderDataBlock (spaceId, systemId, 44100.0).isEmpty(), c.renderDataKept);
        EXPECT_EQ (hasResponsesAt (library, 0, 44100.0), c.profileZeroKept);
        EXPECT_EQ (hasResponsesAt (library, 32, 44100.0), c.profile32Kept);
    }
}
