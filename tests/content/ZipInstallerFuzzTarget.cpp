// Any bytes as a downloaded archive of a content item, installed into a library of its own.
// The first byte chooses the kind (space, headphones, binaural profile, compensation, bundle).
// Beyond crashes and hangs it checks after every input that nothing of the download is left,
// that the fake home folder holds only what it held, and that an installed item lies in its
// kind folder.
#include "content/VeldhallDCParserDownloader.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
struct Rig
{
    Rig()
    {
        const juce::File shared ("/dev/shm");
        const auto base = shared.isDirectory() && shared.hasWriteAccess() ? shared : juce::File ("/tmp");
        root = base.getChildFile ("aurelith-zip-fuzz-" + juce::String ((int) ::getpid()));
        root.deleteRecursively();
        home = root.getChildFile ("home");
        library = home.getChildFile ("Documents/ARNVEK/Aurelith");
        home.createDirectory();
        home.getChildFile (".bashrc").replaceWithText ("sentinel");
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toRawUTF8(), 1);
        ::setenv ("AURELITH_DOCUMENTS_DIR", home.getChildFile ("Documents").getFullPathName().toRawUTF8(), 1);

        const auto kind = [this] (const char* name) { return library.getChildFile (name).getFullPathName(); };
        manager = std::make_unique<VeldhallDCParserDownloader> (kind ("Spaces"), kind ("Headphones"), kind ("Compensations"),
                                                                kind ("BinauralProfiles"), kind ("News"));
        // Small caps keep each input quick; the caps themselves are what is fuzzed.
        manager->setUnpackLimitsForTesting ({ 64, 1024 * 1024, 4 * 1024 * 1024 });
    }

    ~Rig() { root.deleteRecursively(); }

    juce::File root, home, library;
    std::unique_ptr<VeldhallDCParserDownloader> manager;
};

/** Refusals are logged for every input; a fuzzer writing them all would mostly write. */
struct SilentLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
std::unique_ptr<Rig> rig;
SilentLogger silence;

ContentDescriptionVariant recordOfKind (int kind)
{
    switch (kind)
    {
        case eDCSpace:
        {
            SpaceContentDescription space;
            space.ID = 7;
            space.Name = "Hall A";
            space.Version = 3;
            return space;
        }
        case eDCHeadphones:
        {
            HeadphonesContentDescription headphones;
            headphones.ID = 7;
            headphones.Name = "Cans";
            headphones.Version = 2;
            return headphones;
        }
        case eDCBinauralProfile:
        {
            BinauralProfileDescription profile;
            profile.ID = 7;
            profile.Name = "P";
            profile.Version = 1;
            return profile;
        }
        case eDCCompensation:
        {
            HeadphoneCompensationDescription compensation;
            compensation.ID = 7;
            compensation.Brand = "B";
            compensation.Name = "C";
            compensation.Version = 1;
            return compensation;
        }
        default:
        {
            HeadphoneCompensationBundleDescription bundle;
            bundle.ID = 7;
            bundle.Version = 2;
            return bundle;
        }
    }
}
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    juce::Logger::setCurrentLogger (&silence);
    rig = std::make_unique<Rig>();
    std::atexit ([] {
        rig.reset();
        juce::Logger::setCurrentLogger (nullptr);
        framework.reset();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    const int kinds[] = { eDCSpace, eDCHeadphones, eDCBinauralProfile, eDCCompensation, eDCCompensationBundle };
    const auto kind = kinds[data[0] % 5];
    const auto archive = rig->root.getChildFile ("dl/7/item.zip");
    archive.getParentDirectory().createDirectory();
    {
        // An empty archive is a file too (replaceWithData would delete it).
        juce::FileOutputStream out (archive);
        out.setPosition (0);
        out.truncate();
        out.write (data + 1, size - 1);
    }

    juce::String installedFolder;
    bool bundleInstalled = false;
    const bool installed = rig->manager->installArchive (archive, kind, recordOfKind (kind), installedFolder, bundleInstalled);

    if (archive.getParentDirectory().exists())
        std::abort(); // something of the download was left
    const auto only = [] (const juce::File& folder, std::initializer_list<const char*> names) {
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            if (std::find_if (names.begin(), names.end(), [&entry] (const char* name) { return entry.getFileName() == name; }) == names.end())
                std::abort(); // written outside the library
    };
    only (rig->root, { "home", "dl" });
    only (rig->home, { ".bashrc", "Documents" });
    only (rig->home.getChildFile ("Documents"), { "ARNVEK" });
    if (rig->home.getChildFile (".bashrc").loadFileAsString() != "sentinel")
        std::abort();
    if (installed && ! juce::File (installedFolder).isAChildOf (rig->library))
        std::abort();

    rig->library.deleteRecursively();
    return 0;
}
