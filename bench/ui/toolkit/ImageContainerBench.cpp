#include "support/ClaimingGif.h"
#include "support/ProgressiveJpeg.h"
#include "support/SVGConstructs.h"
#include "ui/toolkit/ImageDecoder.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <EmbeddedResources.h>
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{

bool isBitmapName (const juce::String& name)
{
    return name.endsWith ("_png") || name.endsWith ("_jpg");
}

double pixelBytes (const juce::Image& image)
{
    return (double) image.getWidth() * image.getHeight() * (image.getFormat() == juce::Image::RGB ? 3 : 4);
}

// Every built-in picture decoded, as when the first editor opens (nothing cached yet).
void loadBinaryResourcesCold (benchmark::State& state)
{
    double bytes = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();

        MRImagesContainer images (MRImagesContainer::BuiltInResources {});
        benchmark::DoNotOptimize (images.loadBinaryResources());

        state.PauseTiming();
        bytes = 0.0;
        for (int i = 0; i < EmbeddedResources::namedResourceListSize; ++i)
        {
            const juce::String name (EmbeddedResources::namedResourceList[i]);
            if (isBitmapName (name) && ! name.endsWith ("2x_png") && ! name.endsWith ("2x_jpg"))
                if (auto image = images.getImage (name))
                    for (const auto& [scale, bitmap] : *image->getBitmaps())
                        bytes += pixelBytes (bitmap);
        }
        state.ResumeTiming();
    }
    state.counters["pixel_bytes"] = bytes;
}

// The same bitmaps decoded by the framework from the same bytes, or by our decoder alone.
template <bool framework>
void decodeFromMemory (benchmark::State& state)
{
    double bytes = 0.0;
    int count = 0;
    for (auto _ : state)
    {
        bytes = 0.0;
        count = 0;
        for (int i = 0; i < EmbeddedResources::namedResourceListSize; ++i)
        {
            const char* name = EmbeddedResources::namedResourceList[i];
            if (! isBitmapName (name))
                continue;
            int size = 0;
            const char* data = EmbeddedResources::getNamedResource (name, size);
            const auto image = framework ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : ImageDecoder::decode (data, (size_t) size);
            benchmark::DoNotOptimize (image.getPixelData());
            bytes += pixelBytes (image);
            ++count;
        }
    }
    state.counters["bitmaps"] = count;
    state.counters["pixel_bytes"] = bytes;
}

// A second editor: every bitmap comes from the image cache.
void loadBinaryResourcesWarm (benchmark::State& state)
{
    MRImagesContainer first (MRImagesContainer::BuiltInResources {});
    first.loadBinaryResources();
    for (auto _ : state)
    {
        MRImagesContainer images (MRImagesContainer::BuiltInResources {});
        benchmark::DoNotOptimize (images.loadBinaryResources());
    }
}

// An item's vector tile as the editor reads it: with one embedded JPEG, or with GIFs whose
// headers claim 65535 x 65535, 65535 x 1 and 0 x 0 pixels beside it (refused and removed).
template <bool hostile>
void vectorTile (benchmark::State& state)
{
    const auto dataLink = [] (const char* type, const juce::MemoryBlock& bytes) {
        return juce::String ("data:") + type + ";base64," + juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
    };
    const auto image = [] (const juce::String& link) { return "<image width=\"40\" height=\"20\" xlink:href=\"" + link + "\"/>"; };
    const auto gif = [] (int width, int height) {
        const auto bytes = testsupport::gifClaiming (width, height);
        return juce::MemoryBlock (bytes.data(), bytes.size());
    };
    juce::Image photo (juce::Image::RGB, 40, 20, true);
    photo.clear (photo.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream (photo, jpeg);

    auto pictures = image (dataLink ("image/jpeg", jpeg.getMemoryBlock()));
    if (hostile)
        pictures << image (dataLink ("image/gif", gif (65535, 65535))) << image (dataLink ("image/png", gif (65535, 1)))
                 << image (dataLink ("image/gif", gif (0, 0)));
    const auto svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"80\" height=\"40\">"
        + pictures + "</svg>";

    int removed = 0;
    for (auto _ : state)
    {
        juce::StringArray removedPictures;
        auto drawable = ImageDecoder::decodeSvg (svg.toRawUTF8(), svg.getNumBytesAsUTF8(), nullptr, &removedPictures);
        benchmark::DoNotOptimize (drawable.get());
        removed = removedPictures.size();
    }
    state.counters["removed_pictures"] = removed;
}

// The built-in vector pictures through the decoder's checks and the framework's reader, against
// the framework's reader alone on the same bytes.
template <bool framework>
void builtInVectorPictures (benchmark::State& state)
{
    int count = 0;
    for (auto _ : state)
    {
        count = 0;
        for (int i = 0; i < EmbeddedResources::namedResourceListSize; ++i)
        {
            const juce::String name (EmbeddedResources::namedResourceList[i]);
            if (! name.endsWith ("_svg"))
                continue;
            int size = 0;
            const char* data = EmbeddedResources::getNamedResource (name.toRawUTF8(), size);
            auto drawable = framework ? juce::Drawable::createFromSVG (*juce::parseXML (juce::String::fromUTF8 (data, size)))
                                      : ImageDecoder::decodeSvg (data, (size_t) size);
            benchmark::DoNotOptimize (drawable.get());
            ++count;
        }
    }
    state.counters["pictures"] = count;
}

// Tiles whose work grows with a number in their file, refused from their headers (progressive
// JPEGs of 8192 x 8192 in 497 and 600 scans), against decoding a plain tile of 168 x 72. (A
// vector tile of the kind, a billion dashes, is refused only by the picture reader's limits,
// after the reader's processor time: there is nothing to measure in this process.)
void refusedTiles (benchmark::State& state)
{
    const auto scans497 = testsupport::progressiveGreyJpeg (8192, 8192, 497), scans600 = testsupport::progressiveGreyJpeg (8192, 8192, 600);
    int refused = 0;
    for (auto _ : state)
    {
        refused = 0;
        refused += ImageDecoder::decode (scans497.data(), scans497.size()).isValid() ? 0 : 1;
        refused += ImageDecoder::decode (scans600.data(), scans600.size()).isValid() ? 0 : 1;
    }
    state.counters["refused"] = refused;
}

// Each vector construct whose reading cost grows with a number in its file, at n and 4n, through
// the decoder's checks and the framework's reader, as the picture reader reads it; and at n
// through the framework's reader alone, the peer. A picture that is refused counts its refusal.
void svgConstruct (benchmark::State& state, const testsupport::SVGConstruct& construct, int n, bool frameworkAlone)
{
    const auto svg = construct.make (n);
    const auto tree = juce::parseXML (juce::String::fromUTF8 (svg.data(), (int) svg.size()));
    bool refused = false;
    for (auto _ : state)
    {
        auto drawable = frameworkAlone ? juce::Drawable::createFromSVG (*tree) : ImageDecoder::decodeSvg (svg.data(), svg.size());
        refused = drawable == nullptr;
        benchmark::DoNotOptimize (drawable.get());
    }
    state.counters["bytes"] = (double) svg.size();
    state.counters["refused"] = refused ? 1 : 0;
}

void registerSvgConstructs()
{
    for (const auto& construct : testsupport::svgConstructs())
    {
        const auto name = std::string ("svgConstruct/") + construct.construct + ": " + construct.grows;
        for (const int n : { 64, 256 })
            benchmark::RegisterBenchmark ((name + "/checked/n=" + std::to_string (n)).c_str(), svgConstruct, construct, n, false)
                ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ((name + "/frameworkAlone/n=64").c_str(), svgConstruct, construct, 64, true)->Unit (benchmark::kMillisecond);
    }
}

void plainTile (benchmark::State& state)
{
    juce::Image tile (juce::Image::RGB, 168, 72, true);
    tile.clear (tile.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream (tile, jpeg);
    for (auto _ : state)
        benchmark::DoNotOptimize (ImageDecoder::decode (jpeg.getData(), jpeg.getDataSize()).getPixelData());
}

/** A room's playback-system picture at display scale 2, as the big view shows it: 2192 x 720
    with alpha, a gradient under soft shapes. */
juce::MemoryBlock bigViewPicture()
{
    juce::Image picture (juce::Image::ARGB, 2192, 720, true);
    juce::Graphics g (picture);
    g.setGradientFill (juce::ColourGradient (juce::Colours::darkslategrey, 0.0f, 0.0f, juce::Colours::lightsteelblue, 2192.0f, 720.0f, false));
    g.fillRoundedRectangle (8.0f, 8.0f, 2176.0f, 704.0f, 24.0f);
    juce::Random random (62);
    for (int i = 0; i < 40; ++i)
    {
        g.setColour (juce::Colour (random.nextInt()).withAlpha (0.6f));
        g.fillEllipse (random.nextFloat() * 2000.0f, random.nextFloat() * 600.0f, 40.0f + random.nextFloat() * 200.0f, 40.0f + random.nextFloat() * 100.0f);
    }
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream stream (bytes, false);
    juce::PNGImageFormat().writeImageToStream (picture, stream);
    return bytes;
}

/** The big view drawn from its picture: decoded when the library loaded (as every picture was
    before), decoded at its first drawing (as a picture is now the first time it shows), or
    decoded at an earlier drawing (as it is when it shows again). */
template <int kind>
void bigViewDrawn (benchmark::State& state)
{
    const auto bytes = bigViewPicture();
    juce::Image canvas (juce::Image::ARGB, 2192, 720, true);
    auto held = kind == 0 ? ImageDecoder::decode (bytes.getData(), bytes.getSize()) : ImageDecoder::decodeWhenDrawn (bytes, "big view");
    for (auto _ : state)
    {
        const auto picture = kind == 1 ? ImageDecoder::decodeWhenDrawn (bytes, "big view") : held;
        juce::Graphics g (canvas);
        g.drawImageAt (picture, 0, 0);
        benchmark::DoNotOptimize (canvas.getPixelData());
    }
}

}

BENCHMARK (bigViewDrawn<0>)->Name ("bigViewDrawnDecodedAtLoading")->Unit (benchmark::kMillisecond);
BENCHMARK (bigViewDrawn<1>)->Name ("bigViewDrawnDecodedAtItsFirstDrawing")->Unit (benchmark::kMillisecond);
BENCHMARK (bigViewDrawn<2>)->Name ("bigViewDrawnDecodedAtAnEarlierDrawing")->Unit (benchmark::kMillisecond);
BENCHMARK (loadBinaryResourcesCold)->Unit (benchmark::kMillisecond);
BENCHMARK (decodeFromMemory<true>)->Name ("frameworkLoadFromMemory")->Unit (benchmark::kMillisecond);
BENCHMARK (decodeFromMemory<false>)->Name ("imageDecoderFromMemory")->Unit (benchmark::kMillisecond);
BENCHMARK (loadBinaryResourcesWarm)->Unit (benchmark::kMillisecond);
BENCHMARK (vectorTile<false>)->Name ("vectorTileWithAJpeg")->Unit (benchmark::kMillisecond);
BENCHMARK (vectorTile<true>)->Name ("vectorTileWithHostileGifs")->Unit (benchmark::kMillisecond);
BENCHMARK (builtInVectorPictures<true>)->Name ("frameworkBuiltInVectorPictures")->Unit (benchmark::kMillisecond);
BENCHMARK (builtInVectorPictures<false>)->Name ("checkedBuiltInVectorPictures")->Unit (benchmark::kMillisecond);
BENCHMARK (refusedTiles)->Unit (benchmark::kMillisecond);
BENCHMARK (plainTile)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // The image cache and drawables need the framework's GUI state.
    juce::ScopedJuceInitialiser_GUI juce;
    registerSvgConstructs();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
