// Pictures decoded when drawn: what they draw against what a decode made at once draws, what
// the process's budget keeps, and what a body that does not decode leaves.
#include "ToolkitFixtures.h"

#include "processor/foundation/LogList.h"
#include "ui/toolkit/DecodedPixelBudget.h"
#include "ui/toolkit/DeferredImagePixelData.h"
#include "ui/toolkit/ImageDecoder.h"

#include "support/PlainPng.h"

#include <gtest/gtest.h>

#include <cstring>

using toolkitfixtures::samePixels;

namespace
{
/** The process's budget at the given limit for one test, as it was after; pictures drawn a
    moment ago are not taken to be on a screen, unless `shownMilliseconds` says otherwise. It
    starts empty: the pictures that earlier tests drew and still hold (built-in ones among them)
    give up their pixels first, so that the budget holds only the test's own. */
struct BudgetLimit
{
    explicit BudgetLimit (size_t bytes, juce::uint32 shownMilliseconds = 0)
        : before (DecodedPixelBudget::process().getLimit()), shownBefore (DecodedPixelBudget::process().getShownMilliseconds())
    {
        DecodedPixelBudget::process().setShownMilliseconds (0);
        DecodedPixelBudget::process().setLimit (0);
        DecodedPixelBudget::process().setShownMilliseconds (shownMilliseconds);
        DecodedPixelBudget::process().setLimit (bytes);
    }
    ~BudgetLimit()
    {
        DecodedPixelBudget::process().setShownMilliseconds (shownBefore);
        DecodedPixelBudget::process().setLimit (before);
    }
    const size_t before;
    const juce::uint32 shownBefore;
};

/** A picture with a gradient and a transparent corner, so resampling and alpha both show. */
juce::Image gradientPicture (int width, int height, bool withAlpha)
{
    juce::Image image (withAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::navy, 0.0f, 0.0f, juce::Colours::gold, (float) width, (float) height, false));
    g.fillAll();
    if (withAlpha)
    {
        g.setColour (juce::Colours::red.withAlpha (0.4f));
        g.fillEllipse (0.0f, 0.0f, (float) width / 2.0f, (float) height / 2.0f);
        image.clear ({ width - 8, height - 8, 8, 8 });
    }
    return image;
}

juce::MemoryBlock encodeJpeg (const juce::Image& image)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream stream (bytes, false);
    juce::JPEGImageFormat format;
    format.setQuality (0.9f);
    format.writeImageToStream (image, stream);
    return bytes;
}

juce::Image deferred (const juce::MemoryBlock& bytes, const juce::String& source = "test picture")
{
    return ImageDecoder::decodeWhenDrawn (bytes, source);
}

/** What drawing the picture scaled into a tile, and a region of it one to one, gives. */
juce::Image drawnThrough (const juce::Image& picture)
{
    juce::Image canvas (juce::Image::ARGB, 120, 90, true);
    juce::Graphics g (canvas);
    g.fillAll (juce::Colours::darkgrey);
    g.drawImage (picture, 0, 0, 80, 50, 0, 0, picture.getWidth(), picture.getHeight());
    g.drawImage (picture, 80, 50, 40, 40, 10, 12, 40, 40);
    return canvas;
}

int linesStartingWith (const juce::String& start)
{
    int count = 0;
    for (const auto& line : LogList::getMessages())
        count += line.startsWith (start) ? 1 : 0;
    return count;
}
}

TEST (DeferredImagePixelData, DrawsPixelForPixelWhatADecodeAtOnceDrawsAndDecodesOnlyWhenRead)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        juce::Image::PixelFormat format;
    };
    const Case cases[] = {
        { "PNG with alpha", toolkitfixtures::encodePng (gradientPicture (96, 64, true)), juce::Image::ARGB },
        { "PNG without alpha", toolkitfixtures::encodePng (gradientPicture (96, 64, false)), juce::Image::RGB },
        { "JPEG", encodeJpeg (gradientPicture (96, 64, false)), juce::Image::RGB },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto now = ImageDecoder::decode (c.bytes.getData(), c.bytes.getSize());
        const auto later = deferred (c.bytes);
        ASSERT_TRUE (now.isValid());
        ASSERT_TRUE (DeferredImagePixelData::isDeferred (later));
        EXPECT_EQ (later.getFormat(), c.format);
        EXPECT_EQ (later.getFormat(), now.getFormat());
        EXPECT_EQ (later.getBounds(), now.getBounds());
        EXPECT_EQ (later.getProperties()->getWithDefault ("originalImageHadAlpha", -1),
                   now.getProperties()->getWithDefault ("originalImageHadAlpha", -2));
        EXPECT_FALSE (DeferredImagePixelData::isDecoded (later)) << "asking its size decoded it";

        EXPECT_TRUE (samePixels (drawnThrough (later), drawnThrough (now)));
        EXPECT_TRUE (DeferredImagePixelData::isDecoded (later));
        EXPECT_TRUE (samePixels (later.createCopy(), now));
        EXPECT_EQ (later.createCopy().getFormat(), now.getFormat());
    }
}

TEST (DeferredImagePixelData, TheBudgetGivesUpTheLeastRecentlyDrawnAndAPictureDecodesAgainAlike)
{
    const auto bytes = toolkitfixtures::encodePng (gradientPicture (200, 100, true)); // 80,000 bytes decoded
    const auto reference = drawnThrough (ImageDecoder::decode (bytes.getData(), bytes.getSize()));
    const BudgetLimit twoAndAHalf (200000);
    const auto heldBefore = DecodedPixelBudget::process().heldBytes();
    ASSERT_EQ (heldBefore, 0u) << "another test left pictures decoded";

    juce::Image a = deferred (bytes), b = deferred (bytes), c = deferred (bytes);
    drawnThrough (a);
    drawnThrough (b);
    drawnThrough (a); // now b is the least recently drawn
    drawnThrough (c);
    EXPECT_TRUE (DeferredImagePixelData::isDecoded (a));
    EXPECT_FALSE (DeferredImagePixelData::isDecoded (b));
    EXPECT_TRUE (DeferredImagePixelData::isDecoded (c));
    EXPECT_EQ (DecodedPixelBudget::process().heldBytes(), 160000u);

    EXPECT_TRUE (samePixels (drawnThrough (b), reference)) << "decoded again, it draws as before";
    EXPECT_FALSE (DeferredImagePixelData::isDecoded (a));
    EXPECT_LE (DecodedPixelBudget::process().heldBytes(), 200000u);

    // A picture larger than the whole limit still draws, held alone while it is on a screen.
    DecodedPixelBudget::process().setLimit (1000);
    DecodedPixelBudget::process().setShownMilliseconds (60000);
    EXPECT_TRUE (samePixels (drawnThrough (a), reference));
    EXPECT_EQ (DecodedPixelBudget::process().heldBytes(), 80000u);

    a = b = c = {};
    EXPECT_EQ (DecodedPixelBudget::process().heldBytes(), 0u) << "pictures that go stop counting";
}

TEST (DeferredImagePixelData, PicturesOnAScreenKeepTheirPixelsPastTheLimit)
{
    // Two editors' big views that do not fit the limit together: each repaint would otherwise
    // decode again what the other's dropped.
    const auto bytes = toolkitfixtures::encodePng (gradientPicture (200, 100, true)); // 80,000 bytes decoded
    const BudgetLimit oneAndAHalf (120000, 60000);
    juce::Image first = deferred (bytes), second = deferred (bytes);
    drawnThrough (first);
    drawnThrough (second);
    EXPECT_TRUE (DeferredImagePixelData::isDecoded (first));
    EXPECT_TRUE (DeferredImagePixelData::isDecoded (second));
    EXPECT_EQ (DecodedPixelBudget::process().heldBytes(), 160000u);

    DecodedPixelBudget::process().setShownMilliseconds (0); // a minute on: neither is on a screen now
    juce::Image third = deferred (bytes);
    drawnThrough (third);
    EXPECT_FALSE (DeferredImagePixelData::isDecoded (first));
    EXPECT_FALSE (DeferredImagePixelData::isDecoded (second));
    EXPECT_LE (DecodedPixelBudget::process().heldBytes(), 120000u);
}

TEST (DeferredImagePixelData, PixelsInUseOutliveTheBudgetTakingThemAndWrittenPixelsAreKept)
{
    const auto bytes = toolkitfixtures::encodePng (gradientPicture (64, 64, true));
    const auto reference = ImageDecoder::decode (bytes.getData(), bytes.getSize());
    const BudgetLimit tight (64 * 64 * 4);

    auto first = deferred (bytes);
    {
        const juce::Image::BitmapData reading (first, juce::Image::BitmapData::readOnly);
        drawnThrough (deferred (bytes)); // takes `first`'s pixels from the budget
        EXPECT_FALSE (DeferredImagePixelData::isDecoded (first));
        for (int y = 0; y < 64; y += 7)
            for (int x = 0; x < 64; x += 7)
                ASSERT_EQ (reading.getPixelColour (x, y), reference.getPixelAt (x, y)) << "pixels freed under a reader";
    }

    auto written = deferred (bytes);
    {
        juce::Graphics g (written);
        g.setColour (juce::Colours::lime);
        g.fillRect (0, 0, 4, 4);
    }
    DecodedPixelBudget::process().setLimit (0);
    drawnThrough (deferred (bytes));
    EXPECT_TRUE (DeferredImagePixelData::isDecoded (written)) << "written pixels cannot be decoded again";
    EXPECT_EQ (written.getPixelAt (1, 1), juce::Colours::lime);
    EXPECT_EQ (written.getPixelAt (40, 40), reference.getPixelAt (40, 40));
}

TEST (DeferredImagePixelData, ABodyThatDoesNotDecodeIsDrawnEmptyAndLoggedOnce)
{
    const auto sound = toolkitfixtures::encodePng (gradientPicture (120, 80, true));
    const auto jpeg = encodeJpeg (gradientPicture (120, 80, false));
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    juce::MemoryBlock cutPng (sound.getData(), sound.getSize() - 40);
    juce::MemoryBlock flippedPng (sound);
    static_cast<char*> (flippedPng.getData())[sound.getSize() / 2] ^= 0x5a;
    juce::MemoryBlock cutJpeg (jpeg.getData(), jpeg.getSize() / 2);
    // A header that claims another size than the body holds.
    const auto wider = toolkitfixtures::encodePng (gradientPicture (121, 80, true));
    juce::MemoryBlock lying (sound);
    std::memcpy (static_cast<char*> (lying.getData()) + 16, static_cast<const char*> (wider.getData()) + 16, 13 + 4); // IHDR and its CRC
    const Case cases[] = {
        { "a PNG cut short", cutPng },
        { "a PNG with a flipped byte", flippedPng },
        { "a JPEG cut in half", cutJpeg },
        { "a PNG whose header claims a column more", lying },
    };

    const BudgetLimit tight (1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LogList::clear();
        const auto picture = deferred (c.bytes, c.what);
        ASSERT_TRUE (picture.isValid()) << "the header reads: the picture is entered";
        for (int turn = 0; turn < 3; ++turn)
        {
            drawnThrough (deferred (sound)); // takes the damaged picture's pixels each turn
            // Cleared pixels: transparent for a picture with alpha, black for one without.
            EXPECT_TRUE (samePixels (drawnThrough (picture), drawnThrough (juce::Image (picture.getFormat(), 120, 80, true))));
        }
        EXPECT_EQ (linesStartingWith ("Could not decode the picture " + juce::String (c.what) + ": "), 1)
            << LogList::getMessages().joinIntoString ("\n");
    }
}

TEST (DeferredImagePixelData, BytesThatWeighMoreThanTheirPixelsAreDecodedAtOnceAndNotKept)
{
    // A 16 x 16 picture behind 200 KB of a chunk no reader needs: kept, its bytes would cost
    // fifty times its pixels, for every item that carries such a picture.
    const auto sound = toolkitfixtures::encodePng (gradientPicture (16, 16, true));
    const std::string padding (200000, 'x');
    std::string padded (static_cast<const char*> (sound.getData()), 33); // signature and IHDR
    padded += testsupport::pngChunk ("zzZz", padding); // ancillary and unknown: readers skip it
    padded.append (static_cast<const char*> (sound.getData()) + 33, sound.getSize() - 33);

    const juce::MemoryBlock bytes (padded.data(), padded.size());
    const auto image = deferred (bytes);
    ASSERT_TRUE (image.isValid());
    EXPECT_FALSE (DeferredImagePixelData::isDeferred (image));
    EXPECT_TRUE (samePixels (image, ImageDecoder::decode (sound.getData(), sound.getSize())));

    juce::MemoryBlock cut (padded.data(), padded.size() - 30);
    juce::String why;
    EXPECT_FALSE (ImageDecoder::decodeWhenDrawn (cut, "cut", &why).isValid()) << "decoded at once, refused at once";
    EXPECT_TRUE (why.isNotEmpty());
}
