// The installation of downloaded archives into the user's kind folders.
#include "content/VeldhallDCParserDownloader.h"

#include "content/ArchiveUnpacker.h"
#include "content/CompensationFiles.h"
#include "content/DescriptionConversions.h"
#include "content/DescriptionFileReaders.h"
#include "content/PathComponents.h"
#include "content/UnpackedItemCheck.h"
#include "platform/PlatformServices.h"
#include "processor/foundation/ContentKeys.h"
#include "processor/foundation/JSONFileStore.h"
#include "processor/foundation/LogList.h"

#include <mutex>

namespace
{
const char* const kStagingFolderName = ".Installing";

/** Beside the archive in the item's download folder. The manager names every archive it
    downloads with ".zip" at the end, so the archive never lies where this folder belongs. */
const char* const kUnpackFolderName = "unzip";

/** Deletes a folder with everything in it when the scope ends, however it ends. */
struct RemovedOnExit
{
    ~RemovedOnExit() { folder.deleteRecursively(); }
    const juce::File folder;
};

/** Every manager of the process (one per plug-in instance) installs into the same user folders:
    two installations of one item at once would move each other's folders aside mid-way. */
std::mutex& installationMutex()
{
    static std::mutex mutex;
    return mutex;
}

juce::Array<juce::File> childFolders (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no);
}

juce::Array<juce::File> filesBelow (const juce::File& folder, const juce::String& wildcard)
{
    return folder.findChildFiles (juce::File::findFiles, true, wildcard, juce::File::FollowSymlinks::no);
}

/** Copies a folder tree without following or copying symbolic links; false when anything
    could not be copied, a link was met or a name is not a safe component (the framework would
    take a name beginning with "~" as a home folder). */
bool copyTree (const juce::File& source, const juce::File& target)
{
    if (source.isSymbolicLink() || ! source.isDirectory() || ! target.createDirectory())
        return false;

    for (const auto& entry : juce::RangedDirectoryIterator (source, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto& file = entry.getFile();
        if (file.isSymbolicLink() || ! PathComponents::isSafe (file.getFileName()))
            return false;
        const auto destination = PathComponents::childOf (target, { file.getFileName() });
        if (entry.isDirectory())
        {
            if (! copyTree (file, destination))
                return false;
        }
        else if (! file.copyFileTo (destination) || destination.getSize() != file.getSize())
        {
            return false;
        }
    }
    return true;
}

/** Whether the file holds a JSON object that the file store reads. */
bool holdsJsonObject (const juce::File& file)
{
    juce::var value;
    return readJSONFile (file, value).wasOk() && value.getDynamicObject() != nullptr;
}

juce::int64 installedVersion (const juce::File& descriptionFile, int kind)
{
    switch (kind)
    {
        case eDCSpace:
        {
            SpaceContentDescription record;
            return parseSpaceDescriptionFile (descriptionFile, record) == 0 ? juce::int64 (record.Version) : -1;
        }
        case eDCHeadphones:
        {
            HeadphonesContentDescription record;
            return parseHeadphonesDescriptionFile (descriptionFile, record) == 0 ? juce::int64 (record.Version) : -1;
        }
        case eDCCompensation:
        {
            HeadphoneCompensationDescription record;
            return parseCompensationDescriptionFile (descriptionFile, record) == 0 ? juce::int64 (record.Version) : -1;
        }
        case eDCBinauralProfile:
        {
            BinauralProfileDescription record;
            return parseBinauralProfileDescriptionFile (descriptionFile, record) == 0 ? juce::int64 (record.Version) : -1;
        }
        default:
            return -1;
    }
}

/** The service's version of the item, written into the description the archive brought: the
    preview pass compares it with the service's record and would otherwise take an archive
    whose description names another version (or none) for an outdated item and replace it. */
void writeInstalledVersion (const juce::File& descriptionFile, juce::int64 version)
{
    juce::var stored;
    readJSONFile (descriptionFile, stored);
    JSONPropertyMap properties;
    jsonObjectToPropertyMap (stored, properties);
    properties[ItemDescriptionKeys::kVersion] = juce::var (version);
    writeJSONFile (descriptionFile, makeJSONObject (properties));
}

/** Renames, replacing nothing: false when the target exists or the rename fails. */
bool renameTo (const juce::File& from, const juce::File& to)
{
    return ! to.exists() && from.moveFileTo (to);
}
}

bool VeldhallDCParserDownloader::installDownloadedItem (std::shared_ptr<Downloader> downloader, juce::String& installedFolder, bool& bundleInstalled,
                                                        juce::String* whyNot)
{
    if (downloader == nullptr)
        return false;
    return installArchive (downloader->getTargetFile(), downloader->kind.load(), downloader->getDescription(), installedFolder, bundleInstalled, whyNot);
}

bool VeldhallDCParserDownloader::installArchive (const juce::File& archive, int kind, const ContentDescriptionVariant& description,
                                                 juce::String& installedFolder, bool& bundleInstalled, juce::String* whyNot)
{
    juce::String reason;
    bool installed = false;
    if (! PlatformServices::isRegularFile (archive))
    {
        reason = "The downloaded archive is missing";
    }
    else
    {
        // Whatever happens below, nothing of this download stays on disk: a failed unpack
        // leaves no partial files, a refused archive no folder, and neither does an
        // installation that ends early or throws.
        const RemovedOnExit removeDownload { archive.getParentDirectory() };
        try
        {
            installed = installUnpacked (archive, kind, description, installedFolder, bundleInstalled, reason);
        }
        catch (const std::exception& e)
        {
            reason = juce::String ("The installation failed: ") + e.what();
        }
    }

    if (! installed)
    {
        addLogMessage ("Could not install " + archive.getFullPathName() + ": " + reason);
        if (whyNot != nullptr)
            *whyNot = reason;
    }
    return installed;
}

bool VeldhallDCParserDownloader::installUnpacked (const juce::File& archive, int kind, const ContentDescriptionVariant& description,
                                                  juce::String& installedFolder, bool& bundleInstalled, juce::String& reason)
{
    const auto refuse = [&reason] (const juce::String& text) {
        reason = text;
        return false;
    };

    const auto unpackFolder = archive.getParentDirectory().getChildFile (kUnpackFolderName);
    if (const auto unpacked = ArchiveUnpacker::unpack (archive, unpackFolder, unpackLimits); unpacked.failed())
        return refuse (unpacked.getErrorMessage());
    archive.deleteFile();

    // Unpacking works in this manager's own folder; from here on the shared user folders change.
    const std::lock_guard<std::mutex> installing (installationMutex());
    const auto folders = childFolders (unpackFolder);
    if (folders.isEmpty())
        return refuse ("The archive holds no folder of the item");
    const auto source = folders.getFirst();

    if (static_cast<int> (description.index()) != kind)
        return refuse ("The item's record is not of its kind");

    auto record = description;
    juce::int64 itemId = -1;
    juce::String itemFolderName;
    juce::File kindFolder;
    const auto descriptionFile = source.getChildFile (kDescriptionFileName.toString());
    switch (kind)
    {
        case eDCSpace:
        case eDCHeadphones:
        {
            // Without its own description the item would be installed with one holding
            // only the sort position and category, which the library cannot load.
            if (! holdsJsonObject (descriptionFile))
                return refuse ("The archive holds no readable description of the item");
            juce::int64 version = -1;
            if (kind == eDCSpace)
            {
                const auto& space = std::get<eDCSpace> (record);
                kindFolder = juce::File (spacesFolder);
                itemId = space.ID;
                version = space.Version;
                itemFolderName = space.getItemFolderName();
            }
            else
            {
                const auto& headphones = std::get<eDCHeadphones> (record);
                kindFolder = juce::File (headphonesFolder);
                itemId = headphones.ID;
                version = headphones.Version;
                itemFolderName = headphones.getItemFolderName();
            }
            writeItemDescription (descriptionFile, record);
            writeInstalledVersion (descriptionFile, version);
            if (kind == eDCSpace)
                for (const auto& speakers : filesBelow (source, "*Speakers.json"))
                    speakers.deleteFile();
            break;
        }
        case eDCCompensation:
        {
            const auto& compensation = std::get<eDCCompensation> (record);
            kindFolder = juce::File (compensationsFolder);
            itemId = compensation.ID;
            itemFolderName = compensation.getItemFolderName();
            if (writeJSONFile (descriptionFile, compensationDescriptionToVar (compensation)).failed())
                return refuse ("Could not write the description of the compensation");
            break;
        }
        case eDCBinauralProfile:
        {
            auto& profile = std::get<eDCBinauralProfile> (record);
            profile.zipFileLink = {};
            kindFolder = juce::File (binauralProfilesFolder);
            itemId = profile.ID;
            itemFolderName = profile.getItemFolderName();
            if (writeJSONFile (descriptionFile, binauralProfileDescriptionToVar (profile)).failed())
                return refuse ("Could not write the description of the profile");
            break;
        }
        case eDCCompensationBundle:
            break;
        default:
            return refuse ("No item of this kind is installed from an archive");
    }
    if (kind != eDCCompensationBundle && (itemId <= 0 || ! PathComponents::isSafe (itemFolderName)))
        return refuse ("The item's record names no item folder");

    // Pictures: "*.jpeg" become "*.jpg"; each is stored at scale 2 with a half-size copy. A
    // picture the decoder refuses gets no copy; the check below tells whether the item needed it.
    for (const auto& jpeg : filesBelow (source, "*.jpeg"))
    {
        const auto jpg = jpeg.withFileExtension (".jpg");
        jpg.deleteFile();
        jpeg.moveFileTo (jpg);
    }
    for (auto jpg : filesBelow (source, "*.jpg"))
    {
        if (images->addScaleSuffix (jpg, 2.0f))
        {
            juce::String baseName;
            images->writeBaseScaleImage (jpg, baseName);
        }
    }

    // Nothing installed changes unless the archive carries the whole item, read back as the
    // library will read it.
    if (const auto missing = UnpackedItemCheck::whyIncomplete (source, record, &visitorLock->closing); missing.isNotEmpty())
        return refuse (missing);

    if (kind == eDCCompensationBundle)
        return installBundle (source, record, installedFolder, bundleInstalled, reason);

    installedFolder = kindFolder.getChildFile (itemFolderName).getFullPathName();
    if (! replaceItemFolder (source, kindFolder, itemFolderName))
        return refuse ("Could not copy the item into " + kindFolder.getFullPathName());
    // The folder just installed is the item now, whatever version its description names;
    // every other folder of the item is an older installation.
    deleteOtherItemFolders (kindFolder, itemId, itemFolderName);
    return true;
}

bool VeldhallDCParserDownloader::replaceItemFolder (const juce::File& source, const juce::File& kindFolder, const juce::String& itemFolderName)
{
    // The staging folder lies on the kind folders' file system (renames are single steps) and
    // outside every kind folder (the library never scans it).
    const auto stagingRoot = kindFolder.getParentDirectory().getChildFile (kStagingFolderName);
    if (! kindFolder.createDirectory() || ! stagingRoot.createDirectory())
        return false;

    const auto unique = juce::Uuid().toString();
    const auto staged = stagingRoot.getChildFile (unique);
    if (! copyTree (source, staged))
    {
        staged.deleteRecursively();
        return false;
    }

    const auto target = kindFolder.getChildFile (itemFolderName);
    const auto aside = stagingRoot.getChildFile (unique + "-previous");
    const bool hadPrevious = target.exists() || target.isSymbolicLink();
    if (hadPrevious && ! renameTo (target, aside))
    {
        staged.deleteRecursively();
        return false;
    }

    if (! renameTo (staged, target))
    {
        if (hadPrevious)
            aside.moveFileTo (target);
        staged.deleteRecursively();
        return false;
    }

    if (hadPrevious)
        aside.deleteRecursively();
    return true;
}

bool VeldhallDCParserDownloader::installBundle (const juce::File& source, const ContentDescriptionVariant& description,
                                                juce::String& installedFolder, bool& bundleInstalled, juce::String& whyNot)
{
    auto bundle = std::get<eDCCompensationBundle> (description);
    const juce::File folder (compensationsFolder);
    const auto storedBundleFile = folder.getChildFile ("CompensationsBundle.json");
    const auto storedBinaryFile = folder.getChildFile ("compensations.bin");

    if (storedBundleFile.existsAsFile())
    {
        juce::var stored;
        if (readJSONFile (storedBundleFile, stored).wasOk() && bundle.Version <= compensationBundleFromVar (stored).Version)
        {
            bundleInstalled = false;
            return true;
        }
    }

    juce::var list;
    readJSONFile (source.getChildFile ("compensations.json"), list);
    compensationListFromJson (list, bundle.compensations);
    bundle.zipFileLink = {};

    // The new pair is written under names the library does not read and read back whole before
    // it replaces the old pair; until then the installed bundle and single items stay.
    const auto newBinary = folder.getChildFile (".compensations.bin.new");
    const auto newBundle = folder.getChildFile (".CompensationsBundle.json.new");
    const auto discardNew = [&] (const juce::String& reason) {
        newBinary.deleteFile();
        newBundle.deleteFile();
        bundleInstalled = false;
        whyNot = reason;
        return false;
    };
    if (! folder.createDirectory())
        return discardNew ("Could not make the folder " + folder.getFullPathName());

    const auto sourceBinary = source.getChildFile ("compensations.bin");
    if (! PlatformServices::isRegularFile (sourceBinary) || ! sourceBinary.copyFileTo (newBinary)
        || writeJSONFile (newBundle, compensationBundleToVar (bundle)).failed())
        return discardNew ("Could not write the new bundle into " + folder.getFullPathName());

    // A bundle whose compensations were all refused would leave the user with none.
    CompensationEntryMap check;
    if (! readCompensationsFile (newBinary.getFullPathName(), newBundle.getFullPathName(), check))
        return discardNew ("The archive's compensations.bin does not read");
    if (check.empty())
        return discardNew ("The archive's compensations.bin holds none of the compensations its list names");

    const auto oldBinary = folder.getChildFile (".compensations.bin.old");
    const auto oldBundle = folder.getChildFile (".CompensationsBundle.json.old");
    oldBinary.deleteFile();
    oldBundle.deleteFile();
    const bool hadBinary = storedBinaryFile.exists();
    const bool hadBundle = storedBundleFile.exists();
    const auto restore = [&] {
        storedBinaryFile.deleteFile();
        storedBundleFile.deleteFile();
        if (hadBinary)
            oldBinary.moveFileTo (storedBinaryFile);
        if (hadBundle)
            oldBundle.moveFileTo (storedBundleFile);
        return discardNew ("Could not replace the bundle in " + folder.getFullPathName());
    };
    if ((hadBinary && ! storedBinaryFile.moveFileTo (oldBinary))
        || (hadBundle && ! storedBundleFile.moveFileTo (oldBundle)))
        return restore();
    if (! newBinary.moveFileTo (storedBinaryFile) || ! newBundle.moveFileTo (storedBundleFile))
        return restore();
    oldBinary.deleteFile();
    oldBundle.deleteFile();

    // The single compensations installed before the bundle give way to it.
    for (const auto& single : childFolders (folder))
        single.deleteRecursively();

    bundleInstalled = true;
    installedFolder = folder.getFullPathName();
    return true;
}

bool VeldhallDCParserDownloader::deleteOlderItemVersions (const juce::File& kindFolder, int kind, juce::int64 itemId, juce::int64 version)
{
    if (itemId <= 0)
        return false;

    bool deleted = false;
    for (const auto& folder : childFolders (kindFolder))
    {
        const auto name = folder.getFileName();
        const auto number = PlatformServices::leadingInteger64 (name.upToFirstOccurrenceOf ("_", false, false));
        if (number != itemId)
            continue;

        const auto descriptionFile = folder.getChildFile (kDescriptionFileName.toString());
        const bool older = ! descriptionFile.existsAsFile() || installedVersion (descriptionFile, kind) < version;
        if (older && folder.deleteRecursively())
            deleted = true;
    }
    return deleted;
}

void VeldhallDCParserDownloader::deleteOtherItemFolders (const juce::File& kindFolder, juce::int64 itemId, const juce::String& keptFolderName)
{
    for (const auto& folder : childFolders (kindFolder))
        if (folder.getFileName() != keptFolderName
            && PlatformServices::leadingInteger64 (folder.getFileName().upToFirstOccurrenceOf ("_", false, false)) == itemId)
            folder.deleteRecursively();
}

void VeldhallDCParserDownloader::writeItemDescription (const juce::File& descriptionFile, const ContentDescriptionVariant& description)
{
    juce::var stored;
    readJSONFile (descriptionFile, stored);
    JSONPropertyMap properties;
    jsonObjectToPropertyMap (stored, properties);

    if (const auto* space = std::get_if<eDCSpace> (&description))
    {
        properties[HeadphoneEmulationKeys::kSort] = juce::var (space->Sort);
        properties[ItemDescriptionKeys::kCategory] = juce::var (static_cast<int> (space->Category));
    }
    else if (const auto* headphones = std::get_if<eDCHeadphones> (&description))
    {
        properties[HeadphoneEmulationKeys::kSort] = juce::var (headphones->Sort);
        properties[ItemDescriptionKeys::kCategory] = juce::var (static_cast<int> (headphones->Category));
    }

    writeJSONFile (descriptionFile, makeJSONObject (properties));
}
