#include "ui/toolkit/MRImagesContainer.h"
#include "processor/foundation/LogList.h"
#include "ui/toolkit/ImageNames.h"
#include "ui/toolkit/SVGPictureCheck.h"
#include "ui/toolkit/SVGReaderWork.h"

#include "processor/foundation/LogList.h"
#include "support/SpecialFiles.h"

#include "ToolkitFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

using namespace toolkitfixtures;

namespace
{
void writeSvg (const juce::File& file, const juce::String& fill)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                          "<rect width=\"10\" height=\"10\" fill=\""
                          + fill + "\"/></svg>");
}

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
    EXPECT_EQ (toImageKeyName ("Tile Image @2x.jpg"), "Tile_Image_2x_jpg");
    EXPECT_EQ (toBinaryResourceName ("TileImage.jpg"), "TileImage_jpg");

    juce::String folderName ("12_Hall A 2.0@x");
    toUnderscoredName (folderName);
    EXPECT_EQ (folderName, "12_Hall_A_2_0@x"); // "@" is not touched here
    juce::String viaContainer ("a.b c");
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
    ParsingContainer container;
    for (const auto& c : cases)
    {
        juce::String base;
        float scale = 0.0f;
        const bool parsed = container.parseImageName (c.name, base, scale);
        EXPECT_EQ (parsed, c.parses) << c.name;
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
    EXPECT_EQ (MRImagesContainer::prefixWithParentFolders (file, "TileImage_jpg", 0), "TileImage_jpg");
    EXPECT_EQ (MRImagesContainer::prefixWithParentFolders (file, "TileImage_jpg", 1), "Room A_TileImage_jpg");
    EXPECT_EQ (MRImagesContainer::prefixWithParentFolders (file, "TileImage_jpg", 2), "Spaces_Room A_TileImage_jpg");
}

TEST (MRImagesContainer, LoadsAFolderTreeUnderPrefixedKeysAndScales)
{
    TemporaryFolder temp;
    const auto item = temp.get().getChildFile ("12_Hall");
    writeImage (item.getChildFile ("TileImage.jpg"), makeImage (20, 10));
    writeImage (item.getChildFile ("TileImage@2x.jpg"), makeImage (40, 20));
    writeImage (item.getChildFile ("Box.png"), makeImage (4, 4)); // not an image name
    writeImage (item.getChildFile ("Wide@1.5x.png"), makeImage (6, 6)); // unknown marker
    writeImage (item.getChildFile ("PS1").getChildFile ("Front.png"), makeImage (8, 8));
    writeSvg (item.getChildFile ("Icon.svg"), "red");
    item.getChildFile ("Broken.png").replaceWithText ("not a picture");
    const auto sound = encodePng (makeImage (30, 30));
    item.getChildFile ("Cut.png").replaceWithData (sound.getData(), sound.getSize() / 2); // a broken download
    item.getChildFile ("notes.txt").replaceWithText ("ignored");

    MRImagesContainer container;
    container.bypassImageCache = true;
    EXPECT_EQ (container.loadImagesFromFolder (item), 3);

    const auto tile = container.getImage ("12_Hall_TileImage_jpg");
    ASSERT_NE (tile, nullptr);
    EXPECT_EQ (tile->isVector(), 0);
    ASSERT_EQ (tile->getBitmaps()->size(), 2u);
    EXPECT_EQ (tile->getBitmaps()->at (1.0f).getWidth(), 20);
    EXPECT_EQ (tile->getBitmaps()->at (2.0f).getWidth(), 40);

    ASSERT_NE (container.getImage ("12_Hall_PS1_Front_png"), nullptr);
    const auto icon = container.getImage ("12_Hall_Icon_svg");
    ASSERT_NE (icon, nullptr);
    EXPECT_EQ (icon->isVector(), 1);

    for (const char* absent : { "12_Hall_Box_png", "12_Hall_Wide_png", "12_Hall_Wide1_5x_png", "12_Hall_Broken_png", "12_Hall_Cut_png", "TileImage_jpg" })
        EXPECT_EQ (container.getImage (absent), nullptr) << absent;

    // A missing folder and a path naming a file load nothing and keep what is there.
    EXPECT_EQ (container.loadImagesFromFolder (temp.get().getChildFile ("missing")), 3);
    EXPECT_EQ (container.loadImagesFromFolder (item.getChildFile ("TileImage.jpg")), 3);
    EXPECT_EQ (container.loadImagesFromFolder (juce::File()), 3);
}

TEST (MRImagesContainer, PipesAmongAnItemsPicturesAreLoggedAndNeverBlock)
{
    // A tile or a vector picture that was a pipe hung the editor as it opened.
    TemporaryFolder temp;
    const auto item = temp.get().getChildFile ("12_Hall");
    writeImage (item.getChildFile ("PreviewImage.jpg"), makeImage (20, 10));
    item.createDirectory();
    for (const char* name : { "TileImage.jpg", "Icon.svg" })
        ASSERT_TRUE (testsupport::specialfiles::makeFifo (item.getChildFile (name)));

    LogList::clear();
    MRImagesContainer container;
    container.bypassImageCache = true;
    auto loaded = std::async (std::launch::async, [&container, &item] { return container.loadImagesFromFolder (item); });
    ASSERT_EQ (loaded.wait_for (std::chrono::seconds (2)), std::future_status::ready) << "the load blocked on a pipe";
    EXPECT_EQ (loaded.get(), 1);
    EXPECT_NE (container.getImage ("12_Hall_PreviewImage_jpg"), nullptr);
    // One line for each refused file, naming it.
    const auto logged = LogList::getMessages();
    EXPECT_EQ (logged.size(), 2) << logged.joinIntoString ("\n");
    for (const char* name : { "Icon.svg", "TileImage.jpg" })
    {
        const auto path = item.getChildFile (name).getFullPathName();
        EXPECT_TRUE (std::any_of (logged.begin(), logged.end(), [&path] (const juce::String& line) { return line.contains (path); }))
            << name << ":\n" << logged.joinIntoString ("\n");
    }
}

TEST (MRImagesContainer, ReloadingKeepsTheFirstDrawableAndReplacesBitmaps)
{
    TemporaryFolder temp;
    const auto item = temp.get().getChildFile ("News");
    writeSvg (item.getChildFile ("Icon.svg"), "red");
    writeImage (item.getChildFile ("NewsImage.png"), makeImage (10, 10));

    MRImagesContainer container;
    container.bypassImageCache = true;
    ASSERT_EQ (container.loadImagesFromFolder (item), 2);
    const auto firstDrawable = container.getImage ("News_Icon_svg")->getDrawable();

    writeSvg (item.getChildFile ("Icon.svg"), "blue");
    writeImage (item.getChildFile ("NewsImage.png"), makeImage (12, 12));
    ASSERT_EQ (container.loadImagesFromFolder (item), 2);
    EXPECT_EQ (container.getImage ("News_Icon_svg")->getDrawable(), firstDrawable);
    EXPECT_EQ (container.getImage ("News_NewsImage_png")->getBitmaps()->at (1.0f).getWidth(), 12);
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
    for (const auto& c : { Case { 2.0f, "TileImage@2x.jpg" }, Case { 1.0f, "TileImage@.jpg" }, Case { 7.0f, "TileImage@.jpg" } })
    {
        auto file = temp.get().getChildFile ("TileImage.jpg");
        file.replaceWithText ("new");
        temp.get().getChildFile (c.expected).replaceWithText ("an older file of the target name");

        ASSERT_TRUE (container.addScaleSuffix (file, c.scale)) << c.scale;
        EXPECT_EQ (file, temp.get().getChildFile (c.expected));
        EXPECT_EQ (file.loadFileAsString(), "new");
        EXPECT_FALSE (temp.get().getChildFile ("TileImage.jpg").exists());
    }

    auto missing = temp.get().getChildFile ("Missing.jpg");
    EXPECT_FALSE (container.addScaleSuffix (missing, 2.0f));
    EXPECT_EQ (missing, temp.get().getChildFile ("Missing.jpg"));
}

TEST (MRImagesContainer, WriteBaseScaleImageWritesAHalfSizeCopyReplacingAnOldFile)
{
    TemporaryFolder temp;
    MRImagesContainer container;

    const auto full = temp.get().getChildFile ("TileImage@2x.png");
    writeImage (full, makeImage (200, 101));
    const auto base = temp.get().getChildFile ("TileImage.png");
    writeImage (base, makeImage (300, 300, juce::Colours::blue)); // must be replaced, not appended to

    juce::String baseName;
    ASSERT_TRUE (container.writeBaseScaleImage (full, baseName));
    EXPECT_EQ (baseName, "TileImage.png");
    const auto written = juce::ImageFileFormat::loadFrom (base);
    ASSERT_TRUE (written.isValid());
    EXPECT_EQ (written.getWidth(), 100);
    EXPECT_EQ (written.getHeight(), 50);
    juce::MemoryBlock expected;
    {
        juce::MemoryOutputStream stream (expected, false);
        juce::PNGImageFormat().writeImageToStream (written, stream);
    }
    EXPECT_LT (base.getSize(), (juce::int64) expected.getSize() * 2) << "the old file's bytes are still there";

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
        juce::MemoryOutputStream stream (bytes, false);
        juce::JPEGImageFormat().writeImageToStream (makeImage (40, 20), stream);
        stream.flush();
        cutJpeg.replaceWithData (bytes.getData(), bytes.getSize() - 60);
    }
    // A downloaded GIF of 65535 x 65535 under a JPEG's name took the installer to 6 GB and more.
    const auto hugeGif = temp.get().getChildFile ("Huge@2x.jpg");
    const auto gif = gifClaiming (65535, 65535, 65535, 65535);
    hugeGif.replaceWithData (gif.getData(), gif.getSize());
    LogList::clear();

    juce::String name ("untouched");
    EXPECT_TRUE (container.writeBaseScaleImage (plain, name)); // scale 1: named, nothing written
    EXPECT_EQ (name, "Plain.png");
    EXPECT_EQ (temp.get().findChildFiles (juce::File::findFiles, false).size(), 6);

    for (const auto& file : { unknownMarker, notImage, broken, cutJpeg, hugeGif, temp.get().getChildFile ("Missing@2x.png") })
    {
        juce::String baseName ("untouched");
        EXPECT_FALSE (container.writeBaseScaleImage (file, baseName)) << file.getFileName();
        EXPECT_EQ (baseName, "untouched");
    }
    EXPECT_FALSE (temp.get().getChildFile ("TileImage.jpg").exists());
    EXPECT_FALSE (temp.get().getChildFile ("Huge.jpg").exists());
    const auto refusal = "Could not decode the picture " + hugeGif.getFullPathName() + ": a GIF picture";
    const auto messages = LogList::getMessages();
    EXPECT_TRUE (std::any_of (messages.begin(), messages.end(), [&refusal] (const juce::String& m) { return m.startsWith (refusal); }))
        << messages.joinIntoString ("\n");
}

TEST (MRImagesContainer, ABitmapSetWinsOverADrawableOfTheSameName)
{
    ParsingContainer container;
    container.drawables["Both_svg"] = std::shared_ptr<juce::Drawable> (new juce::DrawableRectangle());
    container.bitmapSets["Both_svg"] = std::make_shared<const AKImage::BitmapSet> (AKImage::BitmapSet { { 1.0f, makeImage (3, 3) } });
    const auto image = container.getImage ("Both_svg");
    ASSERT_NE (image, nullptr);
    EXPECT_EQ (image->isVector(), 0);
    EXPECT_EQ (image->getBitmaps(), container.bitmapSets.at ("Both_svg").get());
    EXPECT_EQ (container.getImage ("Unknown"), nullptr);
}

TEST (MRImagesContainer, OnlyTheCachingFormSharesDecodedFilesThroughTheImageCache)
{
    TemporaryFolder temp;
    const auto item = temp.get().getChildFile ("Cached" + juce::Uuid().toString().substring (0, 8));
    writeImage (item.getChildFile ("Tile.png"), makeImage (10, 10));

    MRImagesContainer caching;
    caching.loadImagesFromFolder (item);
    writeImage (item.getChildFile ("Tile.png"), makeImage (20, 20));

    MRImagesContainer cachingAgain;
    cachingAgain.loadImagesFromFolder (item);
    const auto key = item.getFileName() + "_Tile_png";
    EXPECT_EQ (cachingAgain.getImage (key)->getBitmaps()->at (1.0f).getWidth(), 10); // decoded once, shared

    MRImagesContainer bypassing;
    bypassing.bypassImageCache = true;
    bypassing.loadImagesFromFolder (item);
    EXPECT_EQ (bypassing.getImage (key)->getBitmaps()->at (1.0f).getWidth(), 20);
}

TEST (MRImagesContainer, HostilePicturesAreRefusedAndLoggedAndTheRestLoad)
{
    // Groups of ten references to the group before: seven levels expand to some 10^7 elements.
    juce::String fanOut ("<svg><g id=\"g0\"><rect width=\"1\" height=\"1\"/></g>");
    for (int level = 1; level <= 7; ++level)
    {
        fanOut << "<g id=\"g" << level << "\">";
        for (int i = 0; i < 10; ++i)
            fanOut << "<use xlink:href=\"#g" << (level - 1) << "\"/>";
        fanOut << "</g>";
    }
    fanOut << "</svg>";

    const auto dataLink = [] (const juce::MemoryBlock& bytes) { return "data:image/png;base64," + juce::Base64::toBase64 (bytes.getData(), bytes.getSize()); };
    // One picture of a million pixels, which the framework's SVG reader decodes afresh for each
    // reference to it.
    juce::String redrawn ("<svg><image id=\"p\" xlink:href=\"" + dataLink (encodePng (makeImage (1024, 1024))) + "\"/>");
    for (int i = 0; i < 20; ++i)
        redrawn << "<use xlink:href=\"#p\"/>";
    redrawn << "</svg>";
    const auto stretched = "<svg><image width=\"100000\" height=\"100000\" xlink:href=\"" + dataLink (encodePng (makeImage (1, 1))) + "\"/></svg>";

    struct Case
    {
        const char* name;
        juce::String text;
        juce::String logged;
    };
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
        // The framework's reader took 23 s over 60,000 of these.
        { "SideBySide", "<svg><g>" + juce::String::repeatedString ("<rect width=\"1\" height=\"1\"/>", 9000) + "</g></svg>",
          "groups of too many elements side by side" },
        // The framework's number reader overflows an int adding up these exponents.
        { "LongExponentPicture", "<svg><image width=\"-5\" height=\"1e8888888888888888888\" xlink:href=\"" + dataLink (encodePng (makeImage (1, 1))) + "\"/></svg>",
          "a number whose exponent is too long to read" },
        { "LongExponentPath", "<svg><path d=\"M0 0 L1.e-00001234567890 1\"/></svg>", "a number whose exponent is too long to read" },
        { "LongExponentStyle", "<svg><style>rect { opacity: 5E+9999999999 }</style></svg>", "a number whose exponent is too long to read" },
        // Crashed the host: a billion dashes, and a clip path inherited inside itself.
        { "Dashes", "<svg><path d=\"M0,0 L100000,0\" stroke=\"black\" stroke-dasharray=\"0.0001\"/></svg>",
          "strokes whose dashes make more than " + juce::String (SVGReaderWork::maximumDashes) + " pieces" },
        { "ClipInsideItself", "<svg><g clip-path=\"url(#c)\"><clipPath id=\"c\"><g><rect width=\"1\" height=\"1\"/></g></clipPath></g></svg>",
          "references nested too deeply" },
    };

    TemporaryFolder temp;
    const auto item = temp.get().getChildFile ("12_Hall");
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
    writeImage (item.getChildFile ("TileImage.jpg"), makeImage (20, 10));
    // Pictures that do not decode are taken out of a picture, which then loads without them.
    const auto gifLink = [] (int width, int height) {
        const auto gif = gifClaiming (width, height, width, height);
        return "data:image/gif;base64," + juce::Base64::toBase64 (gif.getData(), gif.getSize());
    };
    const auto withGifs = item.getChildFile ("WithGifs.svg");
    ASSERT_TRUE (withGifs.replaceWithText ("<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image xlink:href=\"" + gifLink (65535, 65535)
                                           + "\"/><image xlink:href=\"" + gifLink (65535, 1) + "\"/><image xlink:href=\"" + gifLink (0, 0)
                                           + "\"/><rect width=\"2\" height=\"2\"/></svg>"));
    LogList::clear();

    MRImagesContainer container;
    container.bypassImageCache = true;
    EXPECT_EQ (container.loadImagesFromFolder (item), 3);
    EXPECT_NE (container.getImage ("12_Hall_Good_svg"), nullptr);
    EXPECT_NE (container.getImage ("12_Hall_TileImage_jpg"), nullptr);
    EXPECT_NE (container.getImage ("12_Hall_WithGifs_svg"), nullptr);

    const auto messages = LogList::getMessages();
    const auto removal = "Removed 3 embedded picture(s) from " + withGifs.getFullPathName() + " (first: a GIF picture";
    EXPECT_TRUE (std::any_of (messages.begin(), messages.end(), [&removal] (const juce::String& m) { return m.startsWith (removal); }))
        << messages.joinIntoString ("\n");
    for (const auto& c : cases)
    {
        EXPECT_EQ (container.getImage ("12_Hall_" + juce::String (c.name) + "_svg"), nullptr) << c.name;
        const auto prefix = "Could not read picture " + item.getChildFile (juce::String (c.name) + ".svg").getFullPathName() + ": " + c.logged;
        EXPECT_TRUE (std::any_of (messages.begin(), messages.end(), [&prefix] (const juce::String& m) { return m.startsWith (prefix); }))
            << c.name << ": " << messages.joinIntoString ("\n");
    }
}
