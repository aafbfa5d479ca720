#include "ui/toolkit/ImageDecoder.h"

#include "processor/foundation/LogList.h"
#include "support/ProgressiveJpeg.h"
#include "support/RealTimeGuard.h"
#include "support/SpecialFiles.h"

#include "ToolkitFixtures.h"

using namespace toolkitfixtures;

namespace
{

juce::Image samplePicture (bool withAlpha)
{
    juce::Image image (withAlpha ? juce::Image::ARGB : juce::Image::RGB, 37, 21, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x3096be0d), 0.0f, 0.0f, juce::Colour (0xffd9d9d9), 37.0f, 21.0f, false));
    g.fillAll();
    g.setColour (juce::Colours::red.withAlpha (0.5f));
    g.fillEllipse (4.0f, 3.0f, 20.0f, 12.0f);
    return image;
}

juce::uint32 crc32 (const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/** A well-formed PNG header (with a correct checksum) that claims the given size. */
juce::MemoryBlock headerClaiming (juce::uint32 width, juce::uint32 height)
{
    auto bytes = encodePng (makeImage (4, 4));
    auto* p = static_cast<juce::uint8*> (bytes.getData());
    const juce::uint8 size[] = { (juce::uint8) (width >> 24), (juce::uint8) (width >> 16), (juce::uint8) (width >> 8), (juce::uint8) width,
                                 (juce::uint8) (height >> 24), (juce::uint8) (height >> 16), (juce::uint8) (height >> 8), (juce::uint8) height };
    std::memcpy (p + 16, size, 8); // IHDR data starts after signature, length and type
    const auto crc = crc32 (p + 12, 17); // type and 13 bytes of data
    const juce::uint8 crcBytes[] = { (juce::uint8) (crc >> 24), (juce::uint8) (crc >> 16), (juce::uint8) (crc >> 8), (juce::uint8) crc };
    std::memcpy (p + 29, crcBytes, 4);
    return bytes;
}

}

TEST (ImageDecoder, ReadsSoundPicturesAsTheFrameworkDoes)
{
    for (bool withAlpha : { true, false })
    {
        const auto bytes = encodePng (samplePicture (withAlpha));
        const auto ours = ImageDecoder::decode (bytes.getData(), bytes.getSize());
        const auto framework = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (ours.isValid());
        int width = 0, height = 0;
        EXPECT_TRUE (ImageDecoder::readSize (bytes.getData(), bytes.getSize(), width, height));
        EXPECT_EQ (juce::Rectangle<int> (width, height), ours.getBounds());
        EXPECT_EQ (ours.getFormat(), framework.getFormat()) << withAlpha;
        ASSERT_EQ (ours.getBounds(), framework.getBounds());
        for (int y = 0; y < ours.getHeight(); ++y)
            for (int x = 0; x < ours.getWidth(); ++x)
                ASSERT_EQ (ours.getPixelAt (x, y), framework.getPixelAt (x, y)) << x << ", " << y << " alpha " << withAlpha;
    }

    juce::MemoryBlock jpeg;
    {
        juce::MemoryOutputStream stream (jpeg, false);
        juce::JPEGImageFormat().writeImageToStream (samplePicture (false), stream);
    }
    EXPECT_EQ (ImageDecoder::decode (jpeg.getData(), jpeg.getSize()).getBounds(), juce::Rectangle<int> (37, 21));
}

// The framework's own PNG reader crashes the process on each of these.
TEST (ImageDecoder, RefusesBrokenPicturesWithoutCrashing)
{
    const auto sound = encodePng (samplePicture (true));
    const auto cut = [&sound] (size_t size) { return juce::MemoryBlock (sound.getData(), size); };
    auto scrambled = sound;
    for (size_t i = 40; i < scrambled.getSize(); i += 7)
        scrambled[i] = (char) (scrambled[i] ^ 0x5a);
    auto badHeaderChecksum = sound;
    badHeaderChecksum[30] = (char) (badHeaderChecksum[30] ^ 1);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        { "cut in half", cut (sound.getSize() / 2) },
        { "signature and part of the header", cut (20) },
        { "signature only", cut (8) },
        { "scrambled data", scrambled },
        { "header checksum wrong", badHeaderChecksum },
        { "70000 x 1000 pixels", headerClaiming (70000, 1000) },
        { "no picture at all", juce::MemoryBlock ("plain text", 10) },
        { "nothing", juce::MemoryBlock() },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (ImageDecoder::decode (c.bytes.getData(), c.bytes.getSize()).isValid()) << c.what;

    TemporaryFolder temp;
    const auto file = temp.get().getChildFile ("Cut.png");
    file.replaceWithData (sound.getData(), sound.getSize() / 2);
    EXPECT_FALSE (ImageDecoder::loadFrom (file).isValid());
    EXPECT_FALSE (ImageDecoder::loadFrom (temp.get().getChildFile ("Missing.png")).isValid());
}

namespace
{
juce::MemoryBlock corpusFile (const char* name)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (juce::File (AURELITH_JPEG_CORPUS).getChildFile (name).loadFileAsData (bytes)) << name;
    return bytes;
}

juce::MemoryBlock encodeJpeg (const juce::Image& image)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream stream (bytes, false);
    juce::JPEGImageFormat().writeImageToStream (image, stream);
    stream.flush();
    return bytes;
}

bool logHolds (const juce::String& text)
{
    for (const auto& line : LogList::getMessages())
        if (line.contains (text))
            return true;
    return false;
}

/** A sound JPEG whose frame header claims the given size. */
juce::MemoryBlock jpegClaiming (int width, int height)
{
    auto bytes = encodeJpeg (samplePicture (false));
    auto* p = static_cast<juce::uint8*> (bytes.getData());
    for (size_t at = 2; at + 9 < bytes.getSize(); at += 2 + (size_t) ((p[at + 2] << 8) | p[at + 3]))
    {
        EXPECT_EQ (p[at], 0xff);
        if (p[at + 1] == 0xc0) // the baseline frame header: length, precision, height, width
        {
            const juce::uint8 size[] = { (juce::uint8) (height >> 8), (juce::uint8) height, (juce::uint8) (width >> 8), (juce::uint8) width };
            std::memcpy (p + at + 5, size, 4);
            return bytes;
        }
    }
    ADD_FAILURE() << "no frame header";
    return bytes;
}
}

// The framework's GIF reader took 4 GB and more for a 35-byte file claiming 65535 x 65535
// pixels; the PNG and JPEG paths checked their sizes, but only after a header had been read.
// Every header is now read and checked before any pixel memory is taken, and GIFs are refused
// by their first bytes.
TEST (ImageDecoder, HeadersClaimingHugeOrEmptyPicturesAreRefusedBeforeAnyPixelIsAllocated)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* reason;
    };
    const Case cases[] = {
        { "GIF of 65535 x 65535", gifClaiming (65535, 65535, 65535, 65535), "GIF" },
        { "GIF of 65535 x 1", gifClaiming (65535, 1, 65535, 1), "GIF" },
        { "GIF of 0 x 0", gifClaiming (0, 0, 0, 0), "GIF" },
        { "GIF of one pixel whose frame claims 65535 x 65535", gifClaiming (1, 1, 65535, 65535), "GIF" },
        { "sound GIF of one pixel", gifClaiming (1, 1, 1, 1), "GIF" },
        { "PNG of 65535 x 65535", headerClaiming (65535, 65535), "too large" },
        { "PNG of 16384 x 4097", headerClaiming (16384, 4097), "too large" },
        { "PNG of 0 x 0", headerClaiming (0, 0), "PNG: " },
        { "JPEG of 60000 x 60000", jpegClaiming (60000, 60000), "too large" },
        { "JPEG of 0 x 0", jpegClaiming (0, 0), "Empty" },
        { "BMP", juce::MemoryBlock ("BM\x36\0\0\0", 6), "neither a PNG nor a JPEG" },
    };
    // The sound GIF is refused for its format alone: the framework's GIF reader, which would
    // take it, reads before the start of its own buffer on its very first code.

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String decodeWhyNot, sizeWhyNot;
        bool decoded = true, sized = true;
        int width = -1, height = -1;
        std::size_t largest = 0;
        {
            testsupport::RealTimeGuard guard;
            decoded = ImageDecoder::decode (c.bytes.getData(), c.bytes.getSize(), &decodeWhyNot).isValid();
            sized = ImageDecoder::readSize (c.bytes.getData(), c.bytes.getSize(), width, height, &sizeWhyNot);
            largest = guard.largestAllocation();
        }
        EXPECT_FALSE (decoded);
        EXPECT_FALSE (sized);
        EXPECT_TRUE (decodeWhyNot.contains (c.reason)) << decodeWhyNot;
        EXPECT_EQ (sizeWhyNot, decodeWhyNot);
        // The decoders' own tables take some KiB; one line of the largest picture takes more.
        if (testsupport::RealTimeGuard::countsMalloc())
        {
            EXPECT_LT (largest, 256u * 1024) << "bytes";
        }
    }
}

TEST (ImageDecoder, BuiltInBytesBecomeDrawablesThroughTheSamePaths)
{
    const auto png = encodePng (makeImage (6, 4));
    const auto gif = gifClaiming (1, 1, 1, 1);
    const juce::String svg ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"4\" height=\"4\"/></svg>");

    const auto bitmap = ImageDecoder::createDrawable (png.getData(), png.getSize());
    ASSERT_NE (dynamic_cast<juce::DrawableImage*> (bitmap.get()), nullptr);
    EXPECT_EQ (static_cast<juce::DrawableImage&> (*bitmap).getImage().getBounds(), juce::Rectangle<int> (6, 4));
    EXPECT_NE (dynamic_cast<juce::DrawableComposite*> (ImageDecoder::createDrawable (svg.toRawUTF8(), svg.getNumBytesAsUTF8()).get()), nullptr);
    EXPECT_EQ (ImageDecoder::createDrawable (gif.getData(), gif.getSize()), nullptr);
    EXPECT_EQ (ImageDecoder::createDrawable (png.getData(), png.getSize() / 2), nullptr);
}

TEST (ImageDecoder, ReadsSoundJpegsPixelForPixelAsTheFrameworkDoes)
{
    // The framework's reader is safe on sound files: on those, ours must give the same picture.
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        { "written by the framework", encodeJpeg (samplePicture (false)) },
        { "4:2:0 baseline", corpusFile ("baseline-420.jpg") },
        { "4:4:4 with restart markers and a comment", corpusFile ("baseline-444-restart.jpg") },
        { "progressive", corpusFile ("progressive.jpg") },
        { "grey", corpusFile ("grey.jpg") },
        { "grey progressive", corpusFile ("grey-progressive.jpg") },
        { "arithmetic coding", corpusFile ("arithmetic.jpg") },
        { "odd size, optimised tables", corpusFile ("optimised-odd-size.jpg") },
    };
    for (const auto& c : cases)
    {
        const auto ours = ImageDecoder::decode (c.bytes.getData(), c.bytes.getSize());
        const auto framework = juce::ImageFileFormat::loadFrom (c.bytes.getData(), c.bytes.getSize());
        ASSERT_TRUE (ours.isValid()) << c.what;
        ASSERT_TRUE (framework.isValid()) << c.what;
        int width = 0, height = 0;
        EXPECT_TRUE (ImageDecoder::readSize (c.bytes.getData(), c.bytes.getSize(), width, height)) << c.what;
        EXPECT_EQ (juce::Rectangle<int> (width, height), ours.getBounds()) << c.what;
        EXPECT_EQ (ours.getFormat(), juce::Image::RGB) << c.what;
        ASSERT_EQ (ours.getBounds(), framework.getBounds()) << c.what;
        for (int y = 0; y < ours.getHeight(); ++y)
            for (int x = 0; x < ours.getWidth(); ++x)
                ASSERT_EQ (ours.getPixelAt (x, y), framework.getPixelAt (x, y)) << c.what << " at " << x << ", " << y;
    }
}

// The framework's JPEG reader goes on after libjpeg's errors, which crashed the host on pictures
// like these; and it shows a file cut short as a grey picture.
TEST (ImageDecoder, RefusesDamagedJpegsWithTheReason)
{
    const auto sound = encodeJpeg (samplePicture (false));
    const auto cut = [&sound] (size_t size) { return juce::MemoryBlock (sound.getData(), size); };
    auto scrambled = sound;
    for (size_t i = sound.getSize() / 2; i < sound.getSize() - 2; i += 5)
        scrambled[i] = (char) (scrambled[i] ^ 0x5a);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* reason; // a part of libjpeg's message or of ours
        bool refusedFromItsHeader = false; // so also by a load that decodes only when drawn
    };
    const Case cases[] = {
        { "cut short in the picture data", cut (sound.getSize() - 40), "Premature end" },
        { "cut inside the headers", cut (100), "" },
        { "start marker only", cut (2), "", true },
        { "scrambled picture data", scrambled, "" },
        { "cut progressive file", corpusFile ("truncated-progressive.jpg"), "" },
        { "16000 x 16000 pixels claimed", corpusFile ("huge-dimensions.jpg"), "too large", true },
        { "CMYK, which has no RGB form here", corpusFile ("cmyk.jpg"), "Unsupported color conversion", true },
    };
    for (const auto& c : cases)
    {
        juce::String whyNot;
        EXPECT_FALSE (ImageDecoder::decode (c.bytes.getData(), c.bytes.getSize(), &whyNot).isValid()) << c.what;
        EXPECT_TRUE (whyNot.isNotEmpty()) << c.what;
        EXPECT_TRUE (whyNot.containsIgnoreCase (c.reason)) << c.what << ": " << whyNot;
        if (c.refusedFromItsHeader)
        {
            juce::String headerWhyNot;
            EXPECT_FALSE (ImageDecoder::decodeWhenDrawn (c.bytes, c.what, &headerWhyNot).isValid()) << c.what;
            EXPECT_TRUE (headerWhyNot.containsIgnoreCase (c.reason)) << c.what << ": " << headerWhyNot;
        }
    }
}

// Each scan of a progressive JPEG is a pass over every block of the components it covers, however
// little it holds: 497 scans of runs of empty blocks over 8192 x 8192 grey pixels (180 KB) held
// the editor for 8.5 to 17 s, and 600 were refused only after some 8 s of decoding. The scans
// are now counted, with the blocks they cover, from the file's markers before anything is
// decoded.
TEST (ImageDecoder, ProgressiveJpegsWhoseScansWouldCostTooMuchAreRefusedBeforeDecoding)
{
    struct Case
    {
        const char* what;
        int width, height, scans;
        const char* reason; // null: the picture decodes
    };
    const Case cases[] = {
        { "8192 x 8192 in 497 scans", 8192, 8192, 497, "497 scans of 8192 x 8192 pixels covering more than 4194304 blocks" },
        { "8192 x 8192 in 600 scans", 8192, 8192, 600, "600 scans, more than 500" },
        { "the largest content picture's size in 497 scans", 2192, 720, 497, "497 scans of 2192 x 720 pixels" },
        { "few blocks in 883 scans", 64, 64, 883, "883 scans, more than 500" },
        { "one scan over the bound of blocks", 2048, 2048, 65, "65 scans of 2048 x 2048 pixels" },
        { "at the bound of blocks", 2048, 2048, 64, nullptr },
        { "at the bound of scans", 64, 64, 500, nullptr },
        { "one scan", 300, 200, 1, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = testsupport::progressiveGreyJpeg (c.width, c.height, c.scans);
        juce::String decodeWhyNot, sizeWhyNot;
        juce::Image image;
        bool sized = false;
        int width = 0, height = 0;
        std::size_t largest = 0;
        {
            testsupport::RealTimeGuard guard;
            sized = ImageDecoder::readSize (file.data(), file.size(), width, height, &sizeWhyNot);
            image = ImageDecoder::decode (file.data(), file.size(), &decodeWhyNot);
            largest = guard.largestAllocation();
        }
        if (c.reason == nullptr)
        {
            ASSERT_TRUE (image.isValid()) << decodeWhyNot;
            EXPECT_TRUE (sized);
            EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (width, height));
            EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (c.width, c.height));
            EXPECT_EQ (image.getPixelAt (c.width - 1, c.height - 1), juce::Colour (128, 128, 128));
            continue;
        }
        EXPECT_FALSE (image.isValid());
        EXPECT_FALSE (sized);
        EXPECT_TRUE (decodeWhyNot.startsWith (c.reason)) << decodeWhyNot;
        EXPECT_EQ (sizeWhyNot, decodeWhyNot);
        // Refused before libjpeg took memory for the picture's coefficients, let alone pixels.
        if (testsupport::RealTimeGuard::countsMalloc())
        {
            EXPECT_LT (largest, 256u * 1024) << "bytes";
        }
    }
}

TEST (ImageDecoder, AFileThatIsRefusedOrBrokenIsLoggedAndNeverBlocks)
{
    TemporaryFolder temp;
    const auto sound = encodeJpeg (samplePicture (false));
    const auto truncated = temp.get().getChildFile ("TileImage.jpg");
    ASSERT_TRUE (truncated.replaceWithData (sound.getData(), sound.getSize() / 2));
    const auto pipe = temp.get().getChildFile ("PreviewImage.jpg");
    ASSERT_TRUE (testsupport::specialfiles::makeFifo (pipe));

    LogList::clear();
    EXPECT_FALSE (ImageDecoder::loadFrom (truncated).isValid());
    EXPECT_TRUE (logHolds ("Could not decode the picture " + truncated.getFullPathName())) << LogList::getMessages().joinIntoString ("\n");

    // Opening a pipe without a writer would block for ever; the refusal comes at once.
    EXPECT_FALSE (ImageDecoder::loadFrom (pipe).isValid());
    EXPECT_TRUE (logHolds ("Not a regular file, not read: " + pipe.getFullPathName()));

    const auto sizeBefore = LogList::size();
    EXPECT_FALSE (ImageDecoder::loadFrom (temp.get().getChildFile ("Missing.jpg")).isValid());
    EXPECT_EQ (LogList::size(), sizeBefore) << "a missing file is no refusal";
}

// The framework's path reader read on past the end of path data ending in an H or V without its
// number (found by the picture fuzzer under the address sanitiser): the data is ended so that it
// stops, and every path is drawn as it was.
TEST (ImageDecoder, PathDataIsEndedSoThatTheFrameworksReaderStopsAndPathsAreDrawnAsBefore)
{
    struct Case
    {
        const char* data;
        const char* drawnAs; // the same path without what the reader skips
    };
    const Case cases[] = {
        { "M1 1 L9 9 H", "M1 1 L9 9" },
        { "M1 1 L9 9 h", "M1 1 L9 9" },
        { "M1 1 L9 2 V ,", "M1 1 L9 2" },
        { "M1 1 H8 x ", "M1 1 H8" },
        { "M1 1 L9 9 Z m1 0 l2 2 h3 v-4 z", "M1 1 L9 9 Z m1 0 l2 2 h3 v-4 z" },
        { "M5 5 A 3 2 0 1 1 8 8 Q 9 1 2 2 T 1 9 C 1 1 9 9 9 1 S 5 5 1 1", "M5 5 A 3 2 0 1 1 8 8 Q 9 1 2 2 T 1 9 C 1 1 9 9 9 1 S 5 5 1 1" },
    };
    const auto drawn = [] (const juce::String& data, bool checked) {
        const auto svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\"><path d=\"" + data
                         + "\" fill=\"red\" stroke=\"blue\"/></svg>";
        auto drawable = checked ? ImageDecoder::decodeSvg (svg.toRawUTF8(), svg.getNumBytesAsUTF8())
                                : juce::Drawable::createFromSVG (*juce::parseXML (svg));
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        if (drawable != nullptr)
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (4.0f));
            drawable->draw (g, 1.0f);
        }
        return image;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.data);
        const auto ours = drawn (c.data, true), before = drawn (c.drawnAs, false);
        for (int y = 0; y < ours.getHeight(); ++y)
            for (int x = 0; x < ours.getWidth(); ++x)
                ASSERT_EQ (ours.getPixelAt (x, y), before.getPixelAt (x, y)) << x << ", " << y;
    }
}

TEST (ImageDecoder, PicturesEmbeddedInVectorPicturesAreDecodedHereFirst)
{
    const auto pngBytes = encodePng (makeImage (6, 4, juce::Colours::blue));
    const auto jpegBytes = encodeJpeg (samplePicture (false));
    auto dataLink = [] (const char* type, const juce::MemoryBlock& bytes) {
        return juce::String ("data:") + type + ";base64," + juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
    };

    juce::XmlElement svg ("svg");
    auto* group = svg.createNewChildElement ("g")->createNewChildElement ("g");
    auto addImage = [group] (const juce::String& id, const juce::String& link) {
        auto* image = group->createNewChildElement ("image");
        image->setAttribute ("id", id);
        image->setAttribute ("xlink:href", link);
    };
    addImage ("sound-png", dataLink ("image/png", pngBytes));
    addImage ("sound-jpeg", dataLink ("image/jpeg", jpegBytes));
    addImage ("cut-jpeg", dataLink ("image/jpeg", juce::MemoryBlock (jpegBytes.getData(), jpegBytes.getSize() / 2)));
    addImage ("not-base64", "data:image/png," + juce::String ("plain"));
    addImage ("a-file", "/dev/zero");
    // The editor spent minutes on the first of these, and the framework's SVG reader scales a
    // picture to its element's size, whatever that is.
    addImage ("huge-gif", dataLink ("image/gif", gifClaiming (65535, 65535, 65535, 65535)));
    addImage ("gif-named-png", dataLink ("image/png", gifClaiming (65535, 1, 65535, 1)));
    addImage ("empty-gif", dataLink ("image/gif", gifClaiming (0, 0, 0, 0)));
    addImage ("stretched", dataLink ("image/png", pngBytes));
    group->getChildByAttribute ("id", "stretched")->setAttribute ("width", "100000");
    group->getChildByAttribute ("id", "stretched")->setAttribute ("height", "100000");
    addImage ("shrunk", dataLink ("image/png", pngBytes));
    group->getChildByAttribute ("id", "shrunk")->setAttribute ("width", "3");
    // Fitted into a box of no size, a picture sent the framework's bounds arithmetic past the
    // ends of its integers.
    addImage ("no-height", dataLink ("image/png", pngBytes));
    group->getChildByAttribute ("id", "no-height")->setAttribute ("height", "0");
    addImage ("infinite-width", dataLink ("image/png", pngBytes));
    group->getChildByAttribute ("id", "infinite-width")->setAttribute ("width", "1e40");
    svg.createNewChildElement ("rect")->setAttribute ("width", 4);

    const auto removed = ImageDecoder::makeEmbeddedPicturesSafe (svg);
    EXPECT_EQ (removed.size(), 9) << removed.joinIntoString ("\n");
    for (const auto* reason : { "GIF", "drawn at a size of more than", "drawn at a width or height of 0", "Premature end",
                                "not a picture embedded as base64 data" })
        EXPECT_TRUE (removed.joinIntoString ("\n").contains (reason)) << reason << "\n" << removed.joinIntoString ("\n");

    juce::StringArray kept;
    for (auto* image : group->getChildWithTagNameIterator ("image"))
    {
        kept.add (image->getStringAttribute ("id"));
        const auto link = image->getStringAttribute ("xlink:href");
        ASSERT_TRUE (link.startsWith ("data:image/png;base64,")) << link;
        juce::MemoryOutputStream bytes;
        ASSERT_TRUE (juce::Base64::convertFromBase64 (bytes, link.fromFirstOccurrenceOf (",", false, false)));
        const auto picture = ImageDecoder::decode (bytes.getData(), bytes.getDataSize());
        EXPECT_TRUE (picture.isValid()) << image->getStringAttribute ("id");
    }
    EXPECT_EQ (kept, juce::StringArray ({ "sound-png", "sound-jpeg", "shrunk" }));
    EXPECT_NE (svg.getChildByName ("rect"), nullptr) << "other elements stay";

    // What the editor then makes of it draws the two sound pictures.
    EXPECT_NE (juce::Drawable::createFromSVG (svg), nullptr);
}
