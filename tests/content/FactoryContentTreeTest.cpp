/*
 * Checks the factory content tree written before this test run against the standard catalogue:
 * every space, binaural profile, headphone emulation, compensation and news item must parse
 * through the content readers, carry its images and sound render data, and match the catalogue's
 * ids and counts without a logged message. A second test measures the stored headphone filters in
 * the frequency domain by evaluating each impulse response at single frequencies. A third drives
 * PlatformServices through environment variables to see where it looks for the tree, and a fourth
 * loads the whole tree through VeldhallDCLoader. The tree path and the catalogue are file-level
 * constants shared by all four tests, and ScopedVariable puts back each variable a test sets.
 */
#include "content/BinauralProfileEntry.h"
#include "content/CompensationEntry.h"
#include "content/CompensationFiles.h"
#include "content/DescriptionConversions.h"
#include "content/DescriptionFileReaders.h"
#include "content/HeadphonesEntry.h"
#include "content/VeldhallDCLoader.h"
#include "dsp/RenderDataBlock.h"
#include "factorycontent/FactoryCatalogue.h"
#include "factorycontent/HeadphoneFilterDesigner.h"
#include "factorycontent/PlaybackChain.h"
#include "platform/PlatformServices.h"
#include "processor/foundation/LogList.h"
#include "support/TemporaryFolder.h"
#include "ui/toolkit/ImageNames.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <map>
#include <optional>

using testsupport::TemporaryFolder;

// The tree the command-line generator wrote for this test run (a ctest fixture).
namespace
{
// A fixed path; the tests only read from it, apart from checking that no Favourites folder appears
// in it.
const juce::File tree { AURELITH_GENERATED_FACTORY_TREE };
// Built once and shared; each test compares the tree against its ids, names and counts.
const auto catalogue = adsp::FactoryCatalogue::standard (1);

// Evaluates the impulse response's spectrum at one frequency by summing h[t]·e^(−iωt) over channel
// 0 with ω = 2π·f / rate, then takes 20·log10 of the magnitude; 12000 Hz at 48000 Hz gives ω =
// π/2, and a sum of exactly zero gives −infinity.
double decibelsAt (const juce::AudioBuffer<float>& response, double rate, double frequency)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    std::complex<double> sum;
    for (int t = 0; t < response.getNumSamples(); ++t)
        sum += double (response.getSample (0, t)) * std::polar (1.0, -w * t);
    return 20.0 * std::log10 (std::abs (sum));
}

/** The largest deviation of a response from a wanted curve (dB) at 48 points per octave from 100 Hz to 10 kHz. */
double largestDeviation (const juce::AudioBuffer<float>& response, double rate, const std::function<double (double)>& wanted)
{
    // Starts at 0, so a response matching everywhere returns 0. Steps by 2^(1/48) from 100 Hz; the
    // last point measured is about 9870 Hz, since 100·2^(319/48) ≈ 10013 already exceeds 10
    // kHz·1.0001.
    double largest = 0.0;
    for (double f = 100.0; f <= 10000.0 * 1.0001; f *= std::pow (2.0, 1.0 / 48.0))
        largest = std::max (largest, std::fabs (decibelsAt (response, rate, f) - wanted (f)));
    return largest;
}

// False if the file cannot be read; otherwise the checksum, the counts, the renderability check, a
// frame size of 64 and the channel count must all hold, and a headPartitions of 0 skips the
// partition check, as the profile check below does.
bool renderDataFileIsSound (const juce::File& file, uint32_t channels, uint32_t headPartitions)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;
    const adsp::RenderDataBlock block (bytes.getData(), bytes.getSize());
    adsp::RenderDataBlock::Counts counts;
    return adsp::RenderDataBlock::verifyChecksum (block) && block.readCounts (counts)
        && adsp::RenderDataBlock::checkRenderable (counts) && counts.frameSize == 64 && counts.channels == channels
        && (headPartitions == 0 || counts.headPartitions == headPartitions);
}

/** Sets or clears an environment variable for one scope. */
class ScopedVariable
{
public:
    // Keeps the earlier value, or nothing when unset, so the destructor restores the exact earlier
    // state, absence included; an empty optional unsets, while an empty string sets an empty
    // value.
    ScopedVariable (const char* variableName, std::optional<juce::String> value) : name (variableName)
    {
        if (const char* old = std::getenv (name))
            previous = juce::String::fromUTF8 (old);
        set (value);
    }
    ~ScopedVariable() { set (previous); }

private:
    // setenv's final 1 overwrites an existing value rather than keeping it.
    void set (const std::optional<juce::String>& value)
    {
        if (value.has_value())
            setenv (name, value->toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    // Only the pointer is kept, so the string passed in must outlive the object; every use here
    // passes a literal.
    const char* name;
    std::optional<juce::String> previous;
};
}

TEST (FactoryContentTree, EveryItemLoadsThroughTheContentReaders)
{
    ASSERT_TRUE (tree.isDirectory()) << tree.getFullPathName();
    // The log is emptied first so the check at the end sees only messages from these reads.
    LogList::clear();
    MRImagesContainer images;
    images.bypassImageCache = true;

    // ---- Spaces: descriptions, playback systems, pictures, render data -------------------
    std::map<juce::int64, SpaceContentDescription> spaces;
    // Only direct subfolders of Spaces are visited, since the search is not recursive.
    for (const auto& folder : tree.getChildFile ("Spaces").findChildFiles (juce::File::findDirectories, false, "*"))
    {
        SpaceContentDescription space;
        // The test treats 0 from the parser as success and stops this test on anything else.
        ASSERT_EQ (parseSpaceDescriptionFile (folder.getChildFile ("Description.json"), space), 0) << folder.getFullPathName();
        EXPECT_EQ (space.getItemFolderName(), folder.getFileName());
        // Every playback system needs render data at both 44100 and 48000 Hz, with 16 channels and
        // 32 head partitions.
        for (const auto& [key, system] : space.playbackSystems)
            for (uint32_t rate : { 44100u, 48000u })
                EXPECT_TRUE (renderDataFileIsSound (juce::File (system.folder).getChildFile (juce::String (adsp::RenderDataBlock::fileNameForRate (system.BinFileBaseName.toStdString(), rate))), 16, 32))
                    << system.Name << " " << rate;
        // Runs before the image keys are used below, and must succeed.
        ASSERT_TRUE (space.validateAndPrefixImages()) << space.Name;
        images.loadImagesFromFolder (folder);
        for (const auto& key : { space.TileImage, space.PreviewDialogImage })
            EXPECT_NE (images.getImage (key), nullptr) << key;
        for (const auto& [key, system] : space.playbackSystems)
            EXPECT_NE (images.getImage (system.ImageName), nullptr) << system.ImageName;
        // Keyed by ID, so a duplicate ID would replace an earlier space and the size check below
        // would fail.
        spaces[space.ID] = space;
    }
    ASSERT_EQ (spaces.size(), catalogue.spaces.size());
    for (const auto& wanted : catalogue.spaces)
    {
        ASSERT_EQ (spaces.count (wanted.id), 1u) << wanted.name;
        const auto& space = spaces.at (wanted.id);
        EXPECT_EQ (space.Name.toStdString(), wanted.name);
        EXPECT_EQ (space.Category, wanted.category);
        EXPECT_EQ (space.playbackSystems.size(), wanted.playbackSystems.size());
        // The selected system must be the first one the catalogue lists for that space.
        EXPECT_EQ (space.selectedPlaybackSystem, wanted.playbackSystems.front().id);
    }
    EXPECT_EQ (spaces.at (1001).playbackSystems.size(), 2u) << "the control room offers a choice of playback systems";

    // The default space as the library finds it: the first installed space by ID with Sort 1.
    std::optional<juce::int64> defaultSpace;
    // std::map iterates by ascending ID, so the break keeps the lowest ID with Sort 1 and
    // DescriptionType 0.
    for (const auto& [id, space] : spaces)
        if (space.Sort == 1 && space.DescriptionType == 0)
        {
            defaultSpace = id;
            break;
        }
    EXPECT_EQ (defaultSpace, std::optional<juce::int64> (1001));

    // ---- The default binaural profile ------------------------------------------------------
    const auto profiles = tree.getChildFile ("BinauralProfiles").findChildFiles (juce::File::findDirectories, false, "*");
    // Exactly one profile folder is expected.
    ASSERT_EQ (profiles.size(), 1);
    BinauralProfileEntry profile;
    ASSERT_EQ (parseBinauralProfileDescriptionFile (profiles[0].getChildFile ("Description.json"), profile.description), 0);
    profile.description.folder = profiles[0].getFullPathName();
    EXPECT_TRUE (profile.description.isDefaultProfile);
    EXPECT_FALSE (profile.description.isUserProfile);
    ASSERT_TRUE (profile.loadRenderDataPair());
    // Profile render data has 36 channels; the head-partition count is not checked (0).
    for (uint32_t rate : { 44100u, 48000u })
        EXPECT_TRUE (renderDataFileIsSound (profiles[0].getChildFile (juce::String (adsp::RenderDataBlock::fileNameForRate (profile.description.BinFileBaseName.toStdString(), rate))), 36, 0));

    // ---- Headphone emulations ---------------------------------------------------------------
    size_t headphones = 0;
    for (const auto& folder : tree.getChildFile ("Headphones").findChildFiles (juce::File::findDirectories, false, "*"))
    {
        HeadphonesEntry entry;
        ASSERT_EQ (parseHeadphonesDescriptionFile (folder.getChildFile ("Description.json"), entry.description), 0);
        EXPECT_EQ (entry.description.getItemFolderName(), folder.getFileName());
        ASSERT_TRUE (entry.description.validateAndPrefixImages()) << entry.description.Name;
        ASSERT_TRUE (entry.loadImpulseResponsePair()) << entry.description.Name;
        // At both rates a response has one channel and more than 64 but at most 512 samples.
        for (const auto* response : { &entry.impulseResponse44100, &entry.impulseResponse48000 })
        {
            EXPECT_EQ (response->getNumChannels(), 1);
            EXPECT_GT (response->getNumSamples(), 64);
            EXPECT_LE (response->getNumSamples(), 512);
        }
        images.loadImagesFromFolder (folder);
        for (const auto& key : { entry.description.TileImage, entry.description.PreviewDialogImage, entry.description.BigImage })
            EXPECT_NE (images.getImage (key), nullptr) << key;
        ++headphones;
    }
    EXPECT_EQ (headphones, catalogue.headphones.size());

    // ---- Compensations: the bundle pair --------------------------------------------------------
    const auto compensations = tree.getChildFile ("Compensations");
    CompensationEntryMap entries;
    // Compensations are one binary file and one JSON bundle, read together into a single map keyed
    // by ID.
    ASSERT_TRUE (readCompensationsFile (compensations.getChildFile ("compensations.bin").getFullPathName(),
                                        compensations.getChildFile ("CompensationsBundle.json").getFullPathName(), entries));
    ASSERT_EQ (entries.size(), catalogue.compensations.size());
    for (const auto& c : catalogue.compensations)
    {
        ASSERT_EQ (entries.count (c.id), 1u);
        EXPECT_EQ (entries.at (c.id).description.Brand.toStdString(), c.brand);
        EXPECT_EQ (entries.at (c.id).impulseResponse44100.getNumChannels(), 1);
        EXPECT_LE (entries.at (c.id).impulseResponse48000.getNumSamples(), 512);
    }

    // ---- News -------------------------------------------------------------------------------------
    const auto newsFolder = tree.getChildFile ("News");
    // News is parsed from its JSON directly rather than through a description-file reader like the
    // other items.
    const auto news = newsDescriptionFromVar (juce::JSON::parse (newsFolder.getChildFile ("News.json").loadFileAsString()));
    EXPECT_EQ (news.ID, catalogue.news.id);
    EXPECT_FALSE (news.WasRead);
    images.loadImagesFromFolder (newsFolder);
    EXPECT_NE (images.getImage ("News_NewsImage_jpg"), nullptr);

    // Any message logged during all the reads above fails the test and is printed.
    EXPECT_TRUE (LogList::getMessages().isEmpty()) << LogList::getMessages().joinIntoString ("\n");
}

TEST (FactoryContentTree, HeadphoneFiltersHaveTheirDocumentedResponses)
{
    // The filters as stored: what each plays through the plug-in's chain less what the chain adds
    // (the host tests measure what it plays). Emulations: their target within +-1.5 dB from 100 Hz
    // to 10 kHz. Compensations: the inverse of their model's response (where the +12 dB limit
    // leaves it), never more than +12 dB anywhere.
    for (const auto& wanted : catalogue.headphones)
    {
        HeadphonesEntry entry;
        // The folder name is the id, an underscore, and the name with spaces and dots turned into
        // underscores: id 7 named "A 1.0" gives "7_A_1_0".
        const auto folder = tree.getChildFile ("Headphones").getChildFile (juce::String (wanted.id) + "_" + juce::String (wanted.name).replaceCharacters (" .", "__"));
        ASSERT_EQ (parseHeadphonesDescriptionFile (folder.getChildFile ("Description.json"), entry.description), 0) << folder.getFullPathName();
        ASSERT_TRUE (entry.loadImpulseResponsePair());
        // Each response is measured at its own rate, since the same frequency maps to a different
        // ω at 44100 and 48000 Hz.
        for (const auto& [rate, response] : { std::pair<double, const juce::AudioBuffer<float>*> { 44100.0, &entry.impulseResponse44100 },
                                              { 48000.0, &entry.impulseResponse48000 } })
        {
            const double deviation = largestDeviation (*response, rate, [&] (double f) {
                return adsp::HeadphoneFilterDesigner::emulationFilterDecibels (wanted.target, f);
            });
            // Printed whether or not the check passes, so the margin is visible in the test log.
            std::printf ("%s at %.0f Hz: largest deviation from the target %.3f dB\n", wanted.name.c_str(), rate, deviation);
            EXPECT_LE (deviation, 1.5) << wanted.name << " at " << rate;
        }
    }

    const auto compensations = tree.getChildFile ("Compensations");
    CompensationEntryMap entries;
    ASSERT_TRUE (readCompensationsFile (compensations.getChildFile ("compensations.bin").getFullPathName(),
                                        compensations.getChildFile ("CompensationsBundle.json").getFullPathName(), entries));
    // entries.at throws for an id missing from the bundle, which fails the test.
    for (const auto& wanted : catalogue.compensations)
        for (const auto& [rate, response] : { std::pair<double, const juce::AudioBuffer<float>*> { 44100.0, &entries.at (wanted.id).impulseResponse44100 },
                                              { 48000.0, &entries.at (wanted.id).impulseResponse48000 } })
        {
            const double deviation = largestDeviation (*response, rate, [&] (double f) {
                return adsp::HeadphoneFilterDesigner::compensationFilterDecibels (wanted.measured, f);
            });
            // Gain is searched from 20 Hz to just below half the rate in 24ths of an octave;
            // starting at -1e9 lets any measured value replace it.
            double loudest = -1e9;
            for (double f = 20.0; f < rate / 2; f *= std::pow (2.0, 1.0 / 24.0))
                loudest = std::max (loudest, decibelsAt (*response, rate, f));
            std::printf ("%s at %.0f Hz: largest deviation from the inverse %.3f dB, largest gain %.2f dB\n", wanted.name.c_str(), rate, deviation, loudest);
            EXPECT_LE (deviation, 1.5) << wanted.name << " at " << rate;
            // The bound allows half a decibel over the +12 dB limit, raised by what the playback
            // chain's compensation adds.
            EXPECT_LE (loudest, 12.5 + adsp::PlaybackChain::compensationDecibels()) << wanted.name << " at " << rate;
        }
}

TEST (FactoryContentTree, ThePlatformLooksInTheUserDataFolderAfterTheOverride)
{
    TemporaryFolder temp;
    const auto home = temp.child ("home"), data = temp.child ("data");
    // The override is cleared for the whole test so only a case's own override sets it; HOME
    // points into the temporary folder so ~/.local/share resolves there.
    ScopedVariable noOverride ("AURELITH_FACTORY_CONTENT_DIR", std::nullopt);
    ScopedVariable homeVariable ("HOME", home.getFullPathName());

    struct Case
    {
        const char* what;
        std::optional<juce::String> xdgDataHome;
        std::optional<juce::File> installed; ///< where the tree lies, if anywhere
        std::optional<juce::String> override;
        std::optional<juce::File> wanted; ///< none: one of the system folders
    };
    const auto xdgTree = data.getChildFile ("ARNVEK/Aurelith"), homeTree = home.getChildFile (".local/share/ARNVEK/Aurelith");
    // An empty or relative XDG_DATA_HOME falls back to the home path, the override wins over an
    // installed tree, and with nothing installed the answer is one of two system folders.
    const Case cases[] = {
        { "installed under $XDG_DATA_HOME", data.getFullPathName(), xdgTree, std::nullopt, xdgTree },
        { "installed under ~/.local/share", std::nullopt, homeTree, std::nullopt, homeTree },
        { "an empty $XDG_DATA_HOME counts as unset", juce::String(), homeTree, std::nullopt, homeTree },
        { "a relative $XDG_DATA_HOME is ignored", juce::String ("relative/data"), homeTree, std::nullopt, homeTree },
        { "the override comes first", data.getFullPathName(), xdgTree, tree.getFullPathName(), tree },
        { "nothing installed for this user", data.getFullPathName(), std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both candidate trees are removed each round so only this case's tree exists.
        xdgTree.deleteRecursively();
        homeTree.deleteRecursively();
        if (c.installed.has_value())
        {
            ASSERT_TRUE (c.installed->createDirectory().wasOk());
        }
        // Destroyed at the end of each iteration, so every case starts from the variables set
        // before the loop.
        ScopedVariable xdg ("XDG_DATA_HOME", c.xdgDataHome);
        ScopedVariable override ("AURELITH_FACTORY_CONTENT_DIR", c.override);
        const auto found = PlatformServices::getFactoryContentFolder();
        if (c.wanted.has_value())
        {
            EXPECT_EQ (found, *c.wanted);
        }
        else
        {
            // Either system folder is accepted, so the result does not depend on what this machine
            // has installed.
            EXPECT_TRUE (found == juce::File ("/usr/local/share/ARNVEK/Aurelith") || found == juce::File ("/usr/share/ARNVEK/Aurelith"))
                << found.getFullPathName();
        }
    }
}

TEST (FactoryContentTree, TheLibraryLoadsTheWholeTreeWithoutAComplaint)
{
    ASSERT_TRUE (tree.isDirectory()) << tree.getFullPathName();
    TemporaryFolder temp;
    // The documents folder and HOME point into the temporary folder, so anything the library
    // writes lands there and not in the tree.
    ScopedVariable factory ("AURELITH_FACTORY_CONTENT_DIR", tree.getFullPathName());
    ScopedVariable documents ("AURELITH_DOCUMENTS_DIR", temp.child ("Documents").getFullPathName());
    ScopedVariable home ("HOME", temp.child ("home").getFullPathName());
    LogList::clear();

    VeldhallDCLoader library (nullptr);
    // Loads everything from the folders set above in one call; the checks below read only its
    // results.
    library.loadAll();

    // Compared with an empty StringArray so any logged messages are printed on failure.
    EXPECT_EQ (LogList::getMessages(), juce::StringArray());
    for (const auto& space : catalogue.spaces)
    {
        ASSERT_NE (library.getSpace (space.id), nullptr) << space.name;
        EXPECT_EQ (library.getSpace (space.id)->playbackSystems.size(), space.playbackSystems.size()) << space.name;
    }
    for (const auto& headphones : catalogue.headphones)
    {
        const auto* entry = library.getHeadphones (headphones.id);
        ASSERT_NE (entry, nullptr) << headphones.name;
        EXPECT_GT (entry->impulseResponse44100.getNumSamples(), 0) << headphones.name;
    }
    for (const auto& compensation : catalogue.compensations)
        EXPECT_NE (library.getCompensation (compensation.id), nullptr) << compensation.name;
    // The default profile must be the one the catalogue names.
    EXPECT_EQ (library.getDefaultBinauralProfile().ID, catalogue.defaultProfile.id);
    EXPECT_EQ (library.getSpacesMap().size(), catalogue.spaces.size());
    EXPECT_EQ (library.getHeadphonesMap().size(), catalogue.headphones.size());
    EXPECT_EQ (library.getCompensationsMap().size(), catalogue.compensations.size());

    // The control room is sorted first: the default space.
    const auto sortedFirst = std::find_if (catalogue.spaces.begin(), catalogue.spaces.end(), [] (const auto& s) { return s.sort == 1; });
    ASSERT_NE (sortedFirst, catalogue.spaces.end());
    EXPECT_EQ (library.findDefaultSpaceId(), std::optional<juce::int64> (sortedFirst->id));

    // The factory tree stays as it was: the library writes only into the user folders.
    EXPECT_FALSE (tree.getChildFile ("Favourites").exists());
}
