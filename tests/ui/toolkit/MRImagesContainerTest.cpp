/*
 * Checks the image container end to end: how file names become keys and how resource names are
 * split into a base name and a scale, how a folder or an item's named pictures are loaded into
 * bitmap sets, which files are refused and how each refusal is logged and reported, the pixel
 * budget an item's pictures share, reloading and the image cache, the half-size writer for scale-2
 * files, and decoding ahead of drawing. Each test builds its files in a TemporaryFolder with the
 * fixture helpers, and clears the process-wide LogList before the calls whose lines it counts.
 * Several loads run through std::async on another thread, because the container is used away from
 * the message thread. Tests that leave the SVG reader confirming a limit stop those confirmations
 * at their end, so later tests do not pay for them.
 */
#include "ui/toolkit/MRImagesContainer.h"
#include "processor/foundation/LogList.h"
#include "ui/toolkit/DeferredImagePixelData.h"
#include "ui/toolkit/EmbeddedTypeface.h"
#include "ui/toolkit/ImageDecoder.h"
#include "ui/toolkit/ImageNames.h"
#include "ui/toolkit/SVGPictureCheck.h"
#include "ui/toolkit/SVGSizeCheck.h"
#include "ui/toolkit/SvgPictureReader.h"

#include "processor/foundation/LogList.h"
#include "support/PictureReaderLimits.h"
#include "support/PlainPng.h"
#include "support/SpecialFiles.h"

#include "ToolkitFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

using namespace toolkitfixtures;

namespace
{
// Writes a 10 x 10 SVG whose one rectangle has the given fill. The parent folder is created first,
// so a picture can be written into an item folder that does not exist yet. Later tests read pixel
// (5, 5) to tell a red picture from a blue one.
void writeSvg (const juce::File& file, const juce::String& fill)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                          "<rect width=\"10\" height=\"10\" fill=\""
                          + fill + "\"/></svg>");
}

/** The process's default look-and-feel while it lives, noting each thread on which the
    framework asks it for a typeface, that is where text is laid out: the typeface cache is
    emptied at both ends, so the first font of each name asks. */
class TypefaceRequests : public juce::LookAndFeel_V4
{
public:
    // Installs itself as the default before emptying the typeface cache. Any font cached earlier
    // is dropped, so the first request for each font name comes here and is recorded.
    TypefaceRequests()
        : typeface (createEmbeddedTypeface())
    {
        juce::LookAndFeel::setDefaultLookAndFeel (this);
        juce::Typeface::clearTypefaceCache();
    }

    // Unsets the default before the object goes away, so the framework keeps no pointer to it. It
    // empties the cache again, so the typeface handed out here does not carry over into later
    // tests.
    ~TypefaceRequests() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    // Records the calling thread under the lock, because loads run on other threads. It always
    // answers with the one embedded typeface, so any layout that does happen can go on.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        threads.insert (std::this_thread::get_id());
        return typeface;
    }

    // Returns a copy taken under the lock, so the caller can look at it while other threads may
    // still be adding to the set.
    std::set<std::thread::id> askedFrom() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return threads;
    }

private:
    juce::Typeface::Ptr typeface;
    // Mutable so that the const askedFrom can still take the lock.
    mutable std::mutex mutex;
    // A set, so each thread is counted once however many fonts it asks for. An empty set means no
    // text was laid out in this process.
    std::set<std::thread::id> threads;
};

// Exposes the name parser, which the loader and writeBaseScaleImage share.
struct ParsingContainer : MRImagesContainer
{
    using MRImagesContainer::bitmapSets;
    using MRImagesContainer::drawables;
    using MRImagesContainer::MRImagesContainer;
    using MRImagesContainer::parseImageName;
};
}

TEST (ImageNames, KeyFormAndUnderscoredForm)
{
    // The key form turns the space into "_", drops the "@" and turns the dot into "_". So "Tile
    // Image @2x.jpg" becomes "Tile_Image_2x_jpg", and its marker is left as a trailing "2x" before
    // the suffix.
    EXPECT_EQ (toImageKeyName ("Tile Image @2x.jpg"), "Tile_Image_2x_jpg");
    EXPECT_EQ (toBinaryResourceName ("TileImage.jpg"), "TileImage_jpg");

    juce::String folderName ("12_Hall A 2.0@x");
    // Edits the string in place. Spaces and dots become underscores, while an existing "_" and the
    // "@" stay.
    toUnderscoredName (folderName);
    EXPECT_EQ (folderName, "12_Hall_A_2_0@x"); // "@" is not touched here
    juce::String viaContainer ("a.b c");
    // The container's static form gives the same result for spaces and dots.
    MRImagesContainer::toUnderscoredName (viaContainer);
    EXPECT_EQ (viaContainer, "a_b_c");
}

TEST (MRImagesContainer, ParsesScaleMarkersOfResourceNames)
{
    struct Case
    {
        const char* name;
        bool parses;
        const char* base;
        float scale;
    };
    // The scale marker is a digit and "x" at the end of the stem, just before a png, jpg, jpeg or
    // svg suffix. Taking "Image_12x_png" as a worked case, "2x" is the marker, so the base is
    // "Image_1_png" at scale 2. "Logo_3x_jpeg" loses only "3x" and keeps its underscore, giving
    // "Logo__jpeg". A stem with no marker parses at scale 1. Every failing case returns false, and
    // its base and scale are not checked.
    const Case cases[] = {
        { "Image_12x_png", true, "Image_1_png", 2.0f },
        { "Frame_52x_png", true, "Frame_5_png", 2.0f },
        { "TileImage2x_jpg", true, "TileImage_jpg", 2.0f },
        { "TileImage_jpg", true, "TileImage_jpg", 1.0f },
        { "Lock_svg", true, "Lock_svg", 1.0f },
        { "Logo_3x_jpeg", true, "Logo__jpeg", 3.0f },
        { "Wide1_5x_png", false, "", 0.0f }, // "1.5x" loses its dot in resource form
        { "Box_png", false, "", 0.0f }, // a stem ending in "x" reads as a broken marker
        { "2x_png", false, "", 0.0f }, // a marker at index 0 leaves no base name
        { "InterRegular_ttf", false, "", 0.0f },
        { "Tile_PNG", false, "", 0.0f }, // suffixes are case-sensitive
        { "NoSuffix", false, "", 0.0f },
    };
    // parseImageName is reached through the helper struct, whose using-declaration makes it
    // callable here.
    ParsingContainer container;
    for (const auto& c : cases)
    {
        juce::String base;
        float scale = 0.0f;
        // base and scale are out-parameters, filled only when the name parses.
        const bool parsed = container.parseImageName (c.name, base, scale);
        EXPECT_EQ (parsed, c.parses) << c.name;
        // Base and scale are compared only when the name was meant to parse and did. A wrong parse
        // result is reported once, by the check above, and not again as a wrong base.
        if (c.parses && parsed)
        {
            EXPECT_EQ (base, c.base) << c.name;
            EXPECT_FLOAT_EQ (scale, c.scale) << c.name;
        }
    }
}

TEST (MRImagesContainer, PrefixesWithParentFolderNamesAsTheyAre)
{
    const juce::File file ("/data/Spaces/Room A/TileImage.jpg");
    // The count says how many enclosing folders to prepend. With 0 the name is returned unchanged.
    EXPECT_EQ (MRImagesContainer::prefixWithParentFolders (file, "TileImage_jpg", 0), "TileImage_jpg");
    // Folder names are joined with "_" as they are, so the space in "Room A" stays, unlike in the
    // key form.
    EXPECT_EQ (MRImagesContainer::prefixWithParentFolders (file, "TileImage_jpg", 1), "Room A_TileImage_jpg");
    // With two folders the outer one comes first, giving "Spaces_Room A_TileImage_jpg".
    EXPECT_EQ (MRImagesContainer::prefixWithParentFolders (file, "TileImage_jpg", 2), "Spaces_Room A_TileImage_jpg");
}

TEST (MRImagesContainer, LoadsAFolderTreeUnderPrefixedKeysAndScales)
{
    TemporaryFolder temp;
    // The item folder's own name, "12_Hall", starts every key loaded from it.
    const auto item = temp.get().getChildFile ("12_Hall");
    writeImage (item.getChildFile ("TileImage.jpg"), makeImage (20, 10));
    writeImage (item.getChildFile ("TileImage@2x.jpg"), makeImage (40, 20));
    writeImage (item.getChildFile ("Box.png"), makeImage (4, 4)); // not an image name
    writeImage (item.getChildFile ("Wide@1.5x.png"), makeImage (6, 6)); // unknown marker
    writeImage (item.getChildFile ("PS1").getChildFile ("Front.png"), makeImage (8, 8));
    writeSvg (item.getChildFile ("Icon.svg"), "red");
    item.getChildFile ("Broken.png").replaceWithText ("not a picture");
    // A valid 30 x 30 PNG is encoded, then only the first half of its bytes is written, so the
    // header reads but the picture does not decode.
    const auto sound = encodePng (makeImage (30, 30));
    item.getChildFile ("Cut.png").replaceWithData (sound.getData(), sound.getSize() / 2); // a broken download
    item.getChildFile ("notes.txt").replaceWithText ("ignored");

    MRImagesContainer container;
    // Each file is decoded here from its own bytes. Otherwise a decoded file shared through the
    // image cache could stand in for it (see the caching test below).
    container.bypassImageCache = true;
    EXPECT_EQ (container.loadImagesFromFolder (item), 3);

    const auto tile = container.getImage ("12_Hall_TileImage_jpg");
    ASSERT_NE (tile, nullptr);
    EXPECT_EQ (tile->isVector(), 0);
    // The two scale files of one key are merged into one set, keyed by scale: 1 holds the 20-wide
    // picture and 2 the 40-wide one.
    ASSERT_EQ (tile->getBitmaps()->size(), 2u);
    EXPECT_EQ (tile->getBitmaps()->at (1.0f).getWidth(), 20);
    EXPECT_EQ (tile->getBitmaps()->at (2.0f).getWidth(), 40);

    // A file in a subfolder gets that folder's name between the item's name and its own.
    ASSERT_NE (container.getImage ("12_Hall_PS1_Front_png"), nullptr);
    const auto icon = container.getImage ("12_Hall_Icon_svg");
    ASSERT_NE (icon, nullptr);
    EXPECT_EQ (icon->isVector(), 0); // read by the picture reader into bitmaps
    // The SVG is read into bitmaps at both display scales, 1 and 2.
    EXPECT_EQ (icon->getBitmaps()->size(), 2u);

    for (const char* absent : { "12_Hall_Box_png", "12_Hall_Wide_png", "12_Hall_Wide1_5x_png", "12_Hall_Broken_png", "12_Hall_Cut_png", "TileImage_jpg" })
        EXPECT_EQ (container.getImage (absent), nullptr) << absent;

    // A missing folder and a path naming a file load nothing and keep what is there.
    EXPECT_EQ (container.loadImagesFromFolder (temp.get().getChildFile ("missing")), 3);
    // The count returned is of what the container holds, so it stays 3 when a call loads nothing.
    // A path naming a file and a default-constructed File both load nothing.
    EXPECT_EQ (container.loadImagesFromFolder (item.getChildFile ("TileImage.jpg")), 3);
    EXPECT_EQ (container.loadImagesFromFolder (juce::File()), 3);
}

TEST (MRImagesContainer, AnItemsLoadDecodesOnlyTheFilesItsNamesName)
{
    // Every file that is not read is one no decoder takes: reading it would leave a line.
    TemporaryFolder temp;
    // The item folder whose name starts every key loaded below.
    const auto item = temp.get().getChildFile ("12_Hall");
    // Writes text under a picture's name. Any attempt to decode such a file would log a line, so
    // the single logged line checked below proves none was read.
    const auto undecodable = [] (const juce::File& file) {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("not a picture");
    };
    writeImage (item.getChildFile ("TileImage.jpg"), makeImage (20, 10));
    writeImage (item.getChildFile ("TileImage@2x.jpg"), makeImage (40, 20));
    writeImage (item.getChildFile ("PS1/Front.png"), makeImage (8, 8));
    writeSvg (item.getChildFile ("Icon.svg"), "red");
    // Two files of one key and scale: only the one whose path sorts first is read.
    writeImage (item.getChildFile ("Preview Image.png"), makeImage (7, 7));
    // "Preview Image.png" and "Preview_Image.png" both become the key "12_Hall_Preview_Image_png".
    // A space sorts before "_", so the 7 x 7 picture is read and this file is never opened; the
    // width of 7 is checked below.
    undecodable (item.getChildFile ("Preview_Image.png"));
    // GIF bytes under a ".png" name. It is named, so it is opened and then refused for what it
    // holds.
    const auto gif = gifClaiming (65535, 65535, 65535, 65535);
    item.getChildFile ("Gif.png").replaceWithData (gif.getData(), gif.getSize());
    for (const char* unnamed : { "Extra.png", "Extra@2x.jpg", "PS1/Extra.png", "Extra.svg", "Extra.gif",
                                 // deeper than a folder inside the item, under a named key
                                 "X/12_Hall/PS1/Front.png", "X/12_Hall/PS1/Front@2x.png" })
        undecodable (item.getChildFile (unnamed));

    // Emptied so the single-line check below counts only this load.
    LogList::clear();
    MRImagesContainer container;
    container.bypassImageCache = true;
    // Filled with a reason for each name that does not load. Names that load get no entry.
    std::map<juce::String, juce::String> whyNot;
    // 4 loaded: TileImage (two scales), PS1_Front, Icon and Preview_Image. Gif is refused after it
    // is opened. Missing has no file, and Extra_gif names only a ".gif", which is not one of the
    // suffixes read.
    EXPECT_EQ (container.loadItemPictures (item, { "12_Hall_TileImage_jpg", "12_Hall_PS1_Front_png", "12_Hall_Icon_svg",
                                                   "12_Hall_Preview_Image_png", "12_Hall_Gif_png", "12_Hall_Missing_png",
                                                   "12_Hall_Extra_gif" },
                                           &whyNot),
               4);

    const auto tile = container.getImage ("12_Hall_TileImage_jpg");
    ASSERT_NE (tile, nullptr);
    ASSERT_EQ (tile->getBitmaps()->size(), 2u);
    EXPECT_EQ (tile->getBitmaps()->at (2.0f).getWidth(), 40);
    ASSERT_NE (container.getImage ("12_Hall_PS1_Front_png"), nullptr);
    EXPECT_EQ (container.getImage ("12_Hall_PS1_Front_png")->getBitmaps()->size(), 1u);
    EXPECT_EQ (container.getImage ("12_Hall_Icon_svg")->getBitmaps()->size(), 2u);
    EXPECT_EQ (container.getImage ("12_Hall_Preview_Image_png")->getBitmaps()->at (1.0f).getWidth(), 7);
    // Extra files of each kind sit beside named ones, yet none gets a key, because no name asked
    // for them.
    for (const char* absent : { "12_Hall_Extra_png", "12_Hall_Extra_jpg", "12_Hall_PS1_Extra_png", "12_Hall_Extra_svg", "12_Hall_Gif_png" })
        EXPECT_EQ (container.getImage (absent), nullptr) << absent;

    // The one file refused is the named GIF; names without a picture say so.
    const auto logged = LogList::getMessages();
    ASSERT_EQ (logged.size(), 1) << logged.joinIntoString ("\n");
    EXPECT_TRUE (logged[0].startsWith ("Could not decode the picture " + item.getChildFile ("Gif.png").getFullPathName() + ": a GIF picture"))
        << logged[0];
    // The map is compared whole, so any reason for a loaded name would fail the test as well.
    const std::map<juce::String, juce::String> expected {
        { "12_Hall_Gif_png", "a GIF picture; only PNG and JPEG pictures are read" },
        { "12_Hall_Missing_png", "no PNG, JPEG or SVG picture is named so" },
        { "12_Hall_Extra_gif", "no PNG, JPEG or SVG picture is named so" },
    };
    EXPECT_EQ (whyNot, expected);
}

TEST (MRImagesContainer, VectorPicturesFromFilesAreReadOutsideTheProcessIntoBitmapsAtBothScales)
{
    // Wraps content in a 100 x 40 SVG, the size checked as each loaded picture's bounds.
    const auto svg = [] (const juce::String& inside) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"40\">" + inside + "</svg>";
    };
    // A text element makes reading the picture lay out text, which is what TypefaceRequests
    // watches for in this process.
    const juce::String caption ("<text x=\"0\" y=\"20\" font-size=\"12\">Concert Hall</text>");

    struct Picture
    {
        const char* name;
        juce::String svg;
        // True when the reader is expected to be ended at its limit, so the picture gets a refusal
        // and a log line and no key.
        bool refused;
    };
    const Picture pictures[] = {
        { "Icon", svg ("<rect width=\"10\" height=\"10\"/>"), false },
        { "Caption", svg (caption), false },
        // A billion dashes, with text: the reader works on it until its limit ends it.
        { "Dashed", svg (caption + "<path d=\"M0,0 L100000,0\" stroke=\"black\" stroke-dasharray=\"0.0001\"/>"), true },
    };

    TemporaryFolder temp;
    const auto item = temp.get().getChildFile ("12_Hall");
    juce::StringArray names;
    for (const auto& picture : pictures)
    {
        // create() makes the item folder on the first pass, before the text is written.
        item.getChildFile (juce::String (picture.name) + ".svg").create();
        item.getChildFile (juce::String (picture.name) + ".svg").replaceWithText (picture.svg);
        names.add ("12_Hall_" + juce::String (picture.name) + "_svg");
    }

    // This thread is the message thread, so the load below, started through std::async, runs away
    // from it.
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    // Installed before loading, so any text layout in this process, on any thread, is recorded.
    const TypefaceRequests typefaces;
    // Emptied so each expected log line can be counted exactly once.
    LogList::clear();
    MRImagesContainer container;
    container.bypassImageCache = true;

    // Loaded on another thread, as the status handler loads previews.
    std::map<juce::String, juce::String> whyNot;
    // get() waits for the load. The lambda's references to locals therefore stay valid for the
    // whole call.
    const auto loaded = std::async (std::launch::async, [&] { return container.loadItemPictures (item, names, &whyNot); }).get();
    EXPECT_EQ (loaded, 2) << "the icon and the caption";
    const auto logged = LogList::getMessages();
    for (int i = 0; i < names.size(); ++i)
    {
        const auto& picture = pictures[i];
        SCOPED_TRACE (picture.name);
        const auto why = whyNot.find (names[i]);
        // An empty string stands for "no reason", which is what a loaded picture must have.
        const auto refusal = why != whyNot.end() ? why->second : juce::String();
        if (picture.refused)
        {
            // Either of the two texts the support code gives for a reader ended at its processor
            // limit is accepted.
            EXPECT_TRUE (testsupport::isTheSameEndAtALimit (refusal.toStdString(), testsupport::readerEndedByItsProcessorLimitForNow)
                         || testsupport::isTheSameEndAtALimit (refusal.toStdString(), testsupport::readerEndedByItsProcessorLimit))
                << refusal;
        }
        else
        {
            EXPECT_EQ (refusal, "");
        }
        const auto shown = container.getImage (names[i]);
        // An ASSERT, so a picture that should have loaded is never dereferenced as null below.
        ASSERT_EQ (shown != nullptr, ! picture.refused);
        if (shown != nullptr)
        {
            // Bitmaps at the editor's display scales, the picture's own size at scale 1.
            EXPECT_EQ (shown->isVector(), 0);
            ASSERT_NE (shown->getBitmaps(), nullptr);
            EXPECT_EQ (shown->getBitmaps()->size(), 2u);
            // Bounds are in the picture's own units at scale 1: the width and height of 100 and 40
            // declared in the SVG.
            EXPECT_EQ (shown->getBounds(), juce::Rectangle<float> (100.0f, 40.0f));
        }
        // The exact line a refusal logs. Loaded pictures have an empty refusal, and their line
        // must not appear at all.
        const auto line = "Could not read picture " + item.getChildFile (juce::String (picture.name) + ".svg").getFullPathName() + ": " + refusal;
        EXPECT_EQ (std::count (logged.begin(), logged.end(), line), picture.refused ? 1 : 0) << logged.joinIntoString ("\n");
    }
    // No text was laid out in this process, on any thread: the reader did it in its own.
    EXPECT_TRUE (typefaces.askedFrom().empty());
    // The read that confirms the dashed picture's end at its limit is not this test's: stopped,
    // so that it costs the tests after it nothing.
    SvgPictureReader::stopConfirmationsForTesting();
}

TEST (MRImagesContainer, AnItemsPicturesShareOneBudgetCheckedFromTheirHeaders)
{
    // Real pictures: one refused from its header costs nothing, one decoded costs its pixels.
    const auto quarter = testsupport::plainPng (2048, 2048); // a quarter of the budget
    const auto whole = testsupport::plainPng (4096, 4096); // all of it
    const auto over = testsupport::plainPng (4097, 4096);
    const auto onePixel = testsupport::plainPng (1, 1);
    // 4096 x 4000 = 16,384,000, which leaves 16,777,216 - 16,384,000 = 393,216.
    const auto mostOfIt = testsupport::plainPng (4096, 4000); // leaves 393,216 pixels
    const auto square500 = testsupport::plainPng (500, 500);
    // A square SVG of the given side. Its cost depends only on the declared size, not on what it
    // draws.
    const auto vectorSized = [] (int side) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string (side) + "\" height=\"" + std::to_string (side)
               + "\"><rect width=\"1\" height=\"1\"/></svg>";
    };
    // Every worked number in the cases below rests on this value.
    ASSERT_EQ (MRImagesContainer::itemPixelBudget, juce::int64 (4096) * 4096);

    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, std::string>> files; // in the order the item names them
        std::vector<const char*> loaded; // the names that show
        std::map<juce::String, juce::String> refused; // name: reason
    };
    // The reason a refused PNG gives, naming its size and what the item may still take.
    const auto left = [] (const char* size, juce::int64 pixels) {
        return juce::String (size) + " pixels, more than the " + juce::String (pixels) + " its item's pictures may still take";
    };
    // Pictures are charged in the order the item names them. In the vector case, Most leaves
    // 393,216. Large at 300 would cost 300² at scale 1 plus 600² at scale 2, five times 90,000 =
    // 450,000, so it is refused. Small costs 5 x 40,000 = 200,000 and leaves 193,216. D at 500 x
    // 500 = 250,000 is then refused, and E's one pixel fits.
    const Case cases[] = {
        { "four quarters fill it: one pixel more is refused",
          { { "A.png", quarter }, { "B.png", quarter }, { "C.png", quarter }, { "D.png", quarter }, { "E.png", onePixel } },
          { "A_png", "B_png", "C_png", "D_png" },
          { { "E_png", left ("1 x 1", 0) } } },
        // Read outside the process into bitmaps at display scales 1 and 2: five times its size.
        { "a vector picture costs its bitmaps",
          { { "Most.png", mostOfIt }, { "Large.svg", vectorSized (300) }, { "Small.svg", vectorSized (200) }, { "D.png", square500 },
            { "E.png", onePixel } },
          { "Most_png", "Small_svg", "E_png" },
          { { "Large_svg", "its bitmaps take 450000 pixels, more than the 393216 its item's pictures may still take" },
            { "D_png", left ("500 x 500", 393216 - 200 * 200 * 5) } } },
        { "one picture past the whole budget is refused from its header and takes nothing",
          { { "Big.png", over }, { "Tile.png", whole } },
          { "Tile_png" },
          { { "Big_png", left ("4097 x 4096", MRImagesContainer::itemPixelBudget) } } },
    };

    // A container whose pictures decode when drawn refuses the same pictures at the same step.
    for (const bool whenDrawn : { false, true })
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what + juce::String (whenDrawn ? ", decoded when drawn" : ""));
        TemporaryFolder temp;
        const auto item = temp.get().getChildFile ("Item");
        item.createDirectory();
        juce::StringArray names;
        // Names are built in file order, and that is the order the budget is charged.
        for (const auto& [name, bytes] : c.files)
        {
            ASSERT_TRUE (item.getChildFile (name).replaceWithData (bytes.data(), bytes.size()));
            juce::String key ("Item_");
            // "@2x" is dropped so a scale-2 twin maps to its base key. addIfNotAlreadyThere then
            // keeps that key from being named twice.
            key << toImageKeyName (juce::String (name).replace ("@2x", ""));
            names.addIfNotAlreadyThere (key);
        }

        LogList::clear();
        MRImagesContainer container;
        container.bypassImageCache = true;
        // When set, bitmaps are kept undecoded until they are about to be drawn.
        container.decodesWhenDrawn = whenDrawn;
        std::map<juce::String, juce::String> whyNot;
        container.loadItemPictures (item, names, &whyNot);
        for (const auto* name : c.loaded)
        {
            const auto picture = container.getImage (juce::String ("Item_") + name);
            ASSERT_NE (picture, nullptr) << name;
            ASSERT_NE (picture->getBitmaps(), nullptr) << name;
            // One pixel weighs less decoded than as a file: decoded at once all the same.
            for (const auto& [scale, bitmap] : *picture->getBitmaps())
                EXPECT_EQ (DeferredImagePixelData::isDecoded (bitmap), ! whenDrawn || bitmap.getWidth() * bitmap.getHeight() == 1)
                    << name << " at scale " << scale;
        }
        std::map<juce::String, juce::String> expected;
        for (const auto& [name, reason] : c.refused)
        {
            expected["Item_" + name] = reason;
            // Turns the name back into its file name to build the expected log line. SVG refusals
            // are logged as "Could not read picture" and PNG ones as "Picture not decoded".
            const auto file = item.getChildFile (name.replace ("_png", ".png").replace ("_svg", ".svg"));
            const auto line = (name.endsWith ("_svg") ? "Could not read picture " : "Picture not decoded: ") + file.getFullPathName() + ": " + reason;
            EXPECT_TRUE (LogList::getMessages().contains (line)) << line << "\n" << LogList::getMessages().joinIntoString ("\n");
        }
        EXPECT_EQ (whyNot, expected);
    }

    // Scales are read small first: of a picture and its scale-2 twin, the twin is refused.
    TemporaryFolder temp;
    // The scale-2 twin case builds its own item folder, outside the loop.
    const auto item = temp.get().getChildFile ("Item");
    item.createDirectory();
    item.getChildFile ("Tile.png").replaceWithData (quarter.data(), quarter.size());
    item.getChildFile ("Tile@2x.png").replaceWithData (whole.data(), whole.size());
    LogList::clear();
    MRImagesContainer container;
    container.bypassImageCache = true;
    // No reason map is passed; the refusal shows only in the log.
    container.loadItemPictures (item, { "Item_Tile_png" });
    const auto tile = container.getImage ("Item_Tile_png");
    ASSERT_NE (tile, nullptr);
    // Only scale 1 is kept. The picture still shows, at its smaller scale.
    EXPECT_EQ (tile->getBitmaps()->size(), 1u);
    EXPECT_EQ (tile->getBitmaps()->count (1.0f), 1u);
    EXPECT_EQ (LogList::getMessages(), juce::StringArray ("Picture not decoded: " + item.getChildFile ("Tile@2x.png").getFullPathName() + ": "
                                                          + left ("4096 x 4096", MRImagesContainer::itemPixelBudget - 2048 * 2048)));
}

TEST (MRImagesContainer, PipesAmongAnItemsPicturesAreLoggedAndNeverBlock)
{
    // A tile or a vector picture that was a pipe hung the editor as it opened.
    TemporaryFolder temp;
    // The item folder holds one real picture and two pipes.
    const auto item = temp.get().getChildFile ("12_Hall");
    writeImage (item.getChildFile ("PreviewImage.jpg"), makeImage (20, 10));
    item.createDirectory();
    // A FIFO opened for reading blocks until a writer opens it, so reading these files as pictures
    // would never return.
    for (const char* name : { "TileImage.jpg", "Icon.svg" })
        ASSERT_TRUE (testsupport::specialfiles::makeFifo (item.getChildFile (name)));

    LogList::clear();
    MRImagesContainer container;
    container.bypassImageCache = true;
    // Run on another thread so a blocked load shows up as a timeout here, not as a hang.
    auto loaded = std::async (std::launch::async, [&container, &item] { return container.loadImagesFromFolder (item); });
    ASSERT_EQ (loaded.wait_for (std::chrono::seconds (2)), std::future_status::ready) << "the load blocked on a pipe";
    // Only the real preview counts; both pipes are refused.
    EXPECT_EQ (loaded.get(), 1);
    EXPECT_NE (container.getImage ("12_Hall_PreviewImage_jpg"), nullptr);
    // One line for each refused file, naming it.
    const auto logged = LogList::getMessages();
    // Exactly two lines: each pipe is logged once and nothing else is logged.
    EXPECT_EQ (logged.size(), 2) << logged.joinIntoString ("\n");
    for (const char* name : { "Icon.svg", "TileImage.jpg" })
    {
        const auto path = item.getChildFile (name).getFullPathName();
        EXPECT_TRUE (std::any_of (logged.begin(), logged.end(), [&path] (const juce::String& line) { return line.contains (path); }))
            << name << ":\n" << logged.joinIntoString ("\n");
    }
}

TEST (MRImagesContainer, ReloadingReplacesAnItemsPictures)
{
    TemporaryFolder temp;
    // The item folder both loads read from.
    const auto item = temp.get().getChildFile ("News");
    writeSvg (item.getChildFile ("Icon.svg"), "red");
    writeImage (item.getChildFile ("NewsImage.png"), makeImage (10, 10));

    MRImagesContainer container;
    container.bypassImageCache = true;
    // One key for the SVG and one for the PNG.
    ASSERT_EQ (container.loadImagesFromFolder (item), 2);
    // A handle taken after the first load, checked at the end against the reloaded picture.
    const auto red = container.getImage ("News_Icon_svg");
    ASSERT_NE (red, nullptr);

    // Both files are rewritten under the same names, and the same folder is then loaded again into
    // the same container.
    writeSvg (item.getChildFile ("Icon.svg"), "blue");
    writeImage (item.getChildFile ("NewsImage.png"), makeImage (12, 12));
    // Still 2: the keys are replaced, not added beside the old ones.
    ASSERT_EQ (container.loadImagesFromFolder (item), 2);
    const auto blue = container.getImage ("News_Icon_svg");
    EXPECT_EQ (blue->getBitmaps()->at (1.0f).getPixelAt (5, 5), juce::Colours::blue);
    // The new 12-wide PNG has replaced the 10-wide one under its key.
    EXPECT_EQ (container.getImage ("News_NewsImage_png")->getBitmaps()->at (1.0f).getWidth(), 12);
    // A handle taken before keeps the picture it was given.
    EXPECT_EQ (red->getBitmaps()->at (1.0f).getPixelAt (5, 5), juce::Colours::red);
}

TEST (MRImagesContainer, AVectorPictureWithTextIsEnteredAtOnceOnAnyThread)
{
    TemporaryFolder temp;
    const auto item = temp.get().getChildFile ("News");
    // The item folder must exist before the SVG is written into it.
    ASSERT_TRUE (item.createDirectory());
    // A 30 x 10 SVG whose only content is text.
    item.getChildFile ("Icon.svg").replaceWithText ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"10\">"
                                                    "<text y=\"8\" font-size=\"8\">New</text></svg>");
    // This container uses the image cache; it is not bypassed here.
    MRImagesContainer container;
    // Both loading and lookup run on threads other than this one.
    ASSERT_EQ (std::async (std::launch::async, [&] { return container.loadImagesFromFolder (item); }).get(), 1);
    const auto shown = std::async (std::launch::async, [&] { return container.getImage ("News_Icon_svg"); }).get();
    ASSERT_NE (shown, nullptr);
    // The bounds come from the SVG's declared 30 x 10 size.
    EXPECT_EQ (shown->getBounds(), juce::Rectangle<float> (30.0f, 10.0f));
}

TEST (MRImagesContainer, AddScaleSuffixMovesWithinTheFolder)
{
    TemporaryFolder temp;
    MRImagesContainer container;

    struct Case
    {
        float scale;
        const char* expected;
    };
    // Scale 2 inserts "@2x" before the extension. Scales 1 and 7 both give a bare "@".
    for (const auto& c : { Case { 2.0f, "TileImage@2x.jpg" }, Case { 1.0f, "TileImage@.jpg" }, Case { 7.0f, "TileImage@.jpg" } })
    {
        // The source file is rewritten on each pass, because the previous pass moved it away.
        auto file = temp.get().getChildFile ("TileImage.jpg");
        file.replaceWithText ("new");
        // A file already at the target name, so the check below shows the move replaces it.
        temp.get().getChildFile (c.expected).replaceWithText ("an older file of the target name");

        // The File is passed by reference and is updated to point at the new name.
        ASSERT_TRUE (container.addScaleSuffix (file, c.scale)) << c.scale;
        EXPECT_EQ (file, temp.get().getChildFile (c.expected));
        // The content is the source's "new", not the older target's text.
        EXPECT_EQ (file.loadFileAsString(), "new");
        // A move, not a copy: the old name is gone.
        EXPECT_FALSE (temp.get().getChildFile ("TileImage.jpg").exists());
    }

    auto missing = temp.get().getChildFile ("Missing.jpg");
    // A missing file returns false and leaves the reference naming the old path.
    EXPECT_FALSE (container.addScaleSuffix (missing, 2.0f));
    EXPECT_EQ (missing, temp.get().getChildFile ("Missing.jpg"));
}

TEST (MRImagesContainer, WriteBaseScaleImageWritesAHalfSizeCopyReplacingAnOldFile)
{
    TemporaryFolder temp;
    MRImagesContainer container;

    const auto full = temp.get().getChildFile ("TileImage@2x.png");
    // An odd height shows the halving rounds down: 200 x 101 becomes 100 x 50.
    writeImage (full, makeImage (200, 101));
    const auto base = temp.get().getChildFile ("TileImage.png");
    // A larger old file at the base name, which the written copy must replace.
    writeImage (base, makeImage (300, 300, juce::Colours::blue)); // must be replaced, not appended to

    juce::String baseName;
    // On success the base file's name is returned through the out-parameter.
    ASSERT_TRUE (container.writeBaseScaleImage (full, baseName));
    EXPECT_EQ (baseName, "TileImage.png");
    const auto written = juce::ImageFileFormat::loadFrom (base);
    ASSERT_TRUE (written.isValid());
    EXPECT_EQ (written.getWidth(), 100);
    EXPECT_EQ (written.getHeight(), 50);
    // Re-encodes the written picture as PNG to get a size to compare against. Old bytes left after
    // the new ones would make the file about twice this size or more.
    juce::MemoryBlock expected;
    {
        juce::MemoryOutputStream stream (expected, false);
        juce::PNGImageFormat().writeImageToStream (written, stream);
    }
    EXPECT_LT (base.getSize(), (juce::int64) expected.getSize() * 2) << "the old file's bytes are still there";

    // A JPEG stays a JPEG under its base name, with its 64-pixel width halved to 32.
    const auto jpegFull = temp.get().getChildFile ("Photo@2x.jpg");
    writeImage (jpegFull, makeImage (64, 32));
    ASSERT_TRUE (container.writeBaseScaleImage (jpegFull, baseName));
    EXPECT_EQ (baseName, "Photo.jpg");
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (temp.get().getChildFile ("Photo.jpg")).getWidth(), 32);
}

TEST (MRImagesContainer, WriteBaseScaleImageRefusesWhatItCannotRead)
{
    TemporaryFolder temp;
    MRImagesContainer container;

    const auto plain = temp.get().getChildFile ("Plain.png");
    writeImage (plain, makeImage (10, 10));
    const auto unknownMarker = temp.get().getChildFile ("Wide@1.5x.png");
    writeImage (unknownMarker, makeImage (10, 10));
    const auto notImage = temp.get().getChildFile ("Tile@2x.bmp");
    notImage.replaceWithText ("x");
    const auto broken = temp.get().getChildFile ("Broken@2x.png");
    broken.replaceWithText ("not a picture");
    // A downloaded tile cut short crashed the installer's half-size step in the framework's
    // JPEG reader; now it is refused like any picture that does not decode.
    const auto cutJpeg = temp.get().getChildFile ("TileImage@2x.jpg");
    {
        juce::MemoryBlock bytes;
        // The stream writes into the block it was given, without appending to what the block held.
        juce::MemoryOutputStream stream (bytes, false);
        juce::JPEGImageFormat().writeImageToStream (makeImage (40, 20), stream);
        stream.flush();
        // Writes all but the last 60 bytes.
        cutJpeg.replaceWithData (bytes.getData(), bytes.getSize() - 60);
    }
    // A downloaded GIF of 65535 x 65535 under a JPEG's name took the installer to 6 GB and more.
    const auto hugeGif = temp.get().getChildFile ("Huge@2x.jpg");
    const auto gif = gifClaiming (65535, 65535, 65535, 65535);
    hugeGif.replaceWithData (gif.getData(), gif.getSize());
    // A sound picture larger than any item may show: refused from its header, never decoded.
    const auto overBudget = temp.get().getChildFile ("Over@2x.png");
    // 4097 x 4096 is one column more than the whole item budget of 4096 x 4096.
    const auto overBytes = testsupport::plainPng (4097, 4096);
    overBudget.replaceWithData (overBytes.data(), overBytes.size());
    LogList::clear();

    juce::String name ("untouched");
    // A name without a scale-2 marker is only named: true, with nothing written.
    EXPECT_TRUE (container.writeBaseScaleImage (plain, name)); // scale 1: named, nothing written
    EXPECT_EQ (name, "Plain.png");
    // Still the seven files this test wrote, so nothing was added.
    EXPECT_EQ (temp.get().findChildFiles (juce::File::findFiles, false).size(), 7);

    // Each kind of refusal, including a file that does not exist. Each returns false and leaves
    // the out-parameter as it was.
    for (const auto& file : { unknownMarker, notImage, broken, cutJpeg, hugeGif, overBudget, temp.get().getChildFile ("Missing@2x.png") })
    {
        juce::String baseName ("untouched");
        EXPECT_FALSE (container.writeBaseScaleImage (file, baseName)) << file.getFileName();
        EXPECT_EQ (baseName, "untouched");
    }
    // None of the refused pictures left a half-size file behind.
    EXPECT_FALSE (temp.get().getChildFile ("TileImage.jpg").exists());
    EXPECT_FALSE (temp.get().getChildFile ("Huge.jpg").exists());
    EXPECT_FALSE (temp.get().getChildFile ("Over.png").exists());
    const auto refusal = "Could not decode the picture " + hugeGif.getFullPathName() + ": a GIF picture";
    const auto messages = LogList::getMessages();
    EXPECT_TRUE (std::any_of (messages.begin(), messages.end(), [&refusal] (const juce::String& m) { return m.startsWith (refusal); }))
        << messages.joinIntoString ("\n");
    // The full 16,777,216 is quoted, because nothing else has taken any of the budget.
    EXPECT_TRUE (messages.contains ("Picture not decoded: " + overBudget.getFullPathName()
                                    + ": 4097 x 4096 pixels, more than the 16777216 its item's pictures may still take"))
        << messages.joinIntoString ("\n");
}

TEST (MRImagesContainer, ABitmapSetWinsOverADrawableOfTheSameName)
{
    // ParsingContainer exposes both maps, so one key can be put into each directly.
    ParsingContainer container;
    container.drawables["Both_svg"] = std::shared_ptr<juce::Drawable> (new juce::DrawableRectangle());
    // The set holds one 3 x 3 bitmap at scale 1.
    container.bitmapSets["Both_svg"] = std::make_shared<const AKImage::BitmapSet> (AKImage::BitmapSet { { 1.0f, makeImage (3, 3) } });
    const auto image = container.getImage ("Both_svg");
    ASSERT_NE (image, nullptr);
    EXPECT_EQ (image->isVector(), 0);
    // The handle points at the stored set itself; pointer equality shows it is not a copy.
    EXPECT_EQ (image->getBitmaps(), container.bitmapSets.at ("Both_svg").get());
    // An unknown key gives null rather than an empty picture.
    EXPECT_EQ (container.getImage ("Unknown"), nullptr);
}

TEST (MRImagesContainer, OnlyTheCachingFormSharesDecodedFilesThroughTheImageCache)
{
    TemporaryFolder temp;
    // A random suffix gives the folder a path no other run has used. Otherwise a picture already
    // in the shared cache could answer for this one.
    const auto item = temp.get().getChildFile ("Cached" + juce::Uuid().toString().substring (0, 8));
    writeImage (item.getChildFile ("Tile.png"), makeImage (10, 10));

    // Uses the image cache, which is on by default.
    MRImagesContainer caching;
    caching.loadImagesFromFolder (item);
    // The file is rewritten as 20 x 20 after the first container has decoded it as 10 x 10.
    writeImage (item.getChildFile ("Tile.png"), makeImage (20, 20));

    MRImagesContainer cachingAgain;
    // A second caching container is given the 10 x 10 decoded earlier, not the file now on disk.
    cachingAgain.loadImagesFromFolder (item);
    const auto key = item.getFileName() + "_Tile_png";
    EXPECT_EQ (cachingAgain.getImage (key)->getBitmaps()->at (1.0f).getWidth(), 10); // decoded once, shared

    MRImagesContainer bypassing;
    bypassing.bypassImageCache = true;
    bypassing.loadImagesFromFolder (item);
    // The bypassing container decodes the file afresh and sees 20.
    EXPECT_EQ (bypassing.getImage (key)->getBitmaps()->at (1.0f).getWidth(), 20);
}

TEST (MRImagesContainer, HostilePicturesAreRefusedAndLoggedAndTheRestLoad)
{
    // Groups of ten references to the group before: seven levels expand to some 10^7 elements.
    juce::String fanOut ("<svg><g id=\"g0\"><rect width=\"1\" height=\"1\"/></g>");
    // Each level is a group of ten uses of the level below, so seven levels reach 10^7 copies of
    // the first rectangle.
    for (int level = 1; level <= 7; ++level)
    {
        fanOut << "<g id=\"g" << level << "\">";
        for (int i = 0; i < 10; ++i)
            fanOut << "<use xlink:href=\"#g" << (level - 1) << "\"/>";
        fanOut << "</g>";
    }
    fanOut << "</svg>";

    // Turns encoded bytes into a base64 PNG data link, so a picture can be embedded inside an SVG.
    const auto dataLink = [] (const juce::MemoryBlock& bytes) { return "data:image/png;base64," + juce::Base64::toBase64 (bytes.getData(), bytes.getSize()); };
    // One picture of a million pixels, which the framework's SVG reader decodes afresh for each
    // reference to it.
    juce::String redrawn ("<svg><image id=\"p\" xlink:href=\"" + dataLink (encodePng (makeImage (1024, 1024))) + "\"/>");
    for (int i = 0; i < 20; ++i)
        redrawn << "<use xlink:href=\"#p\"/>";
    redrawn << "</svg>";
    // One embedded pixel drawn at 100,000 x 100,000, or 10^10 pixels.
    const auto stretched = "<svg><image width=\"100000\" height=\"100000\" xlink:href=\"" + dataLink (encodePng (makeImage (1, 1))) + "\"/></svg>";

    struct Case
    {
        const char* name;
        juce::String text;
        juce::String logged;
    };
    // Each case pairs an SVG with the reason its log line must start with. Each must be refused
    // and leave no key.
    const Case cases[] = {
        // Crashed the editor when it opened.
        { "Deep", "<svg>" + juce::String::repeatedString ("<g>", 100000) + juce::String::repeatedString ("</g>", 100000) + "</svg>",
          "elements nested too deeply" },
        // Hung it.
        { "Instruction", "<svg><?x?>a</svg>", "a processing instruction" },
        { "Ancestor", "<svg><g id=\"a\"><use xlink:href=\"#a\"/></g></svg>", "a reference to itself or to an element around it" },
        { "ClipCycle", "<svg><clipPath id=\"c\"><rect clip-path=\"url(#c)\" width=\"1\" height=\"1\"/></clipPath></svg>",
          "a reference to itself or to an element around it" },
        { "FanOut", fanOut, "references that expand to too many elements" },
        { "Entities", "<!DOCTYPE svg [<!ENTITY a \"aaaa\">]><svg>&a;</svg>", "a document type with declarations" },
        { "Html", "<html/>", "its root element is not \"svg\"" },
        { "Redrawn", redrawn, "embedded pictures of more than " + juce::String (SVGPictureCheck::maximumExpandedPixels) + " pixels in all" },
        { "Stretched", stretched, "embedded pictures of more than " + juce::String (SVGPictureCheck::maximumExpandedPixels) + " pixels in all" },
        // The framework's reader took 23 s over 60,000 of these: it measures a group afresh
        // for each child it adds.
        { "Crowded", "<svg><g>" + juce::String::repeatedString ("<rect width=\"1\" height=\"1\"/>", 9000) + "</g></svg>",
          "an element holding more than " + juce::String (SVGSizeCheck::maximumChildren) + " elements" },
        { "SideBySide", "<svg>" + juce::String::repeatedString ("<g>" + juce::String::repeatedString ("<rect width=\"1\" height=\"1\"/>", 1000) + "</g>", 20) + "</svg>",
          "groups of too many elements side by side" },
        // The framework's number reader overflows an int adding up these exponents.
        { "LongExponentPicture", "<svg><image width=\"-5\" height=\"1e8888888888888888888\" xlink:href=\"" + dataLink (encodePng (makeImage (1, 1))) + "\"/></svg>",
          "a number whose exponent is too long to read" },
        { "LongExponentPath", "<svg><path d=\"M0 0 L1.e-00001234567890 1\"/></svg>", "a number whose exponent is too long to read" },
        { "LongExponentStyle", "<svg><style>rect { opacity: 5E+9999999999 }</style></svg>", "a number whose exponent is too long to read" },
        // Crashed the host: a clip path inherited inside itself, which now ends the picture
        // reader (its stack overflows), and a billion dashes, which its processor-time limit
        // ends (checked below).
        { "ClipInsideItself", "<svg><g clip-path=\"url(#c)\"><clipPath id=\"c\"><g><rect width=\"1\" height=\"1\"/></g></clipPath></g></svg>",
          "the picture reader refused it: " },
    };

    TemporaryFolder temp;
    const auto item = temp.get().getChildFile ("12_Hall");
    // Each case is written as "<name>.svg" in the item folder.
    for (const auto& c : cases)
    {
        item.createDirectory();
        ASSERT_TRUE (item.getChildFile (juce::String (c.name) + ".svg").replaceWithText (c.text));
    }
    // What a picture may hold: references without cycles, gradients.
    ASSERT_TRUE (item.getChildFile ("Good.svg").replaceWithText (
        "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\">"
        "<defs><linearGradient id=\"l\"><stop offset=\"0\" stop-color=\"red\"/></linearGradient>"
        "<rect id=\"r\" width=\"0.4e1\" height=\"40e-0000000001\" fill=\"url(#l)\"/></defs>"
        "<use xlink:href=\"#r\"/><use xlink:href=\"#r\" x=\"5\"/></svg>"));
    // An ordinary bitmap, loaded beside all the refused SVGs.
    writeImage (item.getChildFile ("TileImage.jpg"), makeImage (20, 10));
    const auto dashes = item.getChildFile ("Dashes.svg");
    // A path of 100,000 units dashed every 0.0001: about 10^9 dashes.
    ASSERT_TRUE (dashes.replaceWithText ("<svg><path d=\"M0,0 L100000,0\" stroke=\"black\" stroke-dasharray=\"0.0001\"/></svg>"));
    // Pictures that do not decode are taken out of a picture, which then loads without them.
    const auto gifLink = [] (int width, int height) {
        const auto gif = gifClaiming (width, height, width, height);
        return "data:image/gif;base64," + juce::Base64::toBase64 (gif.getData(), gif.getSize());
    };
    const auto withGifs = item.getChildFile ("WithGifs.svg");
    // Three embedded GIFs and one rectangle. The GIFs are removed, and the picture loads with only
    // the rectangle.
    ASSERT_TRUE (withGifs.replaceWithText ("<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image xlink:href=\"" + gifLink (65535, 65535)
                                           + "\"/><image xlink:href=\"" + gifLink (65535, 1) + "\"/><image xlink:href=\"" + gifLink (0, 0)
                                           + "\"/><rect width=\"2\" height=\"2\"/></svg>"));
    LogList::clear();

    MRImagesContainer container;
    container.bypassImageCache = true;
    // 3 loaded: Good, TileImage and WithGifs.
    EXPECT_EQ (container.loadImagesFromFolder (item), 3);
    EXPECT_NE (container.getImage ("12_Hall_Good_svg"), nullptr);
    EXPECT_NE (container.getImage ("12_Hall_TileImage_jpg"), nullptr);
    EXPECT_NE (container.getImage ("12_Hall_WithGifs_svg"), nullptr);

    const auto messages = LogList::getMessages();
    // One removal line covers all three GIFs and gives the first one's reason.
    const auto removal = "Removed 3 embedded picture(s) from " + withGifs.getFullPathName() + " (first: a GIF picture";
    EXPECT_TRUE (std::any_of (messages.begin(), messages.end(), [&removal] (const juce::String& m) { return m.startsWith (removal); }))
        << messages.joinIntoString ("\n");
    for (const auto& c : cases)
    {
        EXPECT_EQ (container.getImage ("12_Hall_" + juce::String (c.name) + "_svg"), nullptr) << c.name;
        // Matched as a prefix, because some lines go on past the reason; ClipInsideItself's reason
        // ends in ": " with more text after it.
        const auto prefix = "Could not read picture " + item.getChildFile (juce::String (c.name) + ".svg").getFullPathName() + ": " + c.logged;
        EXPECT_TRUE (std::any_of (messages.begin(), messages.end(), [&prefix] (const juce::String& m) { return m.startsWith (prefix); }))
            << c.name << ": " << messages.joinIntoString ("\n");
    }
    EXPECT_EQ (container.getImage ("12_Hall_Dashes_svg"), nullptr);
    // The dashed picture has no key, and its line says the reader was ended at its limit.
    EXPECT_TRUE (testsupport::saysTheReaderWasEndedAtItsLimit (messages.joinIntoString ("\n").toStdString(),
                                                                "Could not read picture " + dashes.getFullPathName().toStdString() + ": "))
        << messages.joinIntoString ("\n");
    // The read that confirms the dashed picture's end at its limit is not this test's: stopped,
    // so that it costs the tests after it nothing.
    SvgPictureReader::stopConfirmationsForTesting();
}

TEST (MRImagesContainer, APictureAboutToShowIsDecodedAheadAtTheScaleItWillBeDrawnAt)
{
    TemporaryFolder temp;
    // The item folder holds one picture at scales 1 and 2.
    const auto item = temp.get().getChildFile ("Item");
    writeImage (item.getChildFile ("Big.png"), makeImage (40, 20));
    writeImage (item.getChildFile ("Big@2x.png"), makeImage (80, 40));
    MRImagesContainer container;
    container.bypassImageCache = true;
    // Bitmaps stay undecoded until prepareForDrawing or drawing asks for them.
    container.decodesWhenDrawn = true;
    container.loadItemPictures (item, { "Item_Big_png" });
    const auto picture = container.getImage ("Item_Big_png");
    ASSERT_NE (picture, nullptr);
    // A reference into the set the handle holds. It stays valid while the handle is held.
    const auto& bitmaps = *picture->getBitmaps();
    ASSERT_EQ (bitmaps.size(), 2u);
    // Nothing has been decoded yet at scale 2.
    ASSERT_FALSE (DeferredImagePixelData::isDecoded (bitmaps.at (2.0f)));

    // Starts decoding the scale-2 bitmap without waiting for it to finish.
    container.prepareForDrawing ("Item_Big_png", 2.0f);
    // A key that is not there is ignored.
    container.prepareForDrawing ("No_Such_png", 2.0f);
    // Polls every 2 ms for up to 10 seconds, because the decoding finishes on another thread.
    const auto until = juce::Time::getMillisecondCounter() + 10000;
    while (! DeferredImagePixelData::isDecoded (bitmaps.at (2.0f)) && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (2);
    EXPECT_TRUE (DeferredImagePixelData::isDecoded (bitmaps.at (2.0f)));
    EXPECT_FALSE (DeferredImagePixelData::isDecoded (bitmaps.at (1.0f))) << "only the scale that will be drawn";
}
