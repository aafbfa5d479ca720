#pragma once

#include "ui/toolkit/AKImage.h"
#include "ui/toolkit/PictureReaderReply.h"

#include <EmbeddedResources.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

/**
    Pictures by name. A name stands for a vector picture or for one picture's bitmaps at several
    display scales; file names carry the scale as "@2x" before the extension, and inside the
    container every name has resource form (see toImageKeyName), so "TileImage@2x.jpg" and
    "TileImage.jpg" of one folder both land in the set "<folder>_TileImage_jpg".

    Two forms: the editor's, which knows the built-in resource names and loads them with
    loadBinaryResources, and the one for picture files (content library and download
    installer), which knows none.

    Thread contract: the content library's container is filled on other threads (status
    handler, downloads) while the message thread looks up and draws its pictures. A load
    (loadImagesFromFolder, loadItemPictures, loadBinaryResources) holds the container's load
    lock for its whole run, so loads never overlap. The maps have a lock of their own, held only for one lookup or
    one insert and never while a file is decoded or a picture read, so getImage may run on any
    thread at any time. A load replaces a bitmap set whole; handles taken earlier keep the set
    they were given.
    A vector picture from a file never meets the framework's SVG reader in this process: after
    the cheap check of its parts' sizes (SVGSizeCheck) the picture reader program draws it
    (SvgPictureReader), and its bitmaps at display scales 1 and 2 are entered under its name,
    as a bitmap picture's are. That read blocks for up to the reader's wall time; a container
    whose readsVectorPicturesInBackground is set (the content library's, whose pictures the
    editor loads from its constructor while the library's own loads may hold the load lock)
    makes no load wait for it: a picture the cache does not know yet (or whose kept reply failed
    its checks) is read on one of the process's reading threads, entered when read, and counted
    by picturesReadInBackground, which the editor polls; a load on the message thread therefore
    never starts a reader. A picture the cache knows is entered at once, from its kept reply
    read through the same checks as a fresh one. Other containers read in place, on the
    installer's threads, and give up when their owner's stop flag (stopReadsWhen) is set.
    loadBinaryResources builds its
    vector pictures (ours, compiled in) at once, in this process, and reads only the headers of
    its bitmaps, which decode when drawn: it is the editor's own load, made in the editor's
    constructor on the message thread.
    The file operations (prefixWithParentFolders, addScaleSuffix, writeBaseScaleImage,
    toUnderscoredName) never touch the maps and may run on any thread.
*/
class MRImagesContainer
{
public:
    using BitmapSet = AKImage::BitmapSet;
    /** A table lookup: the data of a named resource and its size, or null and 0. */
    using ResourceLookup = const char* (*) (const char* name, int& size);

    /** The built-in pictures: names in table order and the lookup that finds their bytes. The
        defaults are the plug-in's embedded table; tests hand in small tables of their own. */
    struct BuiltInResources
    {
        const char* const* names = EmbeddedResources::namedResourceList;
        int count = EmbeddedResources::namedResourceListSize;
        ResourceLookup lookup = &EmbeddedResources::getNamedResource;
    };

    /** The container for picture files. */
    MRImagesContainer();
    /** The editor's container: it knows every built-in name, in table order. */
    explicit MRImagesContainer (const BuiltInResources& resources);
    virtual ~MRImagesContainer();

    /** Loads every built-in name: vector pictures (names ending "_svg") first, the first one
        entered under a name staying; then every name that parses as a bitmap picture, into its
        set at its scale, from its header alone (loadBinaryImage): no bitmap is decoded here.
        Names that are no pictures (the typeface, the decoders) are skipped, and so are bitmaps
        whose header does not read. Returns the number of names the container answers to; 0
        without built-in names. */
    int loadBinaryResources();

    /** What the pictures of one item may cost in all, in pixels as their headers claim them
        (an SVG picture: its embedded pictures, as often as it draws them). The factory's
        largest item, a room with two playback systems, takes some 4.5 million at both scales. */
    static constexpr juce::int64 itemPixelBudget = 16 * 1024 * 1024;

    /** Loads every picture file below the folder (recursively, without following symbolic
        links): one directly in the folder is keyed "<folder>_<name>", one deeper
        "<parent of its folder>_<its folder>_<name>". The folder's pictures together stay within
        itemPixelBudget: one past it is refused and logged, not decoded. Returns the number of
        names the container answers to (a set is only ever made with a bitmap in it). A missing
        folder loads nothing. */
    int loadImagesFromFolder (const juce::File& folder);

    /** Loads an item's pictures: only the files, directly in the item's folder or in a folder
        inside it, whose keys (as loadImagesFromFolder keys them) are among `names`, every
        other file untouched. They are decoded in the order of `names` and, under one name, of
        ascending scale, while they stay within itemPixelBudget together; one past it is
        refused and logged, not decoded. Of several files under one key and scale, only the
        one whose path (below the item folder) sorts first is read. Deeper files are not
        looked at: their keys are made of folders inside the item, so no name of the item
        names them.

        whyNotLoaded, when given, receives for each name under which this load entered no
        picture the reason (the first refusal under that name, or that no file is named so). A
        vector picture left to a background read counts as entered. Returns the number of names
        the container answers to. */
    int loadItemPictures (const juce::File& folder, const juce::StringArray& names,
                          std::map<juce::String, juce::String>* whyNotLoaded = nullptr);

    /** Null when the name is unknown (or its picture is still being read); a bitmap set wins
        over a drawable of the same name. Never reads a file; any thread. */
    std::shared_ptr<AKImage> getImage (const juce::String& name) const;

    /** The name preceded by the names of the file's last `count` parent folders, each followed
        by "_", the outermost first. Folder names are taken as they are. */
    static juce::String prefixWithParentFolders (const juce::File& file, const juce::String& name, juce::uint8 count);

    /** Renames the file within its folder to "<name without extension>@<scale text><extension>",
        replacing a file of that name; on success `file` names the moved file. */
    bool addScaleSuffix (juce::File& file, float scale) const;

    /** For a picture file whose name carries a scale marker: sets `baseFileName` to its name
        without the marker and, for a scale other than 1, writes beside it a copy scaled by
        1/scale under that name (replacing any file there). True once the name was found. A
        picture of more than itemPixelBudget pixels, which no item shows, is refused from its
        header and gets no copy. */
    bool writeBaseScaleImage (const juce::File& file, juce::String& baseFileName) const;

    /** Every "." and then every " " replaced by "_", in place. */
    static void toUnderscoredName (juce::String& name);

    /** True: bitmaps read from files bypass the process-wide juce::ImageCache. Set it right
        after construction, before any load. */
    bool bypassImageCache = false;

    /** True: the bitmaps this container enters from files decode their pixels when a view
        first draws them (DeferredImagePixelData), within the process's DecodedPixelBudget; a
        load reads a picture's bytes and header and weighs it against its item's allowance as
        always, and refuses what it refused before, but a body that does not decode is then
        drawn empty and logged, not refused. Set it right after construction, before any load. */
    bool decodesWhenDrawn = false;

    /** True: a vector picture that a load meets, and that the picture cache does not know
        yet, is read on one of the process's reading threads (see the thread contract). Set it
        right after construction, before any load. */
    bool readsVectorPicturesInBackground = false;

    /** The owner's stop flag, when it has one: a vector picture that a load reads in place (not
        in the background) is given up, its reader killed, once it becomes true, so that an
        owner that goes while a load runs (an installation in progress) does not wait for the
        reader's wall time. Set it right after construction, before any load. */
    const std::atomic<bool>* stopReadsWhen = nullptr;

    /** How many vector pictures a background read has entered so far; any thread. */
    int picturesReadInBackground() const noexcept { return backgroundReadsEntered.load(); }

    /** Waits until no background read is queued or running, at most the time given; true when
        none is left (tests, and a caller that must see every picture). Any thread; on the
        message thread only with 0, which just looks. */
    bool waitForBackgroundReads (int milliseconds) const;

    /** Decodes, on the process's thread for it, the bitmap of the named picture that a
        view drawing at this display scale would draw (see AKImage::getBitmapForScale), unless
        it is decoded already: a view about to show it then draws it without waiting for its
        decode. Nothing for an unknown name or a picture decoded at once. Any thread. */
    void prepareForDrawing (const juce::String& name, float scale);

protected:
    /** The scale marker of a scale ("2x" for 2; empty for 1 and for scales it does not know). */
    static juce::String scaleSuffixText (float scale);
    /** The key of an image file found parentFolderCount levels below a loaded folder. */
    static juce::String keyForFile (const juce::File& file, const juce::String& name, juce::uint8 parentFolderCount);

    /** Whether the name in resource form ends in one of the resource suffixes; hands it back. */
    bool getImageSuffix (const juce::String& name, juce::String* suffix) const;

    /** Splits a name in resource form into its base name and scale; false when it has no image
        suffix or carries an "x" before the suffix that is no known marker. */
    bool parseImageName (const juce::String& name, juce::String& baseName, float& scale) const;

    bool isImageFile (const juce::File& file) const;
    /** The key and scale under which a picture file found parentFolderCount levels below a
        loaded folder is entered (an SVG picture at scale 1); false for a file that is no
        picture or whose name does not parse. Reads nothing. */
    bool pictureKeyOf (const juce::File& file, juce::uint8 parentFolderCount, juce::String& key, float& scale) const;
    /** Decodes the file within the allowance and enters it under the key (an SVG picture
        through the picture reader); false, with the reason, when it was refused. */
    bool loadPicture (const juce::File& file, const juce::String& key, float scale, juce::int64& pixelAllowance,
                      juce::String* whyNot);
    juce::Image loadBitmapFile (const juce::File& file, juce::int64& pixelAllowance, juce::String* whyNot) const;
    bool loadSvgFile (const juce::File& file, const juce::String& key, juce::int64& pixelAllowance, juce::String* whyNot);

    /** A built-in bitmap over the table's bytes (not copied), decoded when a view first draws
        it (DeferredImagePixelData, within the process's DecodedPixelBudget, at the scale that
        view draws) and shared through the process-wide juce::ImageCache: a second editor gets
        the same images, and decodes nothing the first still holds. */
    juce::Image loadBinaryImage (const char* name) const;

    std::shared_ptr<juce::Drawable> findDrawable (const juce::String& name) const;

    /** Enters the bitmap into the name's set at its scale (replacing one of that scale) by
        putting a new set in place of the old one. */
    void putBitmap (const juce::String& name, float scale, const juce::Image& image);
    /** Enters the drawable unless the name has one; true when entered. */
    bool putDrawable (const juce::String& name, std::unique_ptr<juce::Drawable> drawable);
    /** Drawables plus bitmap sets. Sets are only ever made with a bitmap in them, so none is
        empty. */
    int countNames() const;

    juce::StringArray extensions;
    juce::StringArray resourceSuffixes;
    std::map<juce::String, std::shared_ptr<const BitmapSet>> bitmapSets;
    std::map<juce::String, std::shared_ptr<juce::Drawable>> drawables;
    std::vector<juce::String> builtInNames;
    ResourceLookup lookupResource = nullptr;
    /** Held by a load for its whole run. */
    juce::CriticalSection lock;
    /** Guards the maps; held for one lookup or one insert only. */
    mutable juce::CriticalSection mapsLock;

private:
    void makeResourceSuffixes();
    /** The log line for the embedded pictures the reader took out of a picture, if any. */
    static void logRemovals (const PictureReaderReply::Removals& removals, const juce::String& source);
    /** Queues a vector picture's bytes for a reading thread, which enters its bitmaps. */
    void readInBackground (juce::MemoryBlock bytes, const juce::String& key, const juce::String& source, juce::int64 pixelAllowance);
    /** A reading thread's work: the read, then the bitmaps entered under the key. */
    void readAndEnter (const juce::MemoryBlock& bytes, const juce::String& key, const juce::String& source,
                       juce::int64 pixelAllowance);

    /** The process's reading threads, taken at the first background read; this container's
        jobs end early once `closing` is set. */
    std::shared_ptr<juce::ThreadPool> readers;
    /** The process's thread for the decodes prepareForDrawing asks for; set under mapsLock,
        read without it only once no other thread can reach this container (its end). */
    std::shared_ptr<juce::ThreadPool> preparers;
    std::atomic<bool> closing { false };
    std::atomic<int> backgroundReadsPending { 0 };
    std::atomic<int> backgroundReadsEntered { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MRImagesContainer)
};
