/*
 * Collects PNG, JPEG and SVG pictures from folders, item folders and a built-in resource table
 * into two maps: sets of bitmaps keyed by scale, and drawables. Loading entry points hold lock for
 * their whole run, and every map access holds mapsLock. putBitmap swaps in a fresh copy of a set
 * instead of editing it, so a set already handed out by getImage never changes under its reader.
 * Vector pictures that need a reader process may be read on a process-wide pool, counted in
 * backgroundReadsPending, and a single shared thread opens deferred bitmaps ahead of drawing. The
 * destructor raises closing and removes this container's jobs from both pools before the maps are
 * destroyed.
 */
#include "ui/toolkit/MRImagesContainer.h"

#include "platform/RegularFileInputStream.h"
#include "processor/foundation/GuardedXMLReader.h"
#include "processor/foundation/LogList.h"
#include "ui/toolkit/DeferredImagePixelData.h"
#include "ui/toolkit/ImageDecoder.h"
#include "ui/toolkit/ImageNames.h"
#include "ui/toolkit/SVGSizeCheck.h"
#include "ui/toolkit/SvgPictureReader.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>

namespace
{
// Markers in the order they are tried; the text before "x" is the scale.
constexpr const char* scaleMarkers[] = { "1x", "1.5x", "2x", "2.5x", "3x", "3.5x", "4x" };

/** A pool of threads for the whole process, shared by the containers of every instance: made
    by the first container that asks, ended with the last that holds it. */
struct ProcessThreads
{
    // Returns the pool while any holder still keeps it; otherwise it makes a new one with count
    // threads. While a pool lives, the count a later caller passes is ignored.
    std::shared_ptr<juce::ThreadPool> get (int count)
    {
        const std::lock_guard<std::mutex> hold (lock);
        auto threads = shared.lock();
        if (threads == nullptr)
        {
            threads = std::make_shared<juce::ThreadPool> (count);
            shared = threads;
        }
        return threads;
    }

    // Makes the check-and-make one step, so two first callers cannot each build a pool.
    std::mutex lock;
    // Weak, so this static never keeps the pool alive by itself; the pool ends when the last
    // container drops its shared pointer.
    std::weak_ptr<juce::ThreadPool> shared;
};

/** The threads that read vector pictures in the background: as many as readers may run at
    once, so that two instances opening their editors together start no more readers than one. */
std::shared_ptr<juce::ThreadPool> sharedReadingThreads()
{
    // A separate static from the preparing one, so reads and preparations never queue behind each
    // other.
    static ProcessThreads readingThreads;
    return readingThreads.get (SvgPictureReader::maximumReadersAtOnce());
}

/** The thread that decodes pictures ahead of their drawing (prepareForDrawing): apart from the
    reading threads, whose reads may take seconds. */
std::shared_ptr<juce::ThreadPool> sharedPreparingThread()
{
    // One thread, so preparations run one after another.
    static ProcessThreads preparingThread;
    return preparingThread.get (1);
}

/** A background read, and the container it reads for: the container's end removes its own jobs
    and no other's. */
class BackgroundRead final : public juce::ThreadPoolJob
{
public:
    BackgroundRead (const MRImagesContainer* ownerToUse, std::function<void()> readToRun)
        : juce::ThreadPoolJob ("vector picture"), owner (ownerToUse), read (std::move (readToRun))
    {
    }

    // Runs the stored work once and ends; the job is never rescheduled.
    JobStatus runJob() override
    {
        read();
        return jobHasFinished;
    }

    // Used only as an address to compare in JobsOf; it is never dereferenced here.
    const MRImagesContainer* const owner;

private:
    const std::function<void()> read;
};

struct JobsOf final : juce::ThreadPool::JobSelector
{
    explicit JobsOf (const MRImagesContainer* ownerToMatch) : owner (ownerToMatch) {}
    // Jobs of any other class are never selected, so removal through this selector leaves them
    // queued.
    bool isJobSuitable (juce::ThreadPoolJob* job) override
    {
        const auto* read = dynamic_cast<BackgroundRead*> (job);
        return read != nullptr && read->owner == owner;
    }
    const MRImagesContainer* const owner;
};
}

MRImagesContainer::MRImagesContainer()
{
    // makeResourceSuffixes derives from this list, so it must be set first.
    extensions = { ".png", ".svg", ".jpg", ".jpeg" };
    // Gives "_png", "_svg", "_jpg" and "_jpeg", the forms that getImageSuffix compares against.
    makeResourceSuffixes();
}

MRImagesContainer::MRImagesContainer (const BuiltInResources& resources)
    : MRImagesContainer()
{
    for (int i = 0; i < resources.count; ++i)
        builtInNames.emplace_back (resources.names[i]);
    // Stays null for the default constructor, which makes loadBinaryResources and loadBinaryImage
    // return nothing.
    lookupResource = resources.lookup;
}

MRImagesContainer::~MRImagesContainer()
{
    // A running reader is killed, a queued one never starts; this container's jobs end before
    // the maps go, and other containers' go on.
    closing = true;
    // Each pointer is null when this container never used that pool.
    for (const auto& threads : { readers, preparers })
        if (threads != nullptr)
        {
            JobsOf own (this);
            // Running jobs are interrupted, and a timeout of -1 waits for them without limit, so
            // no job outlives the maps it writes to.
            threads->removeAllJobs (true, -1, &own);
        }
}

void MRImagesContainer::makeResourceSuffixes()
{
    // Cleared first, so calling it again does not add duplicate suffixes.
    resourceSuffixes.clear();
    for (const auto& extension : extensions)
        resourceSuffixes.add (toImageKeyName (extension));
}

// Lists every file at any depth. Files directly in the folder get one parent folder name in their
// key, and every deeper file gets its two nearest parent folder names. Returns the number of names
// now in both maps, not the number loaded by this call.
int MRImagesContainer::loadImagesFromFolder (const juce::File& folder)
{
    const juce::ScopedLock scopedLock (lock);

    // The empty-path test comes before isDirectory, so a default File is never treated as a
    // folder.
    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
    {
        // One budget for the whole folder: each picture that is loaded takes its pixels from it,
        // so later files can be refused.
        auto allowance = itemPixelBudget;
        const auto files = folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
        for (const auto& file : files)
        {
            juce::String key;
            float scale = 1.0f;
            if (pictureKeyOf (file, file.getParentDirectory() == folder ? 1 : 2, key, scale))
                loadPicture (file, key, scale, allowance, nullptr);
        }
    }

    return countNames();
}

int MRImagesContainer::loadItemPictures (const juce::File& folder, const juce::StringArray& names,
                                         std::map<juce::String, juce::String>* whyNotLoaded)
{
    const juce::ScopedLock scopedLock (lock);

    struct Candidate
    {
        int rank;
        float scale;
        juce::String path;
        juce::File file;
        juce::String key;
    };
    std::vector<Candidate> candidates;
    const auto consider = [this, &names, &folder, &candidates] (const juce::File& file, juce::uint8 depth) {
        juce::String key;
        float scale = 1.0f;
        if (! pictureKeyOf (file, depth, key, scale))
            return;
        if (const int rank = names.indexOf (key); rank >= 0)
            candidates.push_back ({ rank, scale, file.getRelativePathFrom (folder), file, key });
    };

    // Symbolic-linked subfolders are skipped, and links are not followed in either listing.
    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
    {
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            consider (file, 1);
        for (const auto& inner : folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
            if (! inner.isSymbolicLink())
                for (const auto& file : inner.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
                    consider (file, 2);
    }

    // A fixed order, not the listing's: what the budget leaves out must be the same wherever
    // the item lies (the installer reads an item back before it is copied into the library).
    std::sort (candidates.begin(), candidates.end(), [] (const Candidate& a, const Candidate& b) {
        // Lower rank first, so the earlier names in names draw on the budget first.
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.scale != b.scale)
            return a.scale < b.scale;
        // Relative path decides between files of one key and scale, so the first in path order is
        // the one that is read.
        return a.path < b.path;
    });

    auto allowance = itemPixelBudget;
    std::set<juce::String> entered;
    std::map<juce::String, juce::String> refusals;
    const Candidate* previous = nullptr;
    for (const auto& candidate : candidates)
    {
        // Only one file of a key and scale could stay in the set; the others are never read.
        const bool sameSlot = previous != nullptr && previous->rank == candidate.rank && previous->scale == candidate.scale;
        previous = &candidate;
        if (sameSlot)
            continue;

        juce::String why;
        // The shared allowance is passed by reference, so each success shrinks what later
        // candidates may use.
        if (loadPicture (candidate.file, candidate.key, candidate.scale, allowance, &why))
            entered.insert (candidate.key);
        else
            refusals.emplace (candidate.key, why);
    }

    // A key that loaded at any scale counts as entered, even if other scales of it were refused.
    if (whyNotLoaded != nullptr)
        for (const auto& name : names)
            if (entered.count (name) == 0)
            {
                const auto refusal = refusals.find (name);
                whyNotLoaded->emplace (name, refusal != refusals.end() ? refusal->second : juce::String ("no PNG, JPEG or SVG picture is named so"));
            }

    return countNames();
}

// Runs in two passes: resources named "..._svg" are entered as drawables at once, and the other
// names are set aside and entered afterwards as bitmaps. Names that do not parse as image names
// are skipped. Returns the total name count of both maps.
int MRImagesContainer::loadBinaryResources()
{
    const juce::ScopedLock scopedLock (lock);

    if (builtInNames.empty() || lookupResource == nullptr)
        return 0;

    std::vector<const juce::String*> bitmapNames;
    for (const auto& name : builtInNames)
    {
        if (! name.endsWith ("_svg"))
        {
            // Points into builtInNames, which is not changed during this call.
            bitmapNames.push_back (&name);
            continue;
        }
        int size = 0;
        const char* data = lookupResource (name.toRawUTF8(), size);
        // Empty resources are skipped; putDrawable ignores a null drawable and never replaces a
        // name already present.
        if (data != nullptr && size >= 1)
            putDrawable (name, ImageDecoder::createDrawable (data, (size_t) size));
    }

    for (const auto* name : bitmapNames)
    {
        juce::String baseName;
        float scale = 1.0f;
        if (! parseImageName (*name, baseName, scale))
            continue;
        const auto image = loadBinaryImage (name->toRawUTF8());
        if (image.isValid())
            putBitmap (baseName, scale, image);
    }

    return countNames();
}

// Decodes a built-in resource by name through the process-wide image cache. Returns an invalid
// image when the name is null, no lookup is set, the resource is missing or shorter than five
// bytes, or decoding fails.
juce::Image MRImagesContainer::loadBinaryImage (const char* name) const
{
    if (name == nullptr || lookupResource == nullptr)
        return {};

    // The key depends only on the resource name, so every container asking for the same name gets
    // the cached image.
    const auto cacheKey = (juce::String (name) + "@juce_BinaryData").hashCode64();
    auto cached = juce::ImageCache::getFromHashCode (cacheKey);
    if (cached.isValid())
        return cached;

    int size = 0;
    const char* data = lookupResource (name, size);
    // Resources below five bytes are refused before any decoder sees them.
    if (data == nullptr || size < 5)
        return {};

    // Decoded straight from the table's constant bytes, which are not copied.
    auto image = ImageDecoder::decode (data, (size_t) size);
    if (image.isValid())
        juce::ImageCache::addImageToCache (image, cacheKey);
    return image;
}

// Copy-on-write: the old set is copied, the new scale is written into the copy, and the copy
// replaces the slot. Holders of the old set keep it unchanged. An image at a scale already present
// replaces it, so the last put wins.
void MRImagesContainer::putBitmap (const juce::String& name, float scale, const juce::Image& image)
{
    const juce::ScopedLock scopedLock (mapsLock);
    auto& slot = bitmapSets[name];
    auto replaced = slot != nullptr ? std::make_shared<BitmapSet> (*slot) : std::make_shared<BitmapSet>();
    (*replaced)[scale] = image;
    slot = std::move (replaced);
}

// Returns false for a null drawable and for a name that is already present. In the second case the
// new drawable is dropped with its owner.
bool MRImagesContainer::putDrawable (const juce::String& name, std::unique_ptr<juce::Drawable> drawable)
{
    if (drawable == nullptr)
        return false;
    const juce::ScopedLock scopedLock (mapsLock);
    // The first picture entered under a name stays.
    return drawables.emplace (name, std::shared_ptr<juce::Drawable> (std::move (drawable))).second;
}

// A name present in both maps is counted twice.
int MRImagesContainer::countNames() const
{
    const juce::ScopedLock scopedLock (mapsLock);
    return int (drawables.size() + bitmapSets.size());
}

// Bitmaps win over a drawable of the same name. The set pointer is copied under the lock, and the
// AKImage is built after the lock is released.
std::shared_ptr<AKImage> MRImagesContainer::getImage (const juce::String& name) const
{
    std::shared_ptr<const BitmapSet> set;
    {
        const juce::ScopedLock scopedLock (mapsLock);
        if (auto it = bitmapSets.find (name); it != bitmapSets.end())
            set = it->second;
    }
    if (set != nullptr)
        return std::make_shared<AKImage> (std::move (set));
    if (auto drawable = findDrawable (name))
        return std::make_shared<AKImage> (std::move (drawable));
    return nullptr;
}

std::shared_ptr<juce::Drawable> MRImagesContainer::findDrawable (const juce::String& name) const
{
    const juce::ScopedLock scopedLock (mapsLock);
    if (auto it = drawables.find (name); it != drawables.end())
        return it->second;
    return nullptr;
}

// Puts the names of count ancestor folders before name, nearest folder last. For
// ".../Pack/Sub/Tile_png" with count 2, the first pass gives "Sub_" and the second gives
// "Pack_Sub_", so the result is "Pack_Sub_Tile_png".
juce::String MRImagesContainer::prefixWithParentFolders (const juce::File& file, const juce::String& name, juce::uint8 count)
{
    // Path components come from the platform's own separator, so the keys match the folder
    // names that the content records are prefixed with.
    juce::String prefix;
    auto current = file;
    for (int i = 0; i < count; ++i)
    {
        current = current.getParentDirectory();
        prefix = current.getFileName() + "_" + prefix;
    }
    return prefix + name;
}

juce::String MRImagesContainer::keyForFile (const juce::File& file, const juce::String& name, juce::uint8 parentFolderCount)
{
    // With no folders the name comes back as it is, and is not underscored again.
    if (parentFolderCount == 0)
        return name;

    // The content records underscore their whole image key, folder names included; a
    // playback-system folder named "Front Left" must give the same key on both sides, or its
    // picture is never found.
    auto key = prefixWithParentFolders (file, name, parentFolderCount);
    toUnderscoredName (key);
    return key;
}

// Maps a scale onto its file-name marker within plus or minus 0.01. For example, 2.0 gives "2x"
// and 1.0 gives an empty text, as does any scale outside every band, such as 1.25.
juce::String MRImagesContainer::scaleSuffixText (float scale)
{
    struct Band
    {
        float low, high;
        const char* text;
    };
    static constexpr Band bands[] = {
        { 0.49f, 0.51f, "0.5x" },
        { 0.99f, 1.01f, "" },
        { 1.49f, 1.51f, "1.5x" },
        { 1.99f, 2.01f, "2x" },
        { 2.49f, 2.51f, "2.5x" },
        { 2.99f, 3.01f, "3x" },
        { 3.49f, 3.51f, "3.5x" },
        { 3.99f, 4.01f, "4x" },
    };
    // Bands are checked in order, and the first one that contains scale wins.
    for (const auto& band : bands)
        if (scale >= band.low && scale <= band.high)
            return band.text;
    return {};
}

bool MRImagesContainer::getImageSuffix (const juce::String& name, juce::String* suffix) const
{
    // The candidate starts at the last underscore and includes it, so "Tile2x_png" yields "_png".
    const int underscore = name.lastIndexOfChar ('_');
    if (underscore < 0)
        return false;
    const auto candidate = name.substring (underscore);
    // The whole tail must equal a suffix, so "Tile_png2" fails.
    if (! resourceSuffixes.contains (candidate)) // StringArray::contains is case-sensitive
        return false;
    if (suffix != nullptr)
        *suffix = candidate;
    return true;
}

// Splits a key-form name into its base name and scale. For example, "Tile2x_png" has suffix
// "_png"; the first marker that matches is "2x" at index 4, which gives base "Tile_png" and scale
// 2.
bool MRImagesContainer::parseImageName (const juce::String& name, juce::String& baseName, float& scale) const
{
    juce::String suffix;
    if (! getImageSuffix (name, &suffix))
        return false;

    // Without an "x" just before the suffix there is no marker, so the whole name is the base at
    // scale 1, as for "Tile_png".
    if (! name.contains ("x" + suffix))
    {
        baseName = name;
        scale = 1.0f;
        return true;
    }

    for (const char* marker : scaleMarkers)
    {
        const int at = name.lastIndexOf (juce::String (marker) + suffix);
        // An index of at least 1 means some stem must come before the marker, so a bare "2x_png"
        // matches nothing and is refused.
        if (at >= 1)
        {
            baseName = name.substring (0, at) + suffix;
            // Drops the trailing "x" and reads the number, so "2x" gives 2.
            scale = juce::String (marker).dropLastCharacters (1).getFloatValue();
            return true;
        }
    }
    // An "x" right before the suffix that is no marker (a stem ending in "x", such as
    // "Box.png"): the name is not an image name.
    return false;
}

bool MRImagesContainer::isImageFile (const juce::File& file) const
{
    // A file must exist as a regular file and carry one of the extensions.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return false;
    for (const auto& extension : extensions)
        if (file.hasFileExtension (extension))
            return true;
    return false;
}

bool MRImagesContainer::pictureKeyOf (const juce::File& file, juce::uint8 parentFolderCount, juce::String& key, float& scale) const
{
    if (! isImageFile (file))
        return false;

    if (file.hasFileExtension (".svg"))
    {
        key = keyForFile (file, toBinaryResourceName (file.getFileName()), parentFolderCount);
        scale = 1.0f;
        return true;
    }

    juce::String baseName;
    if (! parseImageName (toBinaryResourceName (file.getFileName()), baseName, scale))
        return false;
    key = keyForFile (file, baseName, parentFolderCount);
    return true;
}

// Returns true for an SVG that was only queued for a background read, before anything is entered
// under key.
bool MRImagesContainer::loadPicture (const juce::File& file, const juce::String& key, float scale, juce::int64& pixelAllowance,
                                     juce::String* whyNot)
{
    if (file.hasFileExtension (".svg"))
        return loadSvgFile (file, key, pixelAllowance, whyNot);

    const auto image = loadBitmapFile (file, pixelAllowance, whyNot);
    if (! image.isValid())
        return false;
    putBitmap (key, scale, image);
    return true;
}

// Returns an invalid image when the cached or decoded picture does not fit pixelAllowance, and
// puts the reason in whyNot when it is given. When bypassImageCache is set, the cache is neither
// read nor written.
juce::Image MRImagesContainer::loadBitmapFile (const juce::File& file, juce::int64& pixelAllowance, juce::String* whyNot) const
{
    juce::int64 cacheKey = 0;
    if (! bypassImageCache)
    {
        // The key holds only the parent folder's name and the file name, so files with the same
        // name in folders with the same name elsewhere share one cached image.
        cacheKey = (file.getParentDirectory().getFileName() + "_" + file.getFileName() + "@juce_LoadedFromFile").hashCode64();
        auto cached = juce::ImageCache::getFromHashCode (cacheKey);
        if (cached.isValid())
        {
            // Shared, not decoded again, but held for this item all the same.
            const auto pixels = (juce::int64) cached.getWidth() * cached.getHeight();
            if (pixels > pixelAllowance)
            {
                const auto why = juce::String (cached.getWidth()) + " x " + juce::String (cached.getHeight()) + " pixels, more than the "
                                 + juce::String (juce::jmax<juce::int64> (0, pixelAllowance)) + " its item's pictures may still take";
                addLogMessage ("Picture not decoded: " + file.getFullPathName() + ": " + why);
                if (whyNot != nullptr)
                    *whyNot = why;
                return {};
            }
            // Charged like a fresh decode, so the budget stays the same whether or not the cache
            // held the picture.
            pixelAllowance -= pixels;
            return cached;
        }
    }

    auto image = ImageDecoder::loadFrom (file, &pixelAllowance, whyNot, decodesWhenDrawn);
    if (image.isValid() && ! bypassImageCache)
        juce::ImageCache::addImageToCache (image, cacheKey);
    return image;
}

// Steps, in order: read the whole regular file up to the picture byte limit; parse it as guarded
// XML; require an "svg" root; check its sizes; then ask the reader. The reader may answer at once,
// refuse, or need a reader process. That process runs either in the background or here, polling
// stopReadsWhen.
bool MRImagesContainer::loadSvgFile (const juce::File& file, const juce::String& key, juce::int64& pixelAllowance, juce::String* whyNot)
{
    // Logs the full line, gives the caller only the short reason, and yields false for the caller
    // to return.
    const auto refused = [whyNot] (const juce::String& line, const juce::String& reason) {
        addLogMessage (line);
        if (whyNot != nullptr)
            *whyNot = reason;
        return false;
    };

    // Pictures come with downloaded items. The file must be a regular one; the sizes of its
    // parts are checked here, cheaply, before a reader process is started for it.
    juce::MemoryBlock bytes;
    if (const auto read = RegularFileInputStream::readWhole (file, (juce::int64) GuardedXMLReader::picture.maximumBytes, bytes);
        read != RegularFileInputStream::Outcome::ok)
    {
        const bool notRegular = read == RegularFileInputStream::Outcome::notRegular;
        return refused ((notRegular ? "Not a regular file, not read: " : "Vector picture not read: ") + file.getFullPathName(),
                        notRegular ? "not a regular file" : "the file does not read or is too large");
    }

    juce::String error;
    {
        const auto tree = GuardedXMLReader::parse (static_cast<const char*> (bytes.getData()), bytes.getSize(), GuardedXMLReader::picture, &error);
        if (tree != nullptr && ! tree->hasTagName ("svg"))
            error = "its root element is not \"svg\"";
        else if (tree != nullptr)
            error = SVGSizeCheck::check (*tree);
        // When parse fails, error holds the parser's own words.
        if (tree == nullptr || error.isNotEmpty())
            return refused ("Could not read picture " + file.getFullPathName() + ": " + error, error);
    }

    AKImage::BitmapSet bitmaps;
    PictureReaderReply::Removals removals;
    const auto source = file.getFullPathName();
    // Points to the local source, which outlives both reader calls below.
    const auto* drawnLaterAs = decodesWhenDrawn ? &source : nullptr;
    switch (SvgPictureReader::lookUp (bytes, pixelAllowance, bitmaps, &error, &removals, drawnLaterAs))
    {
        case SvgPictureReader::Kept::pictures:
            // lookUp has already filled bitmaps, so no reader process is started.
            break;
        case SvgPictureReader::Kept::refusal:
            return refused ("Could not read picture " + file.getFullPathName() + ": " + error, error);
        case SvgPictureReader::Kept::nothing:
            // Read by a process: the editor's loads (on the message thread) never wait for one.
            if (readsVectorPicturesInBackground)
            {
                // The bytes move into the job, and the job gets its own copy of pixelAllowance, so
                // the caller's allowance stays as it is.
                readInBackground (std::move (bytes), key, file.getFullPathName(), pixelAllowance);
                return true;
            }
            bitmaps = SvgPictureReader::read (bytes, pixelAllowance, &error, stopReadsWhen, &removals, drawnLaterAs);
            if (bitmaps.empty())
                return refused ("Could not read picture " + file.getFullPathName() + ": " + error, error);
            break;
    }
    // Reached with bitmaps non-empty from either branch. Each scale is entered under key,
    // replacing any image already at that scale.
    logRemovals (removals, file.getFullPathName());
    for (const auto& [scale, image] : bitmaps)
        putBitmap (key, scale, image);
    return true;
}

void MRImagesContainer::logRemovals (const PictureReaderReply::Removals& removals, const juce::String& source)
{
    // Nothing is logged when no embedded picture was removed.
    if (removals.count > 0)
        addLogMessage ("Removed " + juce::String (removals.count) + " embedded picture(s) from " + source + " (first: " + removals.first + ")");
}

void MRImagesContainer::readInBackground (juce::MemoryBlock bytes, const juce::String& key, const juce::String& source,
                                          juce::int64 pixelAllowance)
{
    // Fetched once and kept, so this container holds the shared pool alive until it is destroyed.
    if (readers == nullptr)
        readers = sharedReadingThreads();
    // Counted before the job is queued, so waitForBackgroundReads cannot see zero between queueing
    // and the start of the job.
    ++backgroundReadsPending;
    // The pool deletes the job once it has finished. The counter drops only after readAndEnter
    // returns, whether or not it entered anything.
    readers->addJob (new BackgroundRead (this,
                                         [this, bytes = std::move (bytes), key, source, pixelAllowance]() mutable {
                                             readAndEnter (bytes, key, source, pixelAllowance);
                                             --backgroundReadsPending;
                                         }),
                     true);
}

// Runs on a reading thread: reads the vector picture, stopping when closing rises, and enters each
// scale under key. The closing tests before and after the read keep a container that is being
// destroyed from being written to. backgroundReadsEntered counts only successful reads.
void MRImagesContainer::readAndEnter (const juce::MemoryBlock& bytes, const juce::String& key, const juce::String& source,
                                      juce::int64 pixelAllowance)
{
    if (closing)
        return;
    juce::String why;
    PictureReaderReply::Removals removals;
    const auto bitmaps = SvgPictureReader::read (bytes, pixelAllowance, &why, &closing, &removals, decodesWhenDrawn ? &source : nullptr);
    if (closing)
        return;
    if (bitmaps.empty())
    {
        addLogMessage ("Could not read picture " + source + ": " + why);
        return;
    }
    logRemovals (removals, source);
    for (const auto& [scale, image] : bitmaps)
        putBitmap (key, scale, image);
    ++backgroundReadsEntered;
}

// Queues a job that opens, for reading, the pixels of the bitmap that name would draw at scale. It
// returns without queueing when the name has no bitmap set, the scale gives no valid bitmap, or
// that bitmap is already decoded.
void MRImagesContainer::prepareForDrawing (const juce::String& name, float scale)
{
    std::shared_ptr<const BitmapSet> set;
    std::shared_ptr<juce::ThreadPool> threads;
    {
        const juce::ScopedLock scopedLock (mapsLock);
        if (auto it = bitmapSets.find (name); it != bitmapSets.end())
            set = it->second;
        if (set == nullptr)
            return;
        // Fetched under mapsLock, so two threads calling this at once share one pointer.
        if (preparers == nullptr)
            preparers = sharedPreparingThread();
        threads = preparers;
    }
    // Picked outside the lock from the set copied above, which never changes.
    const auto bitmap = AKImage::getBitmapForScale (*set, scale);
    if (! bitmap.isValid() || DeferredImagePixelData::isDecoded (bitmap))
        return;
    // Only the latest wish waits: a pointer swept across many tiles leaves one decode queued.
    JobsOf own (this);
    // No interruption and no wait: only queued jobs of this container are dropped, and one that is
    // already decoding goes on.
    threads->removeAllJobs (false, 0, &own);
    // The job holds the image, so its pixels stay as long as it runs.
    threads->addJob (new BackgroundRead (this,
                                         [bitmap] {
                                             const juce::Image::BitmapData pixels (bitmap, juce::Image::BitmapData::readOnly);
                                         }),
                     true);
}

bool MRImagesContainer::waitForBackgroundReads (int milliseconds) const
{
    // A negative wait counts as zero, so the counter is checked once before giving up.
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);
    for (;;)
    {
        // Polled every 5 ms; it returns true only once every read that was queued has finished.
        if (backgroundReadsPending.load() == 0)
            return true;
        if (juce::Time::getMillisecondCounter() >= until)
            return false;
        juce::Thread::sleep (5);
    }
}

bool MRImagesContainer::addScaleSuffix (juce::File& file, float scale) const
{
    const auto target = file.getSiblingFile (file.getFileNameWithoutExtension() + "@" + scaleSuffixText (scale)
                                             + file.getFileExtension());
    if (! file.moveFileTo (target))
        return false;
    file = target;
    return true;
}

bool MRImagesContainer::writeBaseScaleImage (const juce::File& file, juce::String& baseFileName) const
{
    if (! isImageFile (file))
        return false;
    auto allowance = itemPixelBudget;
    const auto image = ImageDecoder::loadFrom (file, &allowance);
    if (! image.isValid())
        return false;

    juce::String baseName;
    float scale = 1.0f;
    if (! parseImageName (toBinaryResourceName (file.getFileName()), baseName, scale))
        return false;

    const int lastUnderscore = baseName.lastIndexOfChar ('_');
    // Every parsed base name ends in a suffix such as "_png", so the last underscore marks where
    // the extension starts.
    baseFileName = baseName.substring (0, lastUnderscore) + "." + baseName.substring (lastUnderscore + 1);

    // A picture already at scale 1 needs no copy.
    if (scale == 1.0f)
        return true;

    // Truncates: a width of 301 at scale 2 gives 150.
    const int width = int (float (image.getWidth()) * (1.0f / scale));
    const int height = int (float (image.getHeight()) * (1.0f / scale));
    if (width <= 0 || height <= 0)
        return true;

    const auto scaled = image.rescaled (width, height, juce::Graphics::highResamplingQuality);
    if (! scaled.isValid())
        return true;

    auto* format = juce::ImageFileFormat::findImageFormatForFileExtension (file);
    if (format == nullptr)
        return true;

    // FileOutputStream appends to an existing file, which would leave a second picture glued
    // to the first: write a fresh file beside it and swap it in.
    const auto target = file.getSiblingFile (baseFileName);
    // The temporary file sits beside the target. On an early return it is deleted when it goes out
    // of scope, and the target is left untouched.
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream stream (temporary.getFile(), 16384);
        if (! stream.openedOk() || ! format->writeImageToStream (scaled, stream))
            return true;
        // Flushed before the status is read, so errors in the last buffered bytes are seen too.
        stream.flush();
        if (stream.getStatus().failed())
            return true;
    }
    temporary.overwriteTargetFileWithTemporary();
    return true;
}

// Forwards to the free function, which keeps any "@".
void MRImagesContainer::toUnderscoredName (juce::String& name)
{
    ::toUnderscoredName (name);
}
