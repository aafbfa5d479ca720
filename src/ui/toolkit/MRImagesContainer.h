#pragma once

#include "ui/toolkit/AKImage.h"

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

    This is the form for picture files (content library and download installer): it knows no
    built-in names.

    Thread contract: loadImagesFromFolder holds the container's lock for its whole run, so loads
    from different threads never overlap. getImage takes no lock: the owner keeps readers apart
    from a running load. The file operations (prefixWithParentFolders, addScaleSuffix,
    writeBaseScaleImage, toUnderscoredName) never touch the maps and may run on any thread.
*/
class MRImagesContainer
{
public:
    /** The container for picture files. */
    MRImagesContainer();
    virtual ~MRImagesContainer();

    /** Loads every picture file below the folder (recursively, without following symbolic
        links): one directly in the folder is keyed "<folder>_<name>", one deeper
        "<parent of its folder>_<its folder>_<name>". Removes bitmap sets left empty and returns
        the number of names the container answers to. A missing folder loads nothing. */
    int loadImagesFromFolder (const juce::File& folder);

    /** Null when the name is unknown; a bitmap set wins over a drawable of the same name.
        Never loads anything. */
    std::shared_ptr<AKImage> getImage (const juce::String& name) const;

    /** The name preceded by the names of the file's last `count` parent folders, each followed
        by "_", the outermost first. Folder names are taken as they are. */
    static juce::String prefixWithParentFolders (const juce::File& file, const juce::String& name, juce::uint8 count);

    /** Renames the file within its folder to "<name without extension>@<scale text><extension>",
        replacing a file of that name; on success `file` names the moved file. */
    bool addScaleSuffix (juce::File& file, float scale) const;

    /** For a picture file whose name carries a scale marker: sets `baseFileName` to its name
        without the marker and, for a scale other than 1, writes beside it a copy scaled by
        1/scale under that name (replacing any file there). True once the name was found. */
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
    void loadImageFile (const juce::File& file, juce::uint8 parentFolderCount);
    juce::Image loadBitmapFile (const juce::File& file) const;
    bool loadSvgFile (const juce::File& file, juce::uint8 parentFolderCount);
    std::shared_ptr<juce::Drawable> findDrawable (const juce::String& name) const;
    int removeEmptySetsAndCount();

    juce::StringArray extensions;
    juce::StringArray resourceSuffixes;
    std::map<juce::String, std::map<float, juce::Image>> bitmapSets;
    std::map<juce::String, std::shared_ptr<juce::Drawable>> drawables;
    std::vector<juce::String> builtInNames;
    juce::CriticalSection lock;

private:
    void makeResourceSuffixes();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MRImagesContainer)
};
