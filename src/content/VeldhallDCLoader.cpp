/*
 * Builds the content library from the factory and user folders. Each item folder's
 * Description.json is parsed, validated and inserted into the map for its kind, each map under its
 * own lock. Compensations come as one bundle per kind folder and replace the whole set, either
 * synchronously in loadAll or on CompensationsLoadThread, which builds the new set apart and
 * publishes it with one swap. Favourites live in their own maps, are mirrored into each record's
 * flag and are saved as XML. Removal paths collect what they need under a lock, then delete files
 * and drop render data outside it. loadAll must run before preloadItemImages does anything.
 */
#include "content/VeldhallDCLoader.h"

#include "content/CompensationFiles.h"
#include "content/DescriptionConversions.h"
#include "content/DescriptionFileReaders.h"
#include "platform/PlatformServices.h"
#include "processor/foundation/ContentKeys.h"
#include "processor/foundation/GuardedXMLReader.h"
#include "processor/foundation/JSONFileStore.h"
#include "processor/foundation/LogList.h"
#include "ui/toolkit/ImageNames.h"

#include <algorithm>
#include <string>

namespace
{
// Folder names below the user and factory roots; favouritesRootName is also the XML root tag that
// loadFavourites checks and saveFavourites writes.
const char* const spacesFolderName = "Spaces";
const char* const headphonesFolderName = "Headphones";
const char* const binauralProfilesFolderName = "BinauralProfiles";
const char* const compensationsFolderName = "Compensations";
const char* const newsFolderName = "News";
const char* const favouritesFolderName = "Favourites";
const char* const favouritesRootName = "Favourites";

// The path is tested first so that the empty File the folder helpers return when no root exists
// counts as missing.
bool isExistingFolder (const juce::File& folder)
{
    return folder.getFullPathName().isNotEmpty() && folder.isDirectory();
}

/** The user kind folder, without creating anything. */
juce::File userKindFolder (eDCType kind)
{
    const auto root = PlatformServices::getUserLibraryRoot();
    // Without a user root the result is an empty File, which every caller tests through its path.
    if (root.getFullPathName().isEmpty())
        return {};

    switch (kind)
    {
        case eDCSpace:
            return root.getChildFile (spacesFolderName);
        case eDCHeadphones:
            return root.getChildFile (headphonesFolderName);
        case eDCCompensation:
            return root.getChildFile (compensationsFolderName);
        case eDCBinauralProfile:
            return root.getChildFile (binauralProfilesFolderName);
        case eDCNews:
            return root.getChildFile (newsFolderName);
        // Any kind not listed gives the root itself.
        default:
            return root;
    }
}

juce::Array<juce::File> immediateSubfolders (const juce::File& folder)
{
    if (! isExistingFolder (folder))
        return {};
    // Directories only, not recursive, following links, so a linked item folder is scanned like a
    // real one; hidden folders are included.
    return folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes);
}

/** The item's description file; logs and gives none when the folder holds no such file. */
std::optional<juce::File> descriptionFileOf (const juce::File& itemFolder)
{
    const auto path = itemFolder.getFullPathName();
    // An empty folder path skips the lookup but still logs, with an empty path in the message.
    if (path.isNotEmpty())
        if (const auto file = itemFolder.getChildFile (kDescriptionFileName.toString()); file.existsAsFile())
            return file;
    addLogMessage ("Can not find Description.json file in " + path);
    return std::nullopt;
}

// Shared wording so every item loader reports the same failure the same way; the binaural profile
// loader uses its own parse message.
void logParseFailure (const juce::File& descriptionFile)
{
    addLogMessage ("Could not parse " + descriptionFile.getFullPathName());
}

void logValidationFailure (const juce::File& descriptionFile)
{
    addLogMessage ("Validation failed for " + descriptionFile.getFullPathName());
}

/** Reads the bundle of one kind folder into `target`; false (target unchanged or empty) when the
        folder holds none or it does not read whole. */
bool readCompensationBundle (const juce::File& kindFolder, CompensationEntryMap& target, const std::function<bool()>& shouldStop)
{
    // A missing kind folder, for example when no factory content is installed, returns false
    // without logging, so the caller keeps the set it had.
    if (! isExistingFolder (kindFolder))
        return false;
    // The binary file and the bundle JSON are both resolved in the same kind folder;
    // loadCompensations passes an empty stop function here.
    return readCompensationsFile (kindFolder.getChildFile (kCompensationsBinFileName.toString()).getFullPathName(),
                                  kindFolder.getChildFile (kCompensationsBundleFileName.toString()).getFullPathName(),
                                  target, shouldStop);
}

// ---- Favourites files ------------------------------------------------------------------------

/** The favourites XML of a file; a file that is there but does not pass the guarded reader
        is logged and gives none. */
std::unique_ptr<juce::XmlElement> readFavouritesXml (const juce::File& file)
{
    // A missing file is the normal first-run case and is not logged; only a file that exists but
    // fails the guarded favourites reader is logged.
    if (file.getFullPathName().isEmpty() || ! file.exists())
        return nullptr;
    juce::String error;
    auto xml = GuardedXMLReader::readFile (file, GuardedXMLReader::favourites, &error);
    if (xml == nullptr)
        addLogMessage ("Could not read favourites file " + file.getFullPathName() + ": " + error);
    return xml;
}

bool readNewsFile (const juce::File& file, juce::var& parsed)
{
    // A void result counts as failure even when the read itself succeeded, so such a file leaves
    // no news.
    return readJSONFile (file, parsed).wasOk() && ! parsed.isVoid();
}

// These overloads let removeNotListed take an item's folder path from either map's value type.
const juce::String& folderOf (const SpaceContentDescription& space) { return space.folder; }
const juce::String& folderOf (const HeadphonesEntry& entry) { return entry.description.folder; }
}

// ==== Compensations load thread ====================================================================

VeldhallDCLoader::CompensationsLoadThread::CompensationsLoadThread (juce::WeakReference<VeldhallDCLoader> libraryToLoad)
    : juce::Thread ("VeldhallDCLoader::CompensationsLoadThread"), library (std::move (libraryToLoad))
{
}

VeldhallDCLoader::CompensationsLoadThread::~CompensationsLoadThread()
{
    // -1 waits without a time limit; the pass checks threadShouldExit between its steps, so the
    // wait ends at the next check.
    stopThread (-1);
}

// Not synchronised with run(); restartCompensationsLoading stops the thread before calling this,
// which keeps the assignment from racing a running pass.
void VeldhallDCLoader::CompensationsLoadThread::setFinishedCallback (std::function<void (bool)> callback)
{
    onFinished = std::move (callback);
}

void VeldhallDCLoader::CompensationsLoadThread::run()
{
    // Checked after every step: library.get() becomes null once the library's weak references are
    // cleared, so the pass stops without touching a library that is going away.
    const auto shouldStop = [this] { return threadShouldExit() || library.get() == nullptr; };
    if (shouldStop())
        return;

    // mainKinds is false, so only the Compensations folder is created and cleared of empty item
    // folders.
    createUserContentFolders (false, eDCCompensation);
    if (shouldStop())
        return;

    CompensationEntryMap newSet;
    // readOne records whether any bundle read whole; if neither did, nothing is published and the
    // library keeps its current set.
    bool readOne = readCompensationBundle (getFactoryContentFolder (eDCCompensation), newSet, shouldStop);
    if (shouldStop())
        return;

    // The user bundle, when it reads whole, replaces the factory set; a broken one keeps it.
    CompensationEntryMap userSet;
    // Example: the factory bundle reads and the user bundle fails, so newSet stays the factory set
    // and is published. If the user bundle reads, its set is swapped in and the factory set is
    // discarded; the two are not merged.
    if (readCompensationBundle (getUserContentFolder (eDCCompensation), userSet, shouldStop))
    {
        newSet.swap (userSet);
        readOne = true;
    }
    if (shouldStop())
        return;

    // publishCompensations swaps newSet into the library, so newSet then holds the old set, which
    // is freed when run returns, outside the lock.
    if (readOne)
        library->publishCompensations (newSet);

    // Called with true even when no bundle read, so the callback marks the end of a pass rather
    // than new data; it runs on this thread.
    if (onFinished)
        onFinished (true);
}

// ==== Library ======================================================================================

VeldhallDCLoader::VeldhallDCLoader (std::shared_ptr<VeldhallDCParserDownloader> downloaderToKeep)
    : images (std::make_shared<MRImagesContainer>()),
      downloader (std::move (downloaderToKeep))
{
    images->bypassImageCache = true;
    // A library of hundreds of items holds their pictures' bytes; only what is drawn is decoded.
    images->decodesWhenDrawn = true;
    // The editor loads the pictures from its constructor, and waits for the library's own loads:
    // a vector picture not read before is read beside both, and its tile shows it once read.
    images->readsVectorPicturesInBackground = true;
    // The thread holds only a weak reference, so it never keeps the library alive; it is started
    // by restartCompensationsLoading.
    compensationsLoadThread = std::make_shared<CompensationsLoadThread> (juce::WeakReference<VeldhallDCLoader> (this));
}

VeldhallDCLoader::~VeldhallDCLoader()
{
    // Waits as long as the pass needs to reach its next check: a thread ended by force would
    // be cancelled inside the framework's catch-all, which aborts the host.
    compensationsLoadThread->stopThread (-1);
    // Cleared only after the thread has stopped, so any remaining weak reference sees null instead
    // of a destroyed object.
    masterReference.clear();
}

// ---- Folders ---------------------------------------------------------------------------------------

juce::File VeldhallDCLoader::getUserContentFolder (eDCType kind)
{
    const auto folder = userKindFolder (kind);
    // The folder is created on demand and the result of createDirectory is not used, so scanners
    // still test the folder with isExistingFolder.
    if (folder.getFullPathName().isNotEmpty() && ! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

juce::File VeldhallDCLoader::getFactoryContentFolder (eDCType kind)
{
    const auto root = PlatformServices::getFactoryContentFolder();
    // Without an existing factory root every kind gives an empty File, and factory scans then load
    // nothing.
    if (! isExistingFolder (root))
        return {};

    switch (kind)
    {
        case eDCSpace:
            return root.getChildFile (spacesFolderName);
        case eDCBinauralProfile:
            return root.getChildFile (binauralProfilesFolderName);
        case eDCHeadphones:
            return root.getChildFile (headphonesFolderName);
        // Compensations, News and any other kind all map to the Compensations folder.
        default:
            return root.getChildFile (compensationsFolderName);
    }
}

void VeldhallDCLoader::createUserContentFolders (bool mainKinds, eDCType kind)
{
    // Example: (true, eDCCompensation) gives Spaces, Headphones, BinauralProfiles, Compensations;
    // (false, eDCSpace) gives no kinds and does nothing.
    std::vector<eDCType> kinds;
    if (mainKinds)
        kinds = { eDCSpace, eDCHeadphones, eDCBinauralProfile };
    if (kind == eDCCompensation)
        kinds.push_back (eDCCompensation);

    for (const auto k : kinds)
        removeEmptyItemFolders (getUserContentFolder (k));
}

void VeldhallDCLoader::removeEmptyItemFolders (const juce::File& kindFolder)
{
    for (const auto& itemFolder : immediateSubfolders (kindFolder))
    {
        // A folder we may not read lists as empty, but is not known to be.
        if (! itemFolder.hasReadAccess())
            continue;

        const auto entries = itemFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
        // Any entry not reported hidden, file or folder, keeps the item folder; only folders with
        // no entries or only hidden ones are removed.
        if (std::any_of (entries.begin(), entries.end(), [] (const juce::File& e) { return ! PlatformServices::isHiddenEntry (e); }))
            continue;

        // Recursive delete first, then deleting the path as a single entry, then the trash; if all
        // three fail the folder stays and is tried again at the next call.
        if (! itemFolder.deleteRecursively() && ! itemFolder.deleteFile())
            PlatformServices::moveToTrash (itemFolder);
    }
}

juce::String VeldhallDCLoader::toImageKeyName (const juce::String& name)
{
    // The :: prefix reaches the free function, which this member's name would otherwise hide.
    return ::toImageKeyName (name);
}

juce::File VeldhallDCLoader::getFavouritesFile (eDCType kind)
{
    const auto root = PlatformServices::getUserLibraryRoot();
    if (root.getFullPathName().isEmpty())
        return {};
    // Any kind other than eDCSpace uses Headphones.xml.
    return root.getChildFile (favouritesFolderName).getChildFile (kind == eDCSpace ? "Spaces.xml" : "Headphones.xml");
}

// ---- Scans and loading -----------------------------------------------------------------------------

void VeldhallDCLoader::loadAll()
{
    // loadLock serialises callers, so a second caller waits for the first scan to finish and then
    // sees loaded set.
    const juce::ScopedLock lock (loadLock);
    if (loaded)
        return;

    // Factory before user for each kind: the item loaders use insert_or_assign, so a user item
    // with the same ID replaces the factory record.
    scanSpacesFolder (getFactoryContentFolder (eDCSpace));
    scanSpacesFolder (getUserContentFolder (eDCSpace));
    scanBinauralProfilesFolder (getFactoryContentFolder (eDCBinauralProfile));
    scanBinauralProfilesFolder (getUserContentFolder (eDCBinauralProfile));
    scanHeadphonesFolder (getFactoryContentFolder (eDCHeadphones));
    scanHeadphonesFolder (getUserContentFolder (eDCHeadphones));
    // The user bundle, when it reads whole, replaces the factory compensations entirely; a missing
    // or broken user bundle leaves the factory set.
    loadCompensations (getFactoryContentFolder (eDCCompensation));
    loadCompensations (getUserContentFolder (eDCCompensation));
    // Favourites load after the items so that markFavourites can flag records already in the maps;
    // at scan time the item loaders saw only favourites set before loadAll.
    loadFavourites (eDCSpace);
    loadFavourites (eDCHeadphones);
    // Set only after every step, so preloadItemImages does nothing until a scan has completed.
    loaded = true;
}

void VeldhallDCLoader::scanSpacesFolder (const juce::File& kindFolder)
{
    for (const auto& itemFolder : immediateSubfolders (kindFolder))
        loadSpaceItem (itemFolder, false);
}

void VeldhallDCLoader::scanHeadphonesFolder (const juce::File& kindFolder)
{
    for (const auto& itemFolder : immediateSubfolders (kindFolder))
        loadHeadphonesItem (itemFolder, false);
}

void VeldhallDCLoader::scanBinauralProfilesFolder (const juce::File& kindFolder)
{
    for (const auto& itemFolder : immediateSubfolders (kindFolder))
        loadBinauralProfileItem (itemFolder);
}

bool VeldhallDCLoader::loadCompensations (const juce::File& kindFolder)
{
    CompensationEntryMap newSet;
    // With no stop function the read runs to its end on the calling thread.
    if (! readCompensationBundle (kindFolder, newSet, {}))
        return false;
    publishCompensations (newSet);
    return true;
}

void VeldhallDCLoader::publishCompensations (CompensationEntryMap& newSet)
{
    const juce::ScopedLock lock (compensationsLock);
    // Swap rather than assign: the caller's map receives the previous set, which is destroyed
    // after this lock is released.
    compensations.swap (newSet);
}

bool VeldhallDCLoader::loadSpaceItem (const juce::File& itemFolder, bool isNew, juce::StringArray* pictureKeys)
{
    const auto descriptionFile = descriptionFileOf (itemFolder);
    if (! descriptionFile)
        return false;

    SpaceContentDescription record;
    // A nonzero result is a parse failure; the record is discarded and the map keeps any earlier
    // record with that ID.
    if (parseSpaceDescriptionFile (*descriptionFile, record) != 0)
    {
        logParseFailure (*descriptionFile);
        return false;
    }
    // An ID of 0 or below is refused with the same log line as a failed validation.
    if (record.ID <= 0 || ! record.validateAndPrefixImages())
    {
        logValidationFailure (*descriptionFile);
        return false;
    }

    const auto id = record.ID;
    record.isNew = isNew;
    // The favourite flag is read before spacesLock is taken: isFavouriteSpace takes
    // favouritesLock, and no two of these locks are held at once.
    record.isFavourite = isFavouriteSpace (id);
    if (pictureKeys != nullptr)
        *pictureKeys = record.pictureKeys();

    // Assigning keeps the record where it is: the editor holds on to the selected one.
    {
        const juce::ScopedLock lock (spacesLock);
        spaces.insert_or_assign (id, std::move (record));
    }
    // Called after spacesLock is released, so a reloaded space does not keep render data or
    // pre-rendered responses built from its previous version.
    dropCachesOfReloadedSpace (id);
    return true;
}

bool VeldhallDCLoader::loadHeadphonesItem (const juce::File& itemFolder, bool isNew, juce::StringArray* pictureKeys)
{
    const auto descriptionFile = descriptionFileOf (itemFolder);
    if (! descriptionFile)
        return false;

    HeadphonesEntry entry;
    if (parseHeadphonesDescriptionFile (*descriptionFile, entry.description) != 0)
    {
        logParseFailure (*descriptionFile);
        return false;
    }
    if (entry.description.ID <= 0 || ! entry.description.validateAndPrefixImages())
    {
        logValidationFailure (*descriptionFile);
        return false;
    }

    entry.description.isNew = isNew;
    // Only DescriptionType 0 needs its impulse-response pair; a failed pair load returns false
    // without a log line.
    if (entry.description.DescriptionType == 0 && ! entry.loadImpulseResponsePair())
        return false;

    const auto id = entry.description.ID;
    entry.description.isFavourite = isFavouriteHeadphones (id);
    if (pictureKeys != nullptr)
        *pictureKeys = entry.description.pictureKeys();

    // Unlike loadSpaceItem, no cache drop follows this insert.
    const juce::ScopedLock lock (headphonesLock);
    headphones.insert_or_assign (id, std::move (entry));
    return true;
}

bool VeldhallDCLoader::loadBinauralProfileItem (const juce::File& itemFolder)
{
    const auto descriptionFile = descriptionFileOf (itemFolder);
    if (! descriptionFile)
        return false;

    BinauralProfileEntry entry;
    if (parseBinauralProfileDescriptionFile (*descriptionFile, entry.description) != 0)
    {
        // Profiles log their own parse message instead of logParseFailure.
        addLogMessage ("Can not parse file " + descriptionFile->getFullPathName());
        return false;
    }
    // Loading the render data pair takes the place of picture validation for profiles; either
    // failure logs a validation failure.
    if (entry.description.ID <= 0 || ! entry.loadRenderDataPair())
    {
        logValidationFailure (*descriptionFile);
        return false;
    }

    const auto id = entry.description.ID;
    std::optional<BinauralProfileEntry> newDefault;
    // The copy is taken before entry is moved into the map.
    if (entry.description.isDefaultProfile)
        newDefault = entry;

    std::optional<BinauralProfileEntry> oldDefault;
    {
        const juce::ScopedLock lock (profilesLock);
        binauralProfiles.insert_or_assign (id, std::move (entry));
        if (newDefault)
        {
            // The old default is moved out under the lock and destroyed at function exit, after
            // the lock is released.
            oldDefault = std::move (defaultBinauralProfile);
            defaultBinauralProfile = std::move (*newDefault);
        }
    }
    // Tells the cache whether this load replaced the default profile.
    dropPrerenderedOfReloadedProfile (id, newDefault.has_value());
    return true;
}

// Inserts one compensation into the live map, unlike the bundle paths, which replace the whole
// set.
bool VeldhallDCLoader::loadCompensationItem (const juce::File& itemFolder)
{
    const auto descriptionFile = descriptionFileOf (itemFolder);
    if (! descriptionFile)
        return false;

    CompensationEntry entry;
    if (parseCompensationDescriptionFile (*descriptionFile, entry.description) != 0)
    {
        logParseFailure (*descriptionFile);
        return false;
    }
    if (entry.description.ID <= 0 || ! entry.loadImpulseResponsePair())
    {
        logValidationFailure (*descriptionFile);
        return false;
    }

    const auto id = entry.description.ID;
    const juce::ScopedLock lock (compensationsLock);
    compensations.insert_or_assign (id, std::move (entry));
    return true;
}

bool VeldhallDCLoader::loadSpaceItemWithImages (const juce::File& itemFolder, bool isNew)
{
    juce::StringArray pictureKeys;
    // pictureKeys is filled only on success; the pictures are read after the insert, with no map
    // lock held.
    if (! loadSpaceItem (itemFolder, isNew, &pictureKeys))
        return false;
    images->loadItemPictures (itemFolder, pictureKeys);
    return true;
}

bool VeldhallDCLoader::loadHeadphonesItemWithImages (const juce::File& itemFolder, bool isNew)
{
    juce::StringArray pictureKeys;
    if (! loadHeadphonesItem (itemFolder, isNew, &pictureKeys))
        return false;
    images->loadItemPictures (itemFolder, pictureKeys);
    return true;
}

void VeldhallDCLoader::preloadItemImages()
{
    const juce::ScopedLock lock (imagesLock);
    // imagesLock makes concurrent calls wait; a call before loadAll returns without setting
    // imagesLoaded, so a later call still does the work.
    if (imagesLoaded || ! loaded)
        return;

    // The folders and names are collected under each map's lock; the pictures are read
    // without it.
    std::vector<std::pair<juce::String, juce::StringArray>> items;
    {
        const juce::ScopedLock mapLock (headphonesLock);
        for (const auto& [id, entry] : headphones)
            items.emplace_back (entry.description.folder, entry.description.pictureKeys());
    }
    {
        const juce::ScopedLock mapLock (spacesLock);
        for (const auto& [id, space] : spaces)
            items.emplace_back (space.folder, space.pictureKeys());
    }
    for (const auto& [folder, pictureKeys] : items)
        if (juce::File::isAbsolutePath (folder))
            images->loadItemPictures (juce::File (folder), pictureKeys);

    imagesLoaded = true;
}

void VeldhallDCLoader::restartCompensationsLoading (std::function<void (bool)> onFinished)
{
    // restartMutex serialises restarts; stopThread(-1) waits for a running pass to end before its
    // callback is replaced, which setFinishedCallback requires.
    const std::lock_guard<std::mutex> lock (restartMutex);
    compensationsLoadThread->stopThread (-1);
    compensationsLoadThread->setFinishedCallback (std::move (onFinished));
    compensationsLoadThread->startThread (juce::Thread::Priority::high);
}

void VeldhallDCLoader::setSampleRate (double rate)
{
    // Stores only when the rate changed; the load and the store are separate steps, but each store
    // writes a whole value.
    if (sampleRate.load() != rate)
        sampleRate.store (rate);
}

double VeldhallDCLoader::getSampleRate() const
{
    return sampleRate.load();
}

std::shared_ptr<MRImagesContainer> VeldhallDCLoader::getImages() const
{
    return images;
}

// ---- Lookups ---------------------------------------------------------------------------------------

SpaceContentDescription* VeldhallDCLoader::getSpace (juce::int64 id)
{
    const juce::ScopedLock lock (spacesLock);
    const auto found = spaces.find (id);
    // The pointer outlives the lock; the thread contract says when it stays usable.
    return found != spaces.end() ? &found->second : nullptr;
}

HeadphonesEntry* VeldhallDCLoader::getHeadphones (juce::int64 id)
{
    const juce::ScopedLock lock (headphonesLock);
    const auto found = headphones.find (id);
    return found != headphones.end() ? &found->second : nullptr;
}

const CompensationEntry* VeldhallDCLoader::getCompensation (juce::int64 id) const
{
    const juce::ScopedLock lock (compensationsLock);
    const auto found = compensations.find (id);
    return found != compensations.end() ? &found->second : nullptr;
}

const BinauralProfileEntry* VeldhallDCLoader::getBinauralProfile (juce::int64 id) const
{
    const juce::ScopedLock lock (profilesLock);
    const auto found = binauralProfiles.find (id);
    return found != binauralProfiles.end() ? &found->second : nullptr;
}

eDCType VeldhallDCLoader::getContentType (juce::int64 id) const
{
    {
        // If an ID is in more than one map, the first match in the order spaces, headphones,
        // compensations wins; binaural profiles are never reported.
        const juce::ScopedLock lock (spacesLock);
        if (spaces.count (id) != 0)
            return eDCSpace;
    }
    {
        const juce::ScopedLock lock (headphonesLock);
        if (headphones.count (id) != 0)
            return eDCHeadphones;
    }
    const juce::ScopedLock lock (compensationsLock);
    return compensations.count (id) != 0 ? eDCCompensation : eDCNone;
}

std::optional<juce::int64> VeldhallDCLoader::findDefaultSpaceId() const
{
    const juce::ScopedLock lock (spacesLock);
    // std::map iterates by ascending ID, so the lowest qualifying ID wins: IDs 7 and 3 both with
    // Sort 1 and DescriptionType 0 give 3.
    for (const auto& [id, space] : spaces)
        if (space.Sort == 1 && space.DescriptionType == 0)
            return id;
    return std::nullopt;
}

LockedMapView<VeldhallDCLoader::SpaceMap> VeldhallDCLoader::getSpacesMap() const
{
    // Built from the lock and the map; pointers from the lookups stay usable while such a view is
    // held.
    return { spacesLock, spaces };
}

LockedMapView<VeldhallDCLoader::HeadphonesMap> VeldhallDCLoader::getHeadphonesMap() const
{
    return { headphonesLock, headphones };
}

LockedMapView<CompensationEntryMap> VeldhallDCLoader::getCompensationsMap() const
{
    return { compensationsLock, compensations };
}

LockedMapView<VeldhallDCLoader::BinauralProfileMap> VeldhallDCLoader::getBinauralProfilesMap() const
{
    return { profilesLock, binauralProfiles };
}

BinauralProfileDescription VeldhallDCLoader::getDefaultBinauralProfile() const
{
    const juce::ScopedLock lock (profilesLock);
    // Without a loaded default, this is the description of the default-constructed entry.
    return defaultBinauralProfile.description;
}

std::vector<NewsDescription> VeldhallDCLoader::getNews() const
{
    const juce::ScopedLock lock (newsLock);
    return news;
}

// ---- Favourites ------------------------------------------------------------------------------------

VeldhallDCLoader::FavouritesMap& VeldhallDCLoader::favouritesOf (eDCType kind)
{
    // Any kind other than eDCSpace selects the headphones favourites; callers hold favouritesLock
    // while they use the reference.
    return kind == eDCSpace ? favouriteSpaces : favouriteHeadphones;
}

bool VeldhallDCLoader::isFavouriteSpace (juce::int64 id) const
{
    const juce::ScopedLock lock (favouritesLock);
    return favouriteSpaces.count (id) != 0;
}

bool VeldhallDCLoader::isFavouriteHeadphones (juce::int64 id) const
{
    const juce::ScopedLock lock (favouritesLock);
    return favouriteHeadphones.count (id) != 0;
}

void VeldhallDCLoader::setSpaceFavourite (juce::int64 id, bool on)
{
    setFavourite (eDCSpace, id, on);
}

void VeldhallDCLoader::setHeadphonesFavourite (juce::int64 id, bool on)
{
    setFavourite (eDCHeadphones, id, on);
}

void VeldhallDCLoader::setFavourite (eDCType kind, juce::int64 id, bool on)
{
    // IDs of 0 and below are ignored here, although loadFavourites stores -1 for a child without
    // an ID.
    if (id <= 0)
        return;

    juce::String name;
    if (on)
    {
        if (kind == eDCSpace)
        {
            const juce::ScopedLock lock (spacesLock);
            if (const auto found = spaces.find (id); found != spaces.end())
                name = found->second.Name;
        }
        else
        {
            const juce::ScopedLock lock (headphonesLock);
            if (const auto found = headphones.find (id); found != headphones.end())
                name = found->second.description.Name;
        }
    }

    {
        const juce::ScopedLock lock (favouritesLock);
        auto& favourites = favouritesOf (kind);
        if (on)
            favourites.emplace (id, name);
        else
            favourites.erase (id);
    }

    // The record flag is set in a separate step, after favouritesLock is released, so readers
    // between the two steps can see them differ.
    if (kind == eDCSpace)
    {
        const juce::ScopedLock lock (spacesLock);
        if (const auto found = spaces.find (id); found != spaces.end())
            found->second.isFavourite = on;
    }
    else
    {
        const juce::ScopedLock lock (headphonesLock);
        if (const auto found = headphones.find (id); found != headphones.end())
            found->second.description.isFavourite = on;
    }

    // saveFavourites copies the map again under favouritesLock, so the file gets the state at save
    // time, including later changes from other threads.
    saveFavourites (kind);
}

void VeldhallDCLoader::updateFavouriteFlag (eDCType kind, juce::int64 id)
{
    if (kind == eDCSpace)
    {
        // isFavouriteSpace takes and releases favouritesLock before spacesLock is taken.
        const bool on = isFavouriteSpace (id);
        const juce::ScopedLock lock (spacesLock);
        if (const auto found = spaces.find (id); found != spaces.end())
            found->second.isFavourite = on;
    }
    else
    {
        const bool on = isFavouriteHeadphones (id);
        const juce::ScopedLock lock (headphonesLock);
        if (const auto found = headphones.find (id); found != headphones.end())
            found->second.description.isFavourite = on;
    }
}

void VeldhallDCLoader::markFavourites (eDCType kind, const FavouritesMap& favourites)
{
    // Only sets flags to true; clearing a flag is left to setFavourite and updateFavouriteFlag.
    if (kind == eDCSpace)
    {
        const juce::ScopedLock lock (spacesLock);
        for (const auto& [id, name] : favourites)
            if (const auto found = spaces.find (id); found != spaces.end())
                found->second.isFavourite = true;
    }
    else
    {
        const juce::ScopedLock lock (headphonesLock);
        for (const auto& [id, name] : favourites)
            if (const auto found = headphones.find (id); found != headphones.end())
                found->second.description.isFavourite = true;
    }
}

void VeldhallDCLoader::loadFavourites (eDCType kind)
{
    FavouritesMap loadedFavourites;
    const auto xml = readFavouritesXml (getFavouritesFile (kind));
    // A file whose root tag is not "Favourites" is treated like a missing one, so the favourites
    // become empty.
    if (xml != nullptr && xml->getTagName() == favouritesRootName)
    {
        for (const auto* child : xml->getChildIterator())
        {
            if (child->isTextElement())
                continue;
            // leadingInteger64 takes the number at the start of the attribute. emplace keeps the
            // first child for each ID: children (ID 5, "A") then (ID 5, "B") keep 5 with "A".
            const auto id = child->hasAttribute ("ID") ? PlatformServices::leadingInteger64 (child->getStringAttribute ("ID"))
                                                       : juce::int64 (-1);
            loadedFavourites.emplace (id, child->getStringAttribute ("Name"));
        }
    }

    {
        const juce::ScopedLock lock (favouritesLock);
        // Replaces the whole map, so a missing or unreadable file clears favourites set before.
        favouritesOf (kind) = loadedFavourites;
    }
    // Runs after favouritesLock is released, taking only the item map's lock.
    markFavourites (kind, loadedFavourites);
}

void VeldhallDCLoader::saveFavourites (eDCType kind)
{
    const auto file = getFavouritesFile (kind);
    if (file.getFullPathName().isEmpty())
        return;

    // One writer at a time, each writing the latest state: a save that took its copy earlier
    // can never land after one that took a later copy.
    const std::lock_guard<std::mutex> fileLock (favouritesFileMutex);
    FavouritesMap favourites;
    {
        const juce::ScopedLock lock (favouritesLock);
        // The copy is taken while the file mutex is held, after any earlier writer has finished.
        favourites = favouritesOf (kind);
    }

    juce::XmlElement root (favouritesRootName);
    // Children are numbered in ascending ID order: IDs 9 and 4 give fav0 for 4 and fav1 for 9.
    int index = 0;
    for (const auto& [id, name] : favourites)
    {
        auto* child = root.createNewChildElement ("fav" + juce::String (index++));
        child->setAttribute ("ID", juce::String (id));
        child->setAttribute ("Name", name);
    }

    // Creates the Favourites folder when it is missing; the result is not checked.
    file.getParentDirectory().createDirectory();
    // Through the store's atomic replacement, which never writes over anything but a regular
    // file (the framework's own writer replaced a link to a device with a file).
    const auto text = root.toString();
    writeFileReplacing (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// ---- News ------------------------------------------------------------------------------------------

void VeldhallDCLoader::loadNews()
{
    std::vector<NewsDescription> loadedNews;
    const auto folder = getUserContentFolder (eDCNews);
    if (isExistingFolder (folder))
    {
        // Files and folders matching *.json are listed and only the first in listing order is
        // read; any others are ignored.
        const auto files = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*.json");
        juce::var parsed;
        if (! files.isEmpty() && readNewsFile (files.getFirst(), parsed))
        {
            auto item = newsDescriptionFromVar (parsed);
            // ImgName becomes a picture key with one level of parent folder in front, so the key
            // carries the News folder name.
            item.ImgName = toImageKeyName (MRImagesContainer::prefixWithParentFolders (folder.getChildFile (item.ImgName), item.ImgName, 1));
            images->loadItemPictures (folder, { item.ImgName });
            loadedNews.push_back (std::move (item));
        }
    }

    // The list is replaced whole, so a failed read empties the news.
    const juce::ScopedLock lock (newsLock);
    news.swap (loadedNews);
}

void VeldhallDCLoader::clearNews()
{
    const juce::ScopedLock lock (newsLock);
    news.clear();
}

void VeldhallDCLoader::openFirstNewsLink()
{
    juce::String link;
    {
        const juce::ScopedLock lock (newsLock);
        if (news.empty())
            return;
        // The link is copied out so the browser opens without newsLock held.
        link = news.front().Link;
    }
    PlatformServices::openWebLink (link);
}

// ---- Maintenance -----------------------------------------------------------------------------------

void VeldhallDCLoader::deleteAllUserContent()
{
    // Only user kind folders are listed, so factory folders on disk are never touched.
    for (const auto kind : { eDCSpace, eDCHeadphones, eDCCompensation, eDCBinauralProfile, eDCNews })
        if (const auto folder = getUserContentFolder (kind); isExistingFolder (folder))
            folder.deleteRecursively();

    // IDs are collected and the old map is swapped out under the lock; render data drops and
    // record destruction happen after it is released.
    std::vector<juce::int64> spaceIds;
    SpaceMap oldSpaces;
    {
        const juce::ScopedLock lock (spacesLock);
        for (const auto& [id, space] : spaces)
            spaceIds.push_back (id);
        spaces.swap (oldSpaces);
    }
    for (const auto id : spaceIds)
        dropRenderDataOfSpace (id);

    HeadphonesMap oldHeadphones;
    {
        const juce::ScopedLock lock (headphonesLock);
        headphones.swap (oldHeadphones);
    }
    CompensationEntryMap oldCompensations;
    // Publishing an empty map swaps the current compensations into oldCompensations, which is
    // freed at function exit.
    publishCompensations (oldCompensations);
    BinauralProfileMap oldProfiles;
    {
        const juce::ScopedLock lock (profilesLock);
        binauralProfiles.swap (oldProfiles);
    }
    clearNews();
    // Clears the render caches after every map is empty.
    clearRenderCaches();
}

void VeldhallDCLoader::removeSpacesNotListed (const std::vector<juce::int64>& offeredIds)
{
    removeNotListed (spaces, spacesLock, eDCSpace, offeredIds);
}

void VeldhallDCLoader::removeHeadphonesNotListed (const std::vector<juce::int64>& offeredIds)
{
    removeNotListed (headphones, headphonesLock, eDCHeadphones, offeredIds);
}

template <typename Map>
void VeldhallDCLoader::removeNotListed (Map& map, juce::CriticalSection& mapLock, eDCType kind,
                                        const std::vector<juce::int64>& offeredIds)
{
    if (offeredIds.empty())
        return;
    // Without a user root nothing can be a user item, so nothing is removed.
    const auto userFolder = userKindFolder (kind);
    if (userFolder.getFullPathName().isEmpty())
        return;

    // ID and folder pairs are copied under the lock; all disk work happens without it.
    std::vector<std::pair<juce::int64, juce::String>> unlisted;
    {
        const juce::ScopedLock lock (mapLock);
        for (const auto& [id, item] : map)
            if (std::find (offeredIds.begin(), offeredIds.end(), id) == offeredIds.end())
                unlisted.emplace_back (id, folderOf (item));
    }

    for (const auto& [id, folder] : unlisted)
    {
        // Only what the user library holds goes; factory items stay, on disk and in the map.
        if (! juce::File::isAbsolutePath (folder) || ! juce::File (folder).isAChildOf (userFolder))
            continue;

        const juce::File itemFolder (folder);
        // The folder goes first; when both deleting and moving to the trash fail, the record is
        // still erased.
        if (! itemFolder.deleteRecursively())
            PlatformServices::moveToTrash (itemFolder);

        // The record is moved out and destroyed at the end of the iteration, after mapLock is
        // released.
        typename Map::mapped_type removed;
        {
            const juce::ScopedLock lock (mapLock);
            // Looked up again because the map may have changed while the lock was released.
            if (const auto found = map.find (id); found != map.end())
            {
                removed = std::move (found->second);
                map.erase (found);
            }
        }
        // Only spaces have render data to drop.
        if (kind == eDCSpace)
            dropRenderDataOfSpace (id);
    }
}
