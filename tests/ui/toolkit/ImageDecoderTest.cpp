#include "ui/toolkit/ImageDecoder.h"

#include "processor/foundation/LogList.h"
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
    };
    const Case cases[] = {
        { "cut short in the picture data", cut (sound.getSize() - 40), "Premature end" },
        { "cut inside the headers", cut (100), "" },
        { "start marker only", cut (2), "" },
        { "scrambled picture data", scrambled, "" },
        { "cut progressive file", corpusFile ("truncated-progressive.jpg"), "" },
        { "16000 x 16000 pixels claimed", corpusFile ("huge-dimensions.jpg"), "too large" },
        { "CMYK, which has no RGB form here", corpusFile ("cmyk.jpg"), "" },
    };
    for (const auto& c : cases)
    {
        juce::String whyNot;
        EXPECT_FALSE (ImageDecoder::decode (c.bytes.getData(), c.bytes.getSize(), &whyNot).isValid()) << c.what;
        EXPECT_TRUE (whyNot.isNotEmpty()) << c.what;
        EXPECT_TRUE (whyNot.containsIgnoreCase (c.reason)) << c.what << ": " << whyNot;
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
    svg.createNewChildElement ("rect")->setAttribute ("width", 4);

    ImageDecoder::makeEmbeddedPicturesSafe (svg);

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
    EXPECT_EQ (kept, juce::StringArray ({ "sound-png", "sound-jpeg" }));
    EXPECT_NE (svg.getChildByName ("rect"), nullptr) << "other elements stay";

    // What the editor then makes of it draws the two sound pictures.
    EXPECT_NE (juce::Drawable::createFromSVG (svg), nullptr);
}
