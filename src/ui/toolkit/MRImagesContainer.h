#pragma once

#include "ui/toolkit/AKImage.h"

#include <EmbeddedResources.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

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
    one insert and never while a file is decoded or a picture built, so getImage may run on any
    thread at any time. A load replaces a bitmap set whole; handles taken earlier keep the set
    they were given.
    A vector picture with text (ImageDecoder::hasText) is never built by a picture file's load:
    the framework lays its text out with the process-wide typefaces the editor draws with, whose
    glyph tables have no lock. The load checks its tree (within the item's budget) and keeps it
    as pending under its key; getImage on the message thread builds it the first time the name
    is asked for, outside both locks. loadBinaryResources builds its vector pictures at once: it
    is the editor's own load, made in the editor's constructor on the message thread.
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
        set at its scale. Names that are no pictures (the typeface, the decoders) are skipped.
        Returns the number of names the container answers to; 0 without built-in names. */
    int loadBinaryResources();

    /** What the pictures of one item may cost in all, in pixels as their headers claim them
        (an SVG picture: its embedded pictures, as often as it draws them). The factory's
        largest item, a room with two playback systems, takes some 4.5 million at both scales. */
    static constexpr juce::int64 itemPixelBudget = 16 * 1024 * 1024;

    /** Loads every picture file below the folder (recursively, without following symbolic
        links): one directly in the folder is keyed "<folder>_<name>", one deeper
        "<parent of its folder>_<its folder>_<name>". The folder's pictures together stay within
        itemPixelBudget: one past it is refused and logged, not decoded. A vector picture with
        text is left pending (see the thread contract). Returns the number of names the
        container answers to or holds pending (a set is only ever made with a bitmap in it). A
        missing folder loads nothing. */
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
        vector picture with text whose tree passes counts as entered, pending: the count of its
        drawing comes when the message thread builds it. Returns the number of names the
        container answers to or holds pending. */
    int loadItemPictures (const juce::File& folder, const juce::StringArray& names,
                          std::map<juce::String, juce::String>* whyNotLoaded = nullptr);

    /** Null when the name is unknown; a bitmap set wins over a drawable of the same name.
        Never reads a file; any thread. A name whose vector picture is pending is built here on
        the message thread (the framework's reader, then the count of its drawing), once: built,
        it stays; refused, it is logged as a load logs it and the name becomes unknown. On any
        other thread a pending name gives null. */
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
    /** Decodes the file within the allowance and enters it under the key (an SVG picture with
        text as pending); false, with the reason, when it was refused. */
    bool loadPicture (const juce::File& file, const juce::String& key, float scale, juce::int64& pixelAllowance,
                      juce::String* whyNot);
    juce::Image loadBitmapFile (const juce::File& file, juce::int64& pixelAllowance, juce::String* whyNot) const;
    bool loadSvgFile (const juce::File& file, const juce::String& key, juce::int64& pixelAllowance, juce::String* whyNot);

    /** A built-in bitmap, decoded straight from the table's bytes and shared through the
        process-wide juce::ImageCache, so a second editor does not decode it again. */
    juce::Image loadBinaryImage (const char* name) const;

    std::shared_ptr<juce::Drawable> findDrawable (const juce::String& name) const;

    /** Enters the bitmap into the name's set at its scale (replacing one of that scale) by
        putting a new set in place of the old one. */
    void putBitmap (const juce::String& name, float scale, const juce::Image& image);
    /** Enters the drawable unless the name has one, built or pending; true when entered. */
    bool putDrawable (const juce::String& name, std::unique_ptr<juce::Drawable> drawable);
    /** The same for a checked tree left to be built on the message thread. */
    bool putPendingDrawable (const juce::String& name, std::unique_ptr<juce::XmlElement> tree, const juce::String& source);
    /** The name's pending picture built on the calling (message) thread and entered, or null
        when it is refused; either way it is no longer pending. */
    std::shared_ptr<juce::Drawable> buildPendingDrawable (const juce::String& name) const;
    /** Drawables, pending ones included, plus bitmap sets. Sets are only ever made with a
        bitmap in them, so none is empty. */
    int countNames() const;

    /** A vector picture's checked tree, waiting to be built, and the file it came from. */
    struct PendingDrawable
    {
        std::shared_ptr<const juce::XmlElement> tree;
        juce::String source;
    };

    juce::StringArray extensions;
    juce::StringArray resourceSuffixes;
    std::map<juce::String, std::shared_ptr<const BitmapSet>> bitmapSets;
    /** Mutable: a lookup on the message thread moves a picture from pendingDrawables into
        drawables. A name is in at most one of the two. */
    mutable std::map<juce::String, std::shared_ptr<juce::Drawable>> drawables;
    mutable std::map<juce::String, PendingDrawable> pendingDrawables;
    std::vector<juce::String> builtInNames;
    ResourceLookup lookupResource = nullptr;
    /** Held by a load for its whole run. */
    juce::CriticalSection lock;
    /** Guards the maps; held for one lookup or one insert only. */
    mutable juce::CriticalSection mapsLock;

private:
    void makeResourceSuffixes();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MRImagesContainer)
};
