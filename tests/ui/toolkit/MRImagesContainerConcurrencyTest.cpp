#include "ui/toolkit/AKComponentWithBackgroundImg.h"
#include "ui/toolkit/AKDefaultLookAndFeel.h"
#include "ui/toolkit/DecodedPixelBudget.h"
#include "ui/toolkit/DeferredImagePixelData.h"
#include "ui/toolkit/ImageDecoder.h"
#include "ui/toolkit/MRImagesContainer.h"

#include "ToolkitFixtures.h"
#include "support/JoinOnExit.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace toolkitfixtures;

namespace
{

/** Two versions of one item folder: loading either fills the same names. */
struct TwoVersions
{
    TwoVersions()
    {
        for (const auto& [version, colour] : { std::pair { "red", juce::Colours::red }, std::pair { "blue", juce::Colours::blue } })
        {
            const auto item = temp.get().getChildFile (version).getChildFile ("Item");
            writeImage (item.getChildFile ("Tile.png"), makeImage (16, 8, colour));
            writeImage (item.getChildFile ("Tile@2x.png"), makeImage (32, 16, colour));
            writeImage (item.getChildFile ("Sub").getChildFile ("Preview.jpg"), makeImage (24, 12, colour));
            item.getChildFile ("Icon.svg").replaceWithText ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"6\" height=\"6\"><rect width=\"6\" height=\"6\"/></svg>");
        }
    }
    juce::File item (const char* version) const { return temp.get().getChildFile (version).getChildFile ("Item"); }

    TemporaryFolder temp;
};

/** The threads on which decoded pixels of NotingPixels went, and how many decodes made them. */
struct PixelRecord
{
    std::mutex lock;
    std::vector<std::thread::id> freedOn;
    std::atomic<int> decodes { 0 };
};
PixelRecord& pixelRecord()
{
    static PixelRecord record;
    return record;
}

/** Software pixels that note the thread they are freed on. */
class NotingPixels final : public juce::ImagePixelData
{
public:
    NotingPixels (juce::Image::PixelFormat format, int width, int height)
        : juce::ImagePixelData (format, width, height), inner (format, width, height, true, juce::SoftwareImageType())
    {
    }
    ~NotingPixels() override
    {
        const std::lock_guard<std::mutex> hold (pixelRecord().lock);
        pixelRecord().freedOn.push_back (std::this_thread::get_id());
    }
    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override { return inner.getPixelData()->createLowLevelContext(); }
    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        inner.getPixelData()->initialiseBitmapData (bitmap, x, y, mode);
    }
    Ptr clone() override { return inner.getPixelData()->clone(); }
    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

private:
    juce::Image inner;
};

struct NotingType final : juce::ImageType
{
    juce::ImagePixelData::Ptr create (juce::Image::PixelFormat format, int width, int height, bool) const override
    {
        return *new NotingPixels (format, width, height);
    }
    int getTypeID() const override { return 0x4e4f5445; }
};

juce::Image notingDecode (const void* data, size_t size, juce::String* whyNot, const juce::ImageType*)
{
    ++pixelRecord().decodes;
    const NotingType type;
    return ImageDecoder::decode (data, size, whyNot, &type);
}

}

// The content library's container is filled on other threads while the editor looks up and
// draws its pictures; lookups never see a set that is empty or half replaced.
TEST (MRImagesContainerConcurrency, ALoadingThreadAndADrawingReader)
{
    const TwoVersions versions;
    MRImagesContainer images;
    images.bypassImageCache = true;
    ASSERT_EQ (images.loadImagesFromFolder (versions.item ("red")), 3);

    std::atomic<bool> done { false };
    std::atomic<int> loads { 0 };
    juce::Thread::launch ([&] {
        for (int i = 0; i < 60; ++i)
        {
            images.loadImagesFromFolder (versions.item (i % 2 == 0 ? "blue" : "red"));
            ++loads;
        }
        done = true;
    });

    AKComponentWithBackgroundImg panel;
    int draws = 0;
    while (! done || draws == 0)
    {
        for (const char* name : { "Item_Tile_png", "Item_Sub_Preview_jpg" })
        {
            const auto image = images.getImage (name);
            ASSERT_NE (image, nullptr) << name;
            ASSERT_FALSE (image->getBitmaps()->empty()) << name;
            panel.setBackgroundImage (image);
            const auto pixel = snapshot (panel, 2.0f).getPixelAt (4, 4);
            EXPECT_TRUE (pixel.getRed() > 200 || pixel.getBlue() > 200) << name;
        }
        EXPECT_NE (images.getImage ("Item_Icon_svg"), nullptr);
        ++draws;
    }
    EXPECT_EQ (loads.load(), 60);
}

TEST (MRImagesContainerConcurrency, AHandleTakenBeforeAReloadKeepsDrawingItsBitmaps)
{
    const TwoVersions versions;
    MRImagesContainer images;
    images.bypassImageCache = true;
    images.loadImagesFromFolder (versions.item ("red"));
    const auto before = images.getImage ("Item_Tile_png");

    images.loadImagesFromFolder (versions.item ("blue"));
    const auto after = images.getImage ("Item_Tile_png");

    AKComponentWithBackgroundImg panel (before);
    EXPECT_EQ (snapshot (panel, 1.0f).getPixelAt (4, 4), juce::Colours::red);
    EXPECT_EQ (snapshot (panel, 2.0f).getPixelAt (4, 4), juce::Colours::red);
    panel.setBackgroundImage (after);
    EXPECT_EQ (snapshot (panel, 1.0f).getPixelAt (4, 4), juce::Colours::blue);

    // A load that brings only one scale keeps the other bitmap of the set, shared, not copied.
    const auto half = versions.temp.get().getChildFile ("half").getChildFile ("Item");
    writeImage (half.getChildFile ("Tile.png"), makeImage (16, 8, juce::Colours::green));
    images.loadImagesFromFolder (half);
    const auto mixed = images.getImage ("Item_Tile_png");
    EXPECT_EQ (mixed->getBitmaps()->at (1.0f).getPixelAt (4, 4), juce::Colours::green);
    EXPECT_EQ (mixed->getBitmaps()->at (2.0f).getPixelData(), after->getBitmaps()->at (2.0f).getPixelData());
    EXPECT_EQ (after->getBitmaps()->at (1.0f).getPixelAt (4, 4), juce::Colours::blue);
}

// The editor sets its texts in the process's typefaces, whose glyph tables fill without a lock,
// while the content library loads pictures with text on the status handler's thread: the
// picture reader lays their text out in its own process, never in this one.
TEST (MRImagesContainerConcurrency, PicturesWithTextLoadWhileTheMessageThreadSetsText)
{
    const juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;

    // Letters no text of the process has set yet, twelve new ones in each caption: the
    // typeface keeps adding glyphs while both threads would read it.
    juce::String letters;
    for (juce::juce_wchar letter = 0x100; letter < 0x180; ++letter)
        letters << juce::String::charToString (letter);
    for (juce::juce_wchar letter = 0x410; letter < 0x450; ++letter)
        letters << juce::String::charToString (letter);
    constexpr int itemCount = 16;
    const int perItem = letters.length() / itemCount;

    const TemporaryFolder temp;
    std::vector<juce::File> items;
    juce::StringArray keys;
    for (int i = 0; i < itemCount; ++i)
    {
        const auto item = temp.get().getChildFile ("Item" + juce::String (i));
        ASSERT_TRUE (item.createDirectory());
        ASSERT_TRUE (item.getChildFile ("Caption.svg")
                         .replaceWithText ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"20\">"
                                           "<text x=\"2\" y=\"15\" font-size=\"14\">"
                                           + letters.substring (i * perItem, (i + 1) * perItem) + "</text></svg>"));
        items.push_back (item);
        keys.add (item.getFileName() + "_Caption_svg");
    }

    MRImagesContainer images;
    images.bypassImageCache = true;
    std::atomic<bool> drawing { false };
    std::atomic<int> loaded { 0 };
    std::thread loader ([&] {
        while (! drawing)
            std::this_thread::yield();
        for (int i = 0; i < itemCount; ++i)
        {
            images.loadItemPictures (items[(size_t) i], { keys[i] });
            loaded = i + 1;
        }
    });
    const testsupport::JoinOnExit joinLoader ({ &loader }, [&] { drawing = true; });

    juce::Label label;
    label.setBounds (0, 0, 400, 24);
    AKComponentWithBackgroundImg panel;
    int shown = 0;
    for (int round = 0; shown < itemCount; ++round)
    {
        // The captions' letters, from the other end.
        const int chunk = itemCount - 1 - round % itemCount;
        label.setText (letters.substring (chunk * perItem, (chunk + 1) * perItem), juce::dontSendNotification);
        EXPECT_TRUE (snapshot (label, 1.0f).isValid());
        drawing = true;
        if (shown < loaded)
        {
            const auto caption = images.getImage (keys[shown]);
            ASSERT_NE (caption, nullptr) << keys[shown];
            panel.setBackgroundImage (caption);
            EXPECT_TRUE (snapshot (panel, 2.0f).isValid());
            ++shown;
        }
    }
    loader.join();
}

// Pictures decoded when drawn, drawn from several threads at once under a budget that holds
// two of them: each drawing decodes, reuses or loses pixels while others take them, and every
// drawing still shows the picture whole.
TEST (MRImagesContainerConcurrency, PicturesDecodedWhenDrawnUnderATightBudget)
{
    juce::Image source (juce::Image::ARGB, 64, 48, true);
    {
        juce::Graphics g (source);
        g.setGradientFill (juce::ColourGradient (juce::Colours::teal, 0.0f, 0.0f, juce::Colours::pink, 64.0f, 48.0f, false));
        g.fillAll();
    }
    const auto bytes = encodePng (source);
    const auto reference = ImageDecoder::decode (bytes.getData(), bytes.getSize());
    std::vector<juce::Image> pictures;
    for (int i = 0; i < 5; ++i)
        pictures.push_back (ImageDecoder::decodeWhenDrawn (bytes, "picture " + juce::String (i)));

    const auto limitBefore = DecodedPixelBudget::process().getLimit();
    const auto shownBefore = DecodedPixelBudget::process().getShownMilliseconds();
    DecodedPixelBudget::process().setShownMilliseconds (0);
    DecodedPixelBudget::process().setLimit (2 * 64 * 48 * 4);
    std::atomic<int> wrong { 0 };
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back ([&pictures, &reference, &wrong, t] {
                for (int turn = 0; turn < 60; ++turn)
                {
                    const auto& picture = pictures[(size_t) ((turn * 3 + t) % (int) pictures.size())];
                    juce::Image canvas (juce::Image::ARGB, 64, 48, true, juce::SoftwareImageType());
                    {
                        juce::Graphics g (canvas);
                        g.drawImageAt (picture, 0, 0);
                    }
                    if (canvas.getPixelAt (5, 7) != reference.getPixelAt (5, 7) || canvas.getPixelAt (60, 40) != reference.getPixelAt (60, 40))
                        ++wrong;
                }
            });
        for (auto& thread : threads)
            thread.join();
    }
    EXPECT_EQ (wrong.load(), 0);
    EXPECT_LE (DecodedPixelBudget::process().heldBytes(), (size_t) 2 * 64 * 48 * 4);
    DecodedPixelBudget::process().setShownMilliseconds (shownBefore);
    DecodedPixelBudget::process().setLimit (limitBefore);
}

// Two editors' big views, each on a screen and together past the limit, then no longer drawn (both
// closed): what passed the limit comes back by itself within two seconds of the last drawing,
// freed on the budget's own thread, with no decode to make room; what fits the limit stays.
TEST (MRImagesContainerConcurrency, PixelsPastTheLimitComeBackOnTheirOwnOnceNothingDrawsThem)
{
    const auto bytes = encodePng (makeImage (200, 100, juce::Colours::teal));
    int width = 0, height = 0;
    auto format = juce::Image::UnknownFormat;
    ASSERT_TRUE (ImageDecoder::readHeader (bytes.getData(), bytes.getSize(), width, height, format));
    const size_t pictureBytes = (size_t) width * (size_t) height * (format == juce::Image::ARGB ? 4 : 3);
    const size_t limit = 5 * pictureBytes;
    auto& budget = DecodedPixelBudget::process();
    const auto limitBefore = budget.getLimit();
    const auto shownBefore = budget.getShownMilliseconds();
    budget.setShownMilliseconds (0);
    budget.setLimit (0); // what earlier tests left goes first
    budget.setShownMilliseconds (DecodedPixelBudget::defaultShownMilliseconds);
    budget.setLimit (limit);

    std::vector<juce::Image> pictures;
    for (int i = 0; i < 16; ++i)
        pictures.push_back (DeferredImagePixelData::create (bytes, width, height, format, "picture " + juce::String (i), &notingDecode));
    for (const auto& picture : pictures)
    {
        juce::Image canvas (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        juce::Graphics g (canvas);
        g.drawImageAt (picture, 0, 0);
    }
    const auto lastDrawing = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (pixelRecord().decodes.load(), 16);
    EXPECT_EQ (budget.heldBytes(), 16 * pictureBytes) << "pictures on a screen keep their pixels past the limit";

    while (budget.heldBytes() > limit && juce::Time::getMillisecondCounterHiRes() - lastDrawing < 10000.0)
        juce::Thread::sleep (10);
    const auto backAfter = juce::Time::getMillisecondCounterHiRes() - lastDrawing;
    EXPECT_LE (budget.heldBytes(), limit);
    EXPECT_LE (backAfter, 2000.0) << "milliseconds from the last drawing until the budget held no more than its limit";
    std::printf ("pixels past the limit were back %.0f ms after the last drawing\n", backAfter);

    EXPECT_EQ (pixelRecord().decodes.load(), 16) << "giving back needs no decode";
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_EQ (DeferredImagePixelData::isDecoded (pictures[i]), i >= 11) << "the five most recently drawn fit the limit and stay: " << i;
    {
        const std::lock_guard<std::mutex> hold (pixelRecord().lock);
        EXPECT_EQ (pixelRecord().freedOn.size(), 11u);
        for (const auto& thread : pixelRecord().freedOn)
            EXPECT_NE (thread, std::this_thread::get_id()) << "freed on the drawing thread";
    }

    pictures.clear();
    budget.setShownMilliseconds (shownBefore);
    budget.setLimit (limitBefore);
}
