#include "ui/toolkit/ImageDecoder.h"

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
