#include "support/ClaimingGif.h"
#include "support/ProgressiveJpeg.h"
#include "support/SVGConstructs.h"
#include "ui/toolkit/DeferredImagePixelData.h"
#include "ui/toolkit/ImageDecoder.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <EmbeddedResources.h>
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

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

// Every built-in picture entered, as when the first editor opens (nothing cached yet): the
// vector pictures built, the bitmaps' headers read; a bitmap decodes when a view first draws it.
// pixel_bytes: what the bitmaps hold decoded once drawn; decoded_bytes: what the load decoded.
void loadBinaryResourcesCold (benchmark::State& state)
{
    double bytes = 0.0, decoded = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();

        MRImagesContainer images (MRImagesContainer::BuiltInResources {});
        benchmark::DoNotOptimize (images.loadBinaryResources());

        state.PauseTiming();
        bytes = decoded = 0.0;
        for (int i = 0; i < EmbeddedResources::namedResourceListSize; ++i)
        {
            const juce::String name (EmbeddedResources::namedResourceList[i]);
            if (isBitmapName (name) && ! name.endsWith ("2x_png") && ! name.endsWith ("2x_jpg"))
                if (auto image = images.getImage (name))
                    for (const auto& [scale, bitmap] : *image->getBitmaps())
                    {
                        bytes += pixelBytes (bitmap);
                        decoded += DeferredImagePixelData::isDecoded (bitmap) ? pixelBytes (bitmap) : 0.0;
                    }
        }
        state.ResumeTiming();
    }
    state.counters["pixel_bytes"] = bytes;
    state.counters["decoded_bytes"] = decoded;
}

/** libpng's own reader on one PNG into rows of B, G, R[, A] as the decoder lays them out, with
    the checks only outside files need (each chunk's CRC, zlib's Adler-32 of the image data) or
    without them. For our own bytes only: an error jumps back here through libpng's handler. */
template <bool checks>
bool libpngReader (const char* data, size_t size, std::vector<png_byte>& pixels)
{
    struct Source
    {
        const char* data;
        size_t size, at;
    } source { data, size, 0 };
    png_structp png = png_create_read_struct (
        PNG_LIBPNG_VER_STRING, nullptr, [] (png_structp p, png_const_charp) { png_longjmp (p, 1); }, nullptr);
    png_infop info = png_create_info_struct (png);
    if (png == nullptr || info == nullptr || setjmp (png_jmpbuf (png)) != 0)
    {
        png_destroy_read_struct (&png, &info, nullptr);
        return false;
    }
    png_set_read_fn (png, &source, [] (png_structp p, png_bytep into, size_t count) {
        auto* from = static_cast<Source*> (png_get_io_ptr (p));
        if (count > from->size - from->at)
            png_error (p, "cut short");
        std::memcpy (into, from->data + from->at, count);
        from->at += count;
    });
    if (! checks)
    {
        png_set_crc_action (png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
        png_set_option (png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    }
    png_read_info (png, info);
    png_set_bgr (png);
    png_read_update_info (png, info);
    const auto height = png_get_image_height (png, info);
    const auto rowBytes = png_get_rowbytes (png, info);
    pixels.resize (rowBytes * height);
    std::vector<png_bytep> rows (height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels.data() + y * rowBytes;
    png_read_image (png, rows.data());
    png_read_end (png, nullptr);
    png_destroy_read_struct (&png, &info, nullptr);
    return true;
}

// The built-in PNGs (every one of both scales), as a view's first drawing decodes them: through
// the decoder (libpng's simplified reader, every check, and premultiplied), and through libpng's
// own reader with and without the checks only outside files need, the peer that says what
// skipping them for our trusted bytes would save.
template <int reader>
void builtInPngs (benchmark::State& state)
{
    std::vector<png_byte> pixels;
    double bytes = 0.0;
    for (auto _ : state)
    {
        bytes = 0.0;
        for (int i = 0; i < EmbeddedResources::namedResourceListSize; ++i)
        {
            const juce::String name (EmbeddedResources::namedResourceList[i]);
            if (! name.endsWith ("_png"))
                continue;
            int size = 0;
            const char* data = EmbeddedResources::getNamedResource (name.toRawUTF8(), size);
            if (reader == 0)
            {
                const auto image = ImageDecoder::decode (data, (size_t) size);
                benchmark::DoNotOptimize (image.getPixelData());
                bytes += pixelBytes (image);
            }
            else
            {
                if (! libpngReader<reader == 1> (data, (size_t) size, pixels))
                    state.SkipWithError ("a built-in PNG did not decode");
                benchmark::DoNotOptimize (pixels.data());
                bytes += (double) pixels.size();
            }
        }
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
BENCHMARK (builtInPngs<0>)->Name ("builtInPngsThroughTheDecoder")->Unit (benchmark::kMillisecond);
BENCHMARK (builtInPngs<1>)->Name ("builtInPngsLibpngWithChecks")->Unit (benchmark::kMillisecond);
BENCHMARK (builtInPngs<2>)->Name ("builtInPngsLibpngWithoutChecks")->Unit (benchmark::kMillisecond);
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
