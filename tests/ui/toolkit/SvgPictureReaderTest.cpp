#include "ui/toolkit/SvgPictureReader.h"

#include "ui/toolkit/AKDefaultLookAndFeel.h"
#include "ui/toolkit/MRImagesContainer.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::String svg (const juce::String& size, const juce::String& body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + size + ">" + body + "</svg>";
}

/** Each test reads with an empty cache of its own and the tree's reader. */
class SvgPictureReaderTest : public ::testing::Test
{
protected:
    SvgPictureReaderTest()
    {
        SvgPictureReader::setCacheFolderForTesting (cache.get());
        SvgPictureReader::setProgramForTesting (juce::File (AURELITH_PICTURE_READER));
    }
    ~SvgPictureReaderTest() override { SvgPictureReader::setProgramForTesting (juce::File (AURELITH_PICTURE_READER)); }

    testsupport::TemporaryFolder cache;
};

/** The picture as the editor drew it in its own process before: the framework's reader and its
    drawing at the display scale, text in the editor's typeface. */
juce::Image drawnInProcess (const juce::String& text, int scale)
{
    const juce::SharedResourcePointer<AKDefaultLookAndFeel> editorsTypeface;
    const auto xml = juce::parseXML (text);
    const std::shared_ptr<juce::Drawable> drawable (juce::Drawable::createFromSVG (*xml));
    const AKImage picture (drawable);
    juce::Image image (juce::Image::ARGB, juce::roundToInt (picture.getWidth()) * scale, juce::roundToInt (picture.getHeight()) * scale, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    drawable->draw (g, 1.0f);
    return image;
}

/** The largest difference of any channel of any pixel, or 256 for images of other sizes; the
    mean difference of all channels in `mean` when given. */
int largestDifference (const juce::Image& a, const juce::Image& b, double* mean = nullptr)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return 256;
    int largest = 0;
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            // Both premultiplied: the PNG between them carries straight alpha, so a
            // translucent pixel may come back one or two steps off.
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            for (const auto& [u, v] : { std::pair { p.getAlpha(), q.getAlpha() }, { p.getRed(), q.getRed() },
                                       { p.getGreen(), q.getGreen() }, { p.getBlue(), q.getBlue() } })
            {
                largest = std::max (largest, std::abs ((int) u - (int) v));
                sum += std::abs ((int) u - (int) v);
            }
        }
    if (mean != nullptr)
        *mean = sum / (4.0 * a.getWidth() * a.getHeight());
    return largest;
}

struct Picture
{
    const char* name;
    juce::String text;
};

const Picture validPictures[] = {
    { "Shapes", svg ("width=\"64\" height=\"40\"", "<rect x=\"4\" y=\"4\" width=\"30\" height=\"20\" fill=\"#96be0d\"/>"
                                                     "<circle cx=\"48\" cy=\"24\" r=\"12\" fill=\"none\" stroke=\"#d9d9d9\" stroke-width=\"3\"/>") },
    { "Gradient", svg ("width=\"80\" height=\"50\"", "<defs><linearGradient id=\"g\" x1=\"0\" x2=\"1\"><stop offset=\"0\" stop-color=\"#383838\"/>"
                                                       "<stop offset=\"1\" stop-color=\"#96be0d\" stop-opacity=\"0.5\"/></linearGradient></defs>"
                                                       "<rect width=\"80\" height=\"50\" rx=\"8\" fill=\"url(#g)\"/>") },
    { "ClipPath", svg ("width=\"60\" height=\"60\"", "<defs><clipPath id=\"c\"><circle cx=\"30\" cy=\"30\" r=\"22\"/></clipPath></defs>"
                                                       "<g clip-path=\"url(#c)\"><rect width=\"60\" height=\"30\" fill=\"#d9d9d9\"/>"
                                                       "<rect y=\"30\" width=\"60\" height=\"30\" fill=\"#999999\"/></g>") },
    { "Text", svg ("width=\"120\" height=\"30\"", "<text x=\"4\" y=\"20\" font-size=\"14\" fill=\"#d9d9d9\">Hall 7 <tspan fill=\"#96be0d\">live</tspan></text>") },
    { "ViewBoxOffAndScaled", svg ("width=\"50\" height=\"30\" viewBox=\"-10 -10 100 60\"", "<path d=\"M0 0 L80 0 L40 40 Z\" fill=\"#96be0d\" opacity=\"0.7\"/>") },
};

class ValidPictures : public SvgPictureReaderTest, public ::testing::WithParamInterface<Picture>
{
};

TEST_P (ValidPictures, AreDrawnAsTheEditorDrewThemInItsOwnProcessAtEveryScale)
{
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    const auto set = SvgPictureReader::read (bytesOf (GetParam().text), allowance, &why);
    ASSERT_EQ (set.size(), 2u) << why;
    for (const int scale : { 1, 2 })
    {
        const auto expected = drawnInProcess (GetParam().text, scale);
        // Both premultiplied, with straight alpha in the PNG between them: a faint pixel may
        // come back a few steps off, never the picture as a whole.
        double mean = 0.0;
        EXPECT_LE (largestDifference (set.at ((float) scale), expected, &mean), 4) << "scale " << scale;
        EXPECT_LT (mean, 1.0) << "scale " << scale;
    }
}

INSTANTIATE_TEST_SUITE_P (Pictures, ValidPictures, ::testing::ValuesIn (validPictures),
                          [] (const auto& info) { return std::string (info.param.name); });

struct Hostile
{
    const char* name;
    juce::String text;
    const char* reason;
};

/** Minutes of the framework's reader: behind a decoy of the clip path's id, which the checks
    before it take for the clip path, every shape reads the real one's style sheet again. */
juce::String styleSheetBehindADecoyId()
{
    juce::String sheet = "<style>";
    for (int i = 0; sheet.length() < 60000; ++i)
        sheet << ".k" << i << "{fill:#" << juce::String::toHexString (i % 4096).paddedLeft ('0', 3) << "}";
    sheet << "</style>";
    juce::String shapes;
    for (int i = 0; i < 1000; ++i)
        shapes << "<rect class=\"k" << i << "\" width=\"1\" height=\"1\"/>";
    return svg ("width=\"10\" height=\"10\"", "<g><g id=\"c\"/></g><g clip-path=\"url(#c)\"><clipPath id=\"c\">" + sheet
                                                    + "<rect width=\"5\" height=\"5\"/></clipPath>" + shapes + "</g>");
}

const Hostile hostilePictures[] = {
    // A decoy id before a clip path that refers to itself: the framework's search recurses
    // until the stack is gone.
    { "ClipPathBehindADecoyId",
      svg ("width=\"10\" height=\"10\"", "<g><g id=\"c\"/></g><g clip-path=\"url(#c)\"><clipPath id=\"c\"><g><rect width=\"1\" height=\"1\"/></g>"
                                          "</clipPath><rect width=\"1\" height=\"1\"/></g>"),
      "picture reader refused it" },
    // Refused by the reader's own checks, which say why.
    { "NotEvenXml", "<svg width=\"10\"", "" },
    // A billion dashes: the framework's reader works on them until the reader's processor-time
    // limit ends it, which is the picture's doing, so the picture costs that time once per change.
    { "ABillionDashes", svg ("width=\"10\" height=\"10\"", "<path d=\"M0,0 L100000,0\" stroke=\"black\" stroke-dasharray=\"0.0001\"/>"),
      "it was ended by signal 24 (CPU time limit exceeded)" },
};

class HostilePictures : public SvgPictureReaderTest, public ::testing::WithParamInterface<Hostile>
{
};

TEST_P (HostilePictures, AreRefusedWithTheReasonAndKeptAsRefused)
{
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    const auto bytes = bytesOf (GetParam().text);
    EXPECT_TRUE (SvgPictureReader::read (bytes, allowance, &why).empty());
    EXPECT_TRUE (why.isNotEmpty() && why.contains (GetParam().reason)) << why;
    EXPECT_EQ (allowance, MRImagesContainer::itemPixelBudget);

    // Read once per change: the same bytes again start no process and give the same reason.
    const auto started = SvgPictureReader::processesStarted();
    juce::String again;
    EXPECT_TRUE (SvgPictureReader::read (bytes, allowance, &again).empty());
    EXPECT_EQ (again, why);
    EXPECT_EQ (SvgPictureReader::processesStarted(), started);
}

INSTANTIATE_TEST_SUITE_P (Pictures, HostilePictures, ::testing::ValuesIn (hostilePictures),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (SvgPictureReaderTest, AReaderThatRunsPastItsLimitIsStoppedThere)
{
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    EXPECT_TRUE (SvgPictureReader::read (bytesOf (styleSheetBehindADecoyId()), allowance, &why).empty());
    // Its own processor-time limit ends it (a signal), or the host's wall-time kill. How soon a kill
    // lands is the child runner's to show, with a child that only sleeps: here the host's own checks
    // of the picture share a loaded machine, and a bound on the whole read failed under sanitizers.
    EXPECT_TRUE (why.contains ("signal") || why.contains ("longer than its time")) << why.toStdString();
}

TEST_F (SvgPictureReaderTest, AReadPictureIsReadOncePerChange)
{
    auto allowance = MRImagesContainer::itemPixelBudget;
    const auto first = SvgPictureReader::read (bytesOf (validPictures[0].text), allowance);
    ASSERT_EQ (first.size(), 2u);
    const auto started = SvgPictureReader::processesStarted();
    EXPECT_TRUE (SvgPictureReader::isKnown (bytesOf (validPictures[0].text)));

    const auto again = SvgPictureReader::read (bytesOf (validPictures[0].text), allowance);
    ASSERT_EQ (again.size(), 2u);
    EXPECT_EQ (largestDifference (again.at (2.0f), first.at (2.0f)), 0);
    EXPECT_EQ (SvgPictureReader::processesStarted(), started);

    // A changed picture is read again; a kept reply damaged on disk is too, and replaced.
    EXPECT_FALSE (SvgPictureReader::isKnown (bytesOf (validPictures[1].text)));
    for (const auto& kept : cache.get().findChildFiles (juce::File::findFiles, false, "*.pictures"))
        kept.replaceWithText ("damaged");
    EXPECT_EQ (SvgPictureReader::read (bytesOf (validPictures[0].text), allowance).size(), 2u);
    EXPECT_EQ (SvgPictureReader::processesStarted(), started + 1);
}

TEST_F (SvgPictureReaderTest, AKeptPictureStillTakesItsPixelsFromTheItem)
{
    const auto bytes = bytesOf (validPictures[0].text); // 64 x 40: 12,800 pixels at both scales
    auto allowance = MRImagesContainer::itemPixelBudget;
    ASSERT_EQ (SvgPictureReader::read (bytes, allowance).size(), 2u);
    EXPECT_EQ (allowance, MRImagesContainer::itemPixelBudget - 64 * 40 * 5);

    juce::int64 little = 64 * 40 * 5 - 1;
    juce::String why;
    EXPECT_TRUE (SvgPictureReader::read (bytes, little, &why).empty());
    EXPECT_TRUE (why.contains ("may still take")) << why;
    EXPECT_EQ (little, 64 * 40 * 5 - 1);
}

TEST_F (SvgPictureReaderTest, WithoutTheProgramEveryPictureIsRefusedAndNothingIsKept)
{
    SvgPictureReader::setProgramForTesting (cache.child ("no-such-reader"));
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    EXPECT_TRUE (SvgPictureReader::read (bytesOf (validPictures[0].text), allowance, &why).empty());
    EXPECT_TRUE (why.contains ("cannot be started")) << why;
    // Once the program is there, the picture reads.
    EXPECT_FALSE (SvgPictureReader::isKnown (bytesOf (validPictures[0].text)));
}

TEST_F (SvgPictureReaderTest, ManyPicturesReadAtOnceFromManyThreadsAllArrive)
{
    constexpr int threads = 8;
    std::vector<std::thread> readers;
    std::atomic<int> read { 0 };
    for (int t = 0; t < threads; ++t)
        readers.emplace_back ([t, &read] {
            const auto text = svg ("width=\"" + juce::String (20 + t) + "\" height=\"16\"", "<rect width=\"10\" height=\"10\" fill=\"#96be0d\"/>");
            auto allowance = MRImagesContainer::itemPixelBudget;
            const auto set = SvgPictureReader::read (bytesOf (text), allowance);
            if (set.size() == 2 && set.at (1.0f).getWidth() == 20 + t)
                ++read;
        });
    for (auto& thread : readers)
        thread.join();
    EXPECT_EQ (read.load(), threads);
}

TEST_F (SvgPictureReaderTest, TheContainerEntersAPicturesBitmapsUnderItsName)
{
    const auto folder = cache.child ("Items/Hall");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("TileImage.svg").replaceWithText (validPictures[1].text));
    MRImagesContainer container;
    std::map<juce::String, juce::String> whyNot;
    container.loadItemPictures (folder, { "Hall_TileImage_svg" }, &whyNot);
    const auto picture = container.getImage ("Hall_TileImage_svg");
    ASSERT_NE (picture, nullptr) << whyNot["Hall_TileImage_svg"];
    EXPECT_EQ (picture->isVector(), 0);
    ASSERT_NE (picture->getBitmaps(), nullptr);
    EXPECT_EQ (picture->getBitmaps()->size(), 2u);
    EXPECT_EQ (picture->getWidth(), 80.0f);
    EXPECT_EQ (picture->getHeight(), 50.0f);
}

TEST_F (SvgPictureReaderTest, TheLibrarysContainerReadsAnUnknownPictureInTheBackground)
{
    const auto folder = cache.child ("Items/Hall");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("TileImage.svg").replaceWithText (validPictures[2].text));
    MRImagesContainer container;
    container.readsVectorPicturesInBackground = true;

    // The load leaves the picture to the container's reader and returns.
    const auto started = SvgPictureReader::processesStarted();
    container.loadItemPictures (folder, { "Hall_TileImage_svg" });
    ASSERT_TRUE (container.waitForBackgroundReads (20000));
    EXPECT_EQ (container.picturesReadInBackground(), 1);
    EXPECT_EQ (SvgPictureReader::processesStarted(), started + 1);
    ASSERT_NE (container.getImage ("Hall_TileImage_svg"), nullptr);

    // Known now: the next load (the next editor) enters it at once.
    MRImagesContainer next;
    next.readsVectorPicturesInBackground = true;
    next.loadItemPictures (folder, { "Hall_TileImage_svg" });
    EXPECT_NE (next.getImage ("Hall_TileImage_svg"), nullptr);
    EXPECT_EQ (next.picturesReadInBackground(), 0);
}
} // namespace
