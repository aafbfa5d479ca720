#pragma once

#include "content/BinauralProfileEntry.h"
#include "content/CompensationEntry.h"
#include "content/ContentDescriptionVariant.h"
#include "content/HeadphonesEntry.h"
#include "content/LockedMapView.h"
#include "content/NewsDescription.h"
#include "content/PrerenderedSpaceResponses.h"
#include "content/RenderDataEntry.h"
#include "content/SpaceContentDescription.h"
#include "dsp/RenderDataHandle.h"
#include "dsp/SpatialAudioPrerender.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class VeldhallDCParserDownloader;

/**
    The content library: every content item that lies on disk, indexed by its ID, with what each
    item needs for rendering already read (impulse responses, render data, compensation
    filters), the favourites of spaces and headphones, the current news and the items' pictures.

    On disk: the user library root (<documents>/ARNVEK/Aurelith) holds the kind folders
    "Spaces", "Headphones", "BinauralProfiles", "Compensations", "News" and the favourites
    files in "Favourites"; the factory root, when installed, holds "Spaces", "Headphones",
    "BinauralProfiles" and "Compensations" and is never written. Every space, headphone
    emulation and binaural profile is one folder with its "Description.json"; the compensations
    come as one bundle per kind folder. A user item replaces a factory item of its ID.

    Thread contract:
    - Threads that call in: the one that builds the processor (loadAll), the message thread
      (finished downloads, favourites, news, deleteAllUserContent, the editor), the status
      handler's thread (refreshed previews and the removals), the compensations load thread
      and the renderer's data loader. Never the audio thread: every operation may lock,
      allocate or touch the disk.
    - Each map has a lock of its own (spaces, headphones, compensations, binaural profiles with
      the default profile, favourites, news), held by every write, and only to insert, replace
      or erase: reading files, parsing and validating happen before the lock is taken, and an
      entry is replaced only once its successor has loaded. No two map locks are ever held at
      once. A space or headphone record keeps its address until it is erased.
    - Lookups (getSpace, getHeadphones, getCompensation, getBinauralProfile) return pointers
      into the maps. A thread other than the writers uses such a pointer only while it holds
      the matching get...Map view, made before the lookup; without a view the pointer may be
      erased by another thread at any moment.
    - getNews returns a copy; the sample rate is atomic.
    - Neither restartCompensationsLoading nor the destructor may run on the compensations load
      thread (its callback included): both wait for that thread to end.
*/
class VeldhallDCLoader
{
public:
    using SpaceMap = std::map<juce::int64, SpaceContentDescription>;
    using HeadphonesMap = std::map<juce::int64, HeadphonesEntry>;
    using BinauralProfileMap = std::map<juce::int64, BinauralProfileEntry>;
    using FavouritesMap = std::map<juce::int64, juce::String>;

    /**
        Reloads every compensation on a thread of its own, after a new bundle was installed:
        the factory bundle, then the user bundle, which replaces it when it reads. The new set
        is built apart and published in one step at the end of the pass; lookups meanwhile see
        the set before it. A pass that is asked to stop, or whose library is gone, publishes
        nothing and calls nothing back; it looks between its steps and between the records of a
        bundle, so a stop never waits for a whole file.

        Thread contract: run() on its own thread; the library starts and stops it.
    */
    class CompensationsLoadThread : public juce::Thread
    {
    public:
        explicit CompensationsLoadThread (juce::WeakReference<VeldhallDCLoader> libraryToLoad);
        ~CompensationsLoadThread() override;

        /** Called with true on this thread when a pass ran to its end. Set only while the
            thread is stopped. */
        void setFinishedCallback (std::function<void (bool)> callback);

        void run() override;

    private:
        juce::WeakReference<VeldhallDCLoader> library;
        std::function<void (bool)> onFinished;

        JUCE_DECLARE_NON_COPYABLE (CompensationsLoadThread)
    };

    /** Empty maps at 44100 Hz, pictures read straight from their files. The downloader is
        kept for the library's lifetime (it may be empty). */
    explicit VeldhallDCLoader (std::shared_ptr<VeldhallDCParserDownloader> downloader);

    /** Stops a running compensations pass (waiting for it, without a time limit) first. */
    virtual ~VeldhallDCLoader();

    // ---- Folders -------------------------------------------------------------------------------

    /** The user kind folder ("Spaces", "Headphones", "Compensations", "BinauralProfiles",
        "News"; any other kind gives the root itself), created with its parents when missing.
        Empty, and nothing created, when there is no user library root. */
    static juce::File getUserContentFolder (eDCType kind);

    /** The factory kind folder ("Spaces", "BinauralProfiles", "Headphones", any other kind
        "Compensations"); empty when no factory content is installed. Never created. */
    static juce::File getFactoryContentFolder (eDCType kind);

    /** With mainKinds: makes sure "Spaces", "Headphones" and "BinauralProfiles" exist, in that
        order; with kind eDCCompensation also "Compensations". Each one is then cleared of
        item folders that hold nothing visible (removeEmptyItemFolders). */
    static void createUserContentFolders (bool mainKinds, eDCType kind);

    /** Deletes every immediate subfolder that is empty or holds only hidden entries (deleted
        whole; else as a single entry; else moved to the trash; unreported when all fail). */
    static void removeEmptyItemFolders (const juce::File& kindFolder);

    /** The picture key of a file name: "@" removed, then "." and " " made "_". */
    static juce::String toImageKeyName (const juce::String& name);

    /** <root>/Favourites/Spaces.xml for eDCSpace, <root>/Favourites/Headphones.xml for any other
        kind; empty without a user library root. */
    static juce::File getFavouritesFile (eDCType kind);

    // ---- Scans and loading -----------------------------------------------------------------------

    /** The one-time scan: factory then user spaces, binaural profiles and headphones, factory
        then user compensations, then the favourites. Later calls do nothing. Missing factory
        content is skipped silently; missing user folders are created. */
    void loadAll();

    /** Each loads every immediate subfolder of the kind folder (hidden ones too) with its item
        loader, in the order the file system lists them; a failing item is skipped. An empty,
        missing or non-folder path loads nothing. */
    void scanSpacesFolder (const juce::File& kindFolder);
    void scanHeadphonesFolder (const juce::File& kindFolder);
    void scanBinauralProfilesFolder (const juce::File& kindFolder);

    /** Reads the bundle ("compensations.bin" with "CompensationsBundle.json") of a kind folder
        and, when it reads whole, makes it the library's compensations. Otherwise the earlier
        compensations stay. */
    bool loadCompensations (const juce::File& kindFolder);

    /** Each loads or reloads one item from its folder; true when the item is now in its map.
        Failures leave the map as it was and log one line with the item's path:
        "Can not find Description.json file in " (no description), "Could not parse "
        (unreadable description; "Can not parse file " for a binaural profile), "Validation
        failed for " (pictures, data files, or an ID of 0 or below). An installed headphone
        emulation whose impulse responses do not load is refused without a line. Items are
        marked favourite when their ID is among the favourites. pictureKeys, when given,
        receives the keys of the pictures a loaded item names (see the records' pictureKeys). */
    bool loadSpaceItem (const juce::File& itemFolder, bool isNew, juce::StringArray* pictureKeys = nullptr);
    bool loadHeadphonesItem (const juce::File& itemFolder, bool isNew, juce::StringArray* pictureKeys = nullptr);
    bool loadBinauralProfileItem (const juce::File& itemFolder);
    bool loadCompensationItem (const juce::File& itemFolder);

    /** The item loader, then, on success, the pictures the item names from its folder
        (MRImagesContainer::loadItemPictures): no other file of the folder is decoded. */
    bool loadSpaceItemWithImages (const juce::File& itemFolder, bool isNew);
    bool loadHeadphonesItemWithImages (const juce::File& itemFolder, bool isNew);

    /** Once, after loadAll: the pictures of every headphone emulation, then of every space,
        each item's as the ...WithImages loaders read them. Before loadAll it does nothing and
        may be called again. */
    void preloadItemImages();

    /** Stops a running compensations pass (waiting for it to end), then starts a new one at
        high priority that reports to `onFinished`. */
    void restartCompensationsLoading (std::function<void (bool)> onFinished);

    /** The internal rate of the audio path (44100.0 or 48000.0). */
    void setSampleRate (double rate);
    double getSampleRate() const;

    /** The container of the items' pictures. */
    std::shared_ptr<MRImagesContainer> getImages() const;

    // ---- Lookups (see the thread contract above) -----------------------------------------------

    /** Null when the library holds no item of the ID. */
    SpaceContentDescription* getSpace (juce::int64 id);
    HeadphonesEntry* getHeadphones (juce::int64 id);
    const CompensationEntry* getCompensation (juce::int64 id) const;
    const BinauralProfileEntry* getBinauralProfile (juce::int64 id) const;

    /** eDCSpace, eDCHeadphones or eDCCompensation for an ID of that map, looked up in that
        order; eDCNone otherwise. */
    eDCType getContentType (juce::int64 id) const;

    /** The ID of the first installed space (ascending ID) whose Sort is 1. */
    std::optional<juce::int64> findDefaultSpaceId() const;

    LockedMapView<SpaceMap> getSpacesMap() const;
    LockedMapView<HeadphonesMap> getHeadphonesMap() const;
    LockedMapView<CompensationEntryMap> getCompensationsMap() const;
    LockedMapView<BinauralProfileMap> getBinauralProfilesMap() const;

    /** The last loaded binaural profile marked as default; an empty Name when there is none. */
    BinauralProfileDescription getDefaultBinauralProfile() const;

    /** A copy of the news; the first item is the current one. */
    std::vector<NewsDescription> getNews() const;

    // ---- Favourites ----------------------------------------------------------------------------

    bool isFavouriteSpace (juce::int64 id) const;
    bool isFavouriteHeadphones (juce::int64 id) const;

    /** Marks or unmarks a favourite (stored with the item's current name, empty when the
        library does not hold it), sets the record's flag and saves the file. IDs of 0 and
        below name no item and are ignored. */
    void setSpaceFavourite (juce::int64 id, bool on);
    void setHeadphonesFavourite (juce::int64 id, bool on);

    /** Sets the favourite flag of the space (eDCSpace) or headphone emulation (any other kind)
        of that ID from the favourites, under its map's lock; nothing for an ID not held. */
    void updateFavouriteFlag (eDCType kind, juce::int64 id);

    /** Reads the favourites of eDCSpace or eDCHeadphones from their file; a missing, unreadable
        or foreign file gives none. The first child of an ID wins; a child without "ID" counts
        as ID -1. The loaded records of those IDs are marked favourite. */
    void loadFavourites (eDCType kind);

    /** Writes the favourites of eDCSpace or eDCHeadphones as XML ("Favourites" with one child
        "fav<i>" per ID, ascending, with "ID" and "Name"), through a temporary file that is
        then renamed over the old one. Failures are not reported. */
    void saveFavourites (eDCType kind);

    // ---- News ----------------------------------------------------------------------------------

    /** Reads the first "*.json" of the user "News" folder (created when missing) and loads the
        pictures of that folder; the item's ImgName becomes its picture key ("News_<name>").
        Anything that does not read leaves no news, silently. */
    void loadNews();
    void clearNews();

    /** Opens the current news item's link in the user's web browser; only plain http and https
        links are opened (PlatformServices::openWebLink). */
    void openFirstNewsLink();

    // ---- Maintenance ---------------------------------------------------------------------------

    /** Deletes the user kind folders of spaces, headphones, compensations, binaural profiles and
        news and empties those maps (factory items included; they return at the next start).
        Favourites, the default profile and the factory folders stay. */
    void deleteAllUserContent();

    /** Removes the installed user items that the content service no longer offers: the folder
        (deleted, else moved to the trash), the record and a space's render data. Items in the
        factory folder stay, on disk and in the map.

        The list must hold every ID of one successful previews answer of the service. A failed
        request has no list: callers must not pass one for it. An empty list removes nothing,
        since it cannot be told apart from a failed request. */
    void removeSpacesNotListed (const std::vector<juce::int64>& offeredIds);
    void removeHeadphonesNotListed (const std::vector<juce::int64>& offeredIds);

    // ---- Render data cache -----------------------------------------------------------------------
    //
    // What the renderer's data loader asks for a choice of space, playback system and binaural
    // profile. Data exist once per internal rate, chosen by exact equality: each operation takes
    // the rate, so a load reads it once and uses it for every step (the forms without a rate
    // read the current one). Blocks come back as owning handles, so no reload or removal frees
    // bytes a load still reads; pre-rendered entries come back shared and are never changed
    // once made. Runs on the loader thread (the lookups also on others), never on the audio
    // thread. `renderDataLock` guards `renderData`, `prerenderedLock` the pre-rendered cache.

    /** Makes sure the playback system's render data file for the rate ("<BinFileBaseName>_44100.bin"
        at 44100, "_48000.bin" at any other rate, in the system's folder) is held and passes its
        checksum. A block held already is not read again; a failed read leaves the block empty,
        so the next call tries the disk again. Only regular files are read. */
    bool loadRenderDataFiles (juce::int64 spaceId, juce::int64 playbackSystemId);
    bool loadRenderDataFiles (juce::int64 spaceId, juce::int64 playbackSystemId, double rate);

    /** Both handles are set in every case (empty when missing); true only when both hold bytes.
        Profile 0, or the default profile's ID, stands for the default profile (when one was
        loaded). Nothing at rates other than 44100 and 48000. */
    bool getRenderBuffers (juce::int64 profileId, juce::int64 spaceId, juce::int64 playbackSystemId,
                           adsp::RenderDataHandle& renderData, adsp::RenderDataHandle& profileData);
    bool getRenderBuffers (juce::int64 profileId, juce::int64 spaceId, juce::int64 playbackSystemId,
                           adsp::RenderDataHandle& renderData, adsp::RenderDataHandle& profileData, double rate);

    /** The held render data block of the rate, the profile's block, the default profile's block;
        empty when missing. */
    adsp::RenderDataHandle getRenderDataBlock (juce::int64 spaceId, juce::int64 playbackSystemId, double rate);
    adsp::RenderDataHandle getBinauralProfileData (juce::int64 profileId, double rate) const;
    adsp::RenderDataHandle getDefaultBinauralProfileData (double rate) const;

    /** Pre-renders (profile, space, playback system) at the rate and caches the responses under
        (profile, playback system). An entry made from another space is replaced whole; one of
        the same space keeps its other rate. False, caching nothing, when the data are missing,
        an engine refuses them, the space is gone or `exitRequested` says so. */
    bool prepareRenderData (juce::int64 profileId, juce::int64 spaceId, juce::int64 playbackSystemId,
                            const adsp::SpatialAudioPrerender::ExitCheck& exitRequested);
    bool prepareRenderData (juce::int64 profileId, juce::int64 spaceId, juce::int64 playbackSystemId,
                            const adsp::SpatialAudioPrerender::ExitCheck& exitRequested, double rate);

    /** The cached responses of (profile, playback system), or null; `hasResponses` tells whether
        the entry holds responses for the rate (false at other rates). Callers compare the
        entry's `space.ID` with the space they want: playback-system IDs may repeat across
        spaces. */
    std::shared_ptr<const PrerenderedSpaceResponses> isRenderDataAvailable (juce::int64 profileId, juce::int64 playbackSystemId,
                                                                            bool& hasResponses) const;
    std::shared_ptr<const PrerenderedSpaceResponses> isRenderDataAvailable (juce::int64 profileId, juce::int64 playbackSystemId,
                                                                            bool& hasResponses, double rate) const;

private:
    /** Drops the render data kept for a space that left the library. The render-data cache
        fills it in; virtual so that a test can see it called. */
    virtual void dropRenderDataOfSpace (juce::int64 spaceId);

    /** Makes a newly read set the library's compensations; the old set is freed after the
        lock is released. */
    void publishCompensations (CompensationEntryMap& newSet);
    FavouritesMap& favouritesOf (eDCType kind);
    void markFavourites (eDCType kind, const FavouritesMap& favourites);
    void setFavourite (eDCType kind, juce::int64 id, bool on);

    template <typename Map>
    void removeNotListed (Map& map, juce::CriticalSection& mapLock, eDCType kind,
                          const std::vector<juce::int64>& offeredIds);

    std::shared_ptr<MRImagesContainer> images;
    BinauralProfileEntry defaultBinauralProfile;
    std::atomic<bool> loaded { false };
    std::atomic<bool> imagesLoaded { false };
    std::shared_ptr<CompensationsLoadThread> compensationsLoadThread;
    juce::CriticalSection loadLock, imagesLock, headphonesLock, spacesLock, renderDataLock;
    juce::CriticalSection compensationsLock, profilesLock, favouritesLock, newsLock;
    std::mutex favouritesFileMutex, restartMutex;
    SpaceMap spaces;
    HeadphonesMap headphones;
    CompensationEntryMap compensations;
    BinauralProfileMap binauralProfiles;
    FavouritesMap favouriteSpaces, favouriteHeadphones;
    std::shared_ptr<VeldhallDCParserDownloader> downloader;
    std::atomic<double> sampleRate { 44100.0 };
    std::vector<NewsDescription> news;

protected:
    /** Opens a render data file for reading (null when it does not open); virtual so that a
        test can count the files a load opens. */
    virtual std::unique_ptr<juce::InputStream> openRenderDataFile (const juce::File& file);

private:
    // ---- Render data cache ---------------------------------------------------------------------
    using RenderDataMap = std::map<juce::int64, std::map<juce::int64, RenderDataEntry>>;
    using PrerenderedMap = std::map<juce::int64, std::map<juce::int64, std::shared_ptr<const PrerenderedSpaceResponses>>>;

    /** After a space or a profile was loaded again: its data must not keep playing the version
        before. */
    void dropCachesOfReloadedSpace (juce::int64 spaceId);
    void dropPrerenderedOfReloadedProfile (juce::int64 profileId, bool isDefault);
    void clearRenderCaches();

    RenderDataMap renderData;
    PrerenderedMap prerenderedResponses;
    juce::CriticalSection prerenderedLock;
    std::mutex prerenderMutex; // one pre-rendering at a time: the engines are shared
    std::unique_ptr<adsp::SpatialAudioPrerender> prerenderer = std::make_unique<adsp::SpatialAudioPrerender>();

    JUCE_DECLARE_WEAK_REFERENCEABLE (VeldhallDCLoader)
    JUCE_DECLARE_NON_COPYABLE (VeldhallDCLoader)
};
