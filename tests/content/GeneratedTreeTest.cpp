/*
 * Builds a content tree in a temporary folder with the fixture writer and checks that each kind of
 * item loads through the description readers and loaders: spaces, headphones, binaural profiles,
 * single compensations with the compensation bundle, and news. The first test parses each item's
 * Description.json, loads its pictures into one image container and its render data or impulse
 * responses, and ends by requiring an empty log. The second test checks that render data copied
 * from source files arrives byte for byte, that a missing source throws, and that a unit-impulse
 * headphone emulation loads as one channel holding a single 1.0 sample. Each test owns its
 * TemporaryFolder, so its tree goes when the test ends.
 */
#include "content/BinauralProfileEntry.h"
#include "content/CompensationEntry.h"
#include "content/CompensationFiles.h"
#include "content/DescriptionConversions.h"
#include "content/DescriptionFileReaders.h"
#include "content/HeadphonesEntry.h"
#include "contentfixtures/CompensationsBinWriter.h"
#include "contentfixtures/ContentFixtureWriter.h"
#include "dsp/RenderDataBlock.h"
#include "processor/foundation/JSONFileStore.h"
#include "processor/foundation/LogList.h"
#include "support/TemporaryFolder.h"
#include "ui/toolkit/ImageNames.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <gtest/gtest.h>

using testsupport::TemporaryFolder;

namespace
{
// True only when the file reads, is not empty and its RenderDataBlock passes verifyChecksum; the
// && order means an unreadable or empty file never reaches the block constructor.
bool renderDataFileIsSound (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) && bytes.getSize() > 0
        && adsp::RenderDataBlock::verifyChecksum (adsp::RenderDataBlock (bytes.getData(), bytes.getSize()));
}

// The result of readJSONFile is dropped; callers check the returned var rather than the read
// status.
juce::var readJson (const juce::File& file)
{
    juce::var value;
    readJSONFile (file, value);
    return value;
}
}

TEST (GeneratedTree, EveryKindLoadsThroughTheReadersAndLoaders)
{
    TemporaryFolder temp;
    // Cleared first so the closing empty-log check sees only what this test's readers logged.
    LogList::clear();

    // ---- Space with two playback systems, each with its own render data ----
    ContentFixtureWriter::Space spaceFixture;
    // A second system next to the fixture's default one, so the image and render-data loops below
    // cover two systems.
    ContentFixtureWriter::PlaybackSystem second;
    second.id = 102;
    second.name = "Surround";
    second.subFolder = "Rear Speakers"; // a folder name the records underscore in their keys
    second.imageName = "Rear.png";
    second.separator = "\\";
    spaceFixture.playbackSystems.push_back (second);
    const auto spaceFolder = ContentFixtureWriter::writeSpace (temp.child ("Spaces"), spaceFixture);

    SpaceContentDescription space;
    ASSERT_EQ (parseSpaceDescriptionFile (spaceFolder.getChildFile ("Description.json"), space), 0);
    ASSERT_EQ (space.playbackSystems.size(), 2u);
    // The description reports the folder it was read from as its item folder name.
    EXPECT_EQ (space.getItemFolderName(), spaceFolder.getFileName());
    // The keys looked up in the image container below are read from the description after this
    // call.
    ASSERT_TRUE (space.validateAndPrefixImages());

    MRImagesContainer images;
    images.bypassImageCache = true;
    images.loadImagesFromFolder (spaceFolder);
    // The systems are looked up by keys 1 and 2, so the container is keyed by position rather than
    // by the id 102 set above.
    for (const auto& key : { space.TileImage, space.PreviewDialogImage, space.playbackSystems.at (1).ImageName,
                             space.playbackSystems.at (2).ImageName })
    {
        const auto image = images.getImage (key);
        ASSERT_NE (image, nullptr) << key;
        // Each picture key must hold two bitmaps, so the fixture's "@2x" file has to be found and
        // merged under the same key.
        EXPECT_EQ (image->getBitmaps()->size(), 2u) << key; // scale 1 and its "@2x" copy
    }
    // Every system needs both rates, named from its BinFileBaseName plus the rate suffix in its
    // own folder; with two systems that makes four files checked.
    for (const auto& [key, system] : space.playbackSystems)
        for (const char* suffix : { "_44100.bin", "_48000.bin" })
            EXPECT_TRUE (renderDataFileIsSound (juce::File (system.folder).getChildFile (system.BinFileBaseName + suffix)))
                << system.Name << suffix;

    // ---- Headphone emulation ----
    const auto headphonesFolder = ContentFixtureWriter::writeHeadphones (temp.child ("Headphones"), {});
    HeadphonesEntry headphones;
    // Parsed into the entry's own description, which loadImpulseResponsePair below reads, so the
    // parse must come first.
    ASSERT_EQ (parseHeadphonesDescriptionFile (headphonesFolder.getChildFile ("Description.json"), headphones.description), 0);
    EXPECT_EQ (headphones.description.getItemFolderName(), headphonesFolder.getFileName());
    ASSERT_TRUE (headphones.description.validateAndPrefixImages());
    images.loadImagesFromFolder (headphonesFolder);
    for (const auto& key : { headphones.description.TileImage, headphones.description.BigImage, headphones.description.PreviewDialogImage })
        EXPECT_NE (images.getImage (key), nullptr) << key;
    ASSERT_TRUE (headphones.loadImpulseResponsePair());
    // The fixture's headphone responses are stereo at 44100.
    EXPECT_EQ (headphones.impulseResponse44100.getNumChannels(), 2);
    EXPECT_GT (headphones.impulseResponse48000.getNumSamples(), 0);

    // ---- Binaural profile ----
    const auto profileFolder = ContentFixtureWriter::writeBinauralProfile (temp.child ("BinauralProfiles"), {});
    BinauralProfileEntry profile;
    ASSERT_EQ (parseBinauralProfileDescriptionFile (profileFolder.getChildFile ("Description.json"), profile.description), 0);
    // Version is 2^32 + 1 = 4294967297, so the reader must keep all 64 bits; a 32-bit value would
    // lose the upper word.
    EXPECT_EQ (profile.description.Version, (juce::int64 (1) << 32) + 1);
    EXPECT_EQ (profile.description.getItemFolderName(), profileFolder.getFileName());
    // Reads both rate files named by the description parsed just above.
    ASSERT_TRUE (profile.loadRenderDataPair());
    EXPECT_GT (profile.renderData44100.getSize(), 0u);
    EXPECT_NE (profile.renderData44100, profile.renderData48000); // the rate field differs

    // ---- Compensation as an item of its own, and the bundle ----
    const auto compensations = temp.child ("Compensations");
    // The single compensation goes into the same folder that later receives the bundle's JSON and
    // binary files.
    const auto compensationFolder = ContentFixtureWriter::writeCompensation (compensations, {});
    CompensationEntry compensation;
    ASSERT_EQ (parseCompensationDescriptionFile (compensationFolder.getChildFile ("Description.json"), compensation.description), 0);
    EXPECT_EQ (compensation.description.getItemFolderName(), compensationFolder.getFileName());
    ASSERT_TRUE (compensation.loadImpulseResponsePair());

    // Two list entries, IDs 1 and 2, each at version 1.
    const std::vector<CompensationsBinWriter::ListEntry> list { { 1, 1, "One", "Acme", "" }, { 2, 1, "Two", "Acme", "" } };
    CompensationsBinWriter::writeCompensationList (compensations.getChildFile ("compensations.json"), list);
    HeadphoneCompensationBundleDescription bundle;
    // The size check proves that both entries of the written list survive
    // compensationListFromJson.
    compensationListFromJson (readJson (compensations.getChildFile ("compensations.json")), bundle.compensations);
    ASSERT_EQ (bundle.compensations.size(), 2u);
    // What the installer stores, read back by the library.
    ContentFixtureWriter::writeJson (compensations.getChildFile ("CompensationsBundle.json"), compensationBundleToVar (bundle));
    CompensationsBinWriter::File bin;
    // One binary record for each list ID, so both IDs find their data when the binary and the
    // bundle JSON are joined.
    bin.records = { CompensationsBinWriter::makeRecord (1, 16), CompensationsBinWriter::makeRecord (2, 16) };
    CompensationsBinWriter::write (compensations.getChildFile ("compensations.bin"), bin);
    CompensationEntryMap entries;
    ASSERT_TRUE (readCompensationsFile (compensations.getChildFile ("compensations.bin").getFullPathName(),
                                        compensations.getChildFile ("CompensationsBundle.json").getFullPathName(), entries));
    // Entries are keyed by compensation ID, taking their names from the JSON list.
    EXPECT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries.at (2).description.Name, "Two");

    // ---- News ----
    const auto newsFolder = ContentFixtureWriter::writeNews (temp.child ("News"), {});
    // News has no description parser; its JSON is read raw and converted with
    // newsDescriptionFromVar.
    const auto news = newsDescriptionFromVar (readJson (newsFolder.getChildFile ("News.json")));
    EXPECT_FALSE (news.WasRead);
    images.loadImagesFromFolder (newsFolder);
    // The key is built from the picture file with one parent-folder level; the literal key checked
    // next shows the resulting form.
    EXPECT_NE (images.getImage (MRImagesContainer::prefixWithParentFolders (newsFolder.getChildFile (news.ImgName),
                                                                            toImageKeyName (news.ImgName), 1)),
               nullptr);
    EXPECT_NE (images.getImage ("News_NewsImage_jpg"), nullptr);

    // No reader logged a warning or an error anywhere in the tree.
    EXPECT_TRUE (LogList::getMessages().isEmpty());
}

TEST (GeneratedTree, RenderDataFromFilesAndAUnitImpulseEmulationLoadAsWritten)
{
    TemporaryFolder temp;
    const auto sources = temp.child ("Sources");
    ASSERT_TRUE (sources.createDirectory());
    // Two source pairs, ENC and DEC, each with _44100.bin and _48000.bin.
    ContentFixtureWriter::writeRenderDataPair (sources, "ENC", false);
    ContentFixtureWriter::writeRenderDataPair (sources, "DEC", true);

    ContentFixtureWriter::Space spaceFixture;
    // Only the first system's render data comes from the ENC source; its folder is PS1.
    spaceFixture.playbackSystems[0].renderDataFrom = sources.getChildFile ("ENC").getFullPathName();
    const auto systemFolder = ContentFixtureWriter::writeSpace (temp.child ("Spaces"), spaceFixture).getChildFile ("PS1");
    ContentFixtureWriter::BinauralProfile profileFixture;
    profileFixture.renderDataFrom = sources.getChildFile ("DEC").getFullPathName();
    const auto profileFolder = ContentFixtureWriter::writeBinauralProfile (temp.child ("BinauralProfiles"), profileFixture);
    for (const char* suffix : { "_44100.bin", "_48000.bin" })
    {
        // The copy is stored under the system's base name ENC_VST while the source is named ENC;
        // only the bytes must match.
        EXPECT_TRUE (systemFolder.getChildFile (juce::String ("ENC_VST") + suffix).hasIdenticalContentTo (sources.getChildFile (juce::String ("ENC") + suffix)));
        EXPECT_TRUE (profileFolder.getChildFile (juce::String ("DEC") + suffix).hasIdenticalContentTo (sources.getChildFile (juce::String ("DEC") + suffix)));
    }

    // A source that is not there is an error, not an item without render data.
    ContentFixtureWriter::BinauralProfile missing;
    missing.id = 32;
    missing.renderDataFrom = sources.getChildFile ("NONE").getFullPathName();
    // The message of the exception is not checked, only its type.
    EXPECT_THROW (ContentFixtureWriter::writeBinauralProfile (temp.child ("BinauralProfiles"), missing), std::runtime_error);

    ContentFixtureWriter::Headphones headphonesFixture;
    headphonesFixture.unitImpulse = true;
    HeadphonesEntry headphones;
    const auto headphonesFolder = ContentFixtureWriter::writeHeadphones (temp.child ("Headphones"), headphonesFixture);
    ASSERT_EQ (parseHeadphonesDescriptionFile (headphonesFolder.getChildFile ("Description.json"), headphones.description), 0);
    ASSERT_TRUE (headphones.loadImpulseResponsePair());
    // Both rates must hold the same unit impulse: a single channel, 1.0 at sample 0 and a zero
    // magnitude over every later sample.
    for (const auto* response : { &headphones.impulseResponse44100, &headphones.impulseResponse48000 })
    {
        ASSERT_EQ (response->getNumChannels(), 1);
        EXPECT_EQ (response->getSample (0, 0), 1.0f);
        EXPECT_EQ (response->getMagnitude (0, 1, response->getNumSamples() - 1), 0.0f);
    }
}
