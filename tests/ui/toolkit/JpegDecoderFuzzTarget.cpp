// Any bytes through the JPEG decoder: it must come back with a picture or a refusal, never
// crash, hang or write outside the lines it was given. libjpeg itself is the system's build,
// without the sanitizers' checks: the bytes after the lines are a fence it must leave alone.
#include "ui/toolkit/JpegDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
constexpr unsigned char fenceValue = 0xa5;
constexpr size_t fenceSize = 64;
/** Larger pictures pass the decoder's bound but make each run slow; their headers are still read. */
constexpr long long largestPictureDecoded = 4LL * 1024 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    JpegDecoder decoder (data, size);
    if (! decoder.readHeader())
        return 0;

    const auto width = (size_t) decoder.getWidth(), height = (size_t) decoder.getHeight();
    if (width == 0 || height == 0 || (long long) (width * height) > JpegDecoder::maximumPixels)
        std::abort(); // a header the decoder accepted must describe a picture within its bound
    if ((long long) (width * height) > largestPictureDecoded)
        return 0;

    const auto stride = width * 3 + 5; // lines further apart than they need be, as an image's may be
    std::vector<unsigned char> lines (stride * height + fenceSize, fenceValue);
    decoder.readPixels (lines.data(), stride);

    for (size_t i = stride * height; i < lines.size(); ++i)
        if (lines[i] != fenceValue)
            std::abort();
    for (size_t y = 0; y < height; ++y)
        for (size_t i = width * 3; i < stride; ++i)
            if (lines[y * stride + i] != fenceValue)
                std::abort();
    return 0;
}
