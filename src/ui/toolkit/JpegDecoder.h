#pragma once

#include <cstddef>
#include <memory>

/**
    Decodes JPEG bytes with libjpeg, containing every error the library meets.

    libjpeg reports a fatal error by calling an error handler that must not return; the
    framework's JPEG reader returns from it, and the library then goes on with half-built state
    (division by zero, reads through null pointers, the host gone). Here the handler jumps out of
    the library back to the call that started the step, and the reader is destroyed. Damage
    that libjpeg would only warn about (a file cut short, corrupt entropy data, bytes between
    segments) fails the decode too: such a file would show grey or garbled pictures.

    Bounds, whatever the bytes claim: at most maximumPixels pixels, at most maximumMemory bytes
    of the library's own working memory, and a bound on the work of a file's scans. Each scan
    of a progressive file is a pass over every block of the components it covers, whatever it
    holds: scans of runs of empty blocks cost a few bytes each, and 497 of them over 8192 x 8192
    grey pixels (180 KB) held the editor for 8.5 to 17 s. So before the library decodes
    anything, readHeader walks the file's markers, counts its scans and the blocks of 8 x 8
    samples they cover, and refuses more than maximumScans scans or maximumScanBlocks blocks
    in all; the same bound holds while the library reads, scan by scan, for whatever the walk
    did not see.

    maximumScanBlocks is 4 Mi blocks: at the slowest rate measured here (25 ns a block and
    scan, for a 64 Mpixel grey picture whose coefficients fit no cache) 0.1 s of scanning, on
    top of the pass that makes the pixels. Every picture of one pass within maximumPixels fits
    (3 Mi blocks at most, at 4:4:4), and so does libjpeg's standard progression up to 33 Mpixel
    at 4:2:0 (8 block passes every 64 pixels over its 10 scans) or 19 Mpixel at 4:4:4 (14); the
    largest content picture, 2192 x 720 pixels, takes 0.33 Mi that way.

    Plain C++ without the framework, so that its fuzzer builds without it. Two steps: readHeader
    gives the size, then the caller provides lines of width * 3 bytes and readPixels fills them
    with blue, green and red (the byte order of the framework's RGB pixels on little-endian
    machines), grey pictures expanded to three equal bytes.

    Thread contract: one object per decode, used by one thread; no shared state.
*/
class JpegDecoder
{
public:
    static constexpr long long maximumPixels = 64LL * 1024 * 1024;
    static constexpr int maximumScans = 500;
    static constexpr long long maximumScanBlocks = 4LL * 1024 * 1024;
    static constexpr long maximumMemory = 256L * 1024 * 1024;

    /** Whether the bytes begin as a JPEG file does (the start-of-image marker). */
    static bool isJpeg (const void* data, size_t size);

    /** The bytes must stay valid while the decoder lives. */
    JpegDecoder (const void* data, size_t size);
    ~JpegDecoder();

    /** Reads the headers; false for bytes that are no JPEG, a damaged one or one too large. */
    bool readHeader();
    int getWidth() const;
    int getHeight() const;

    /** Decodes the picture into height lines of width * 3 bytes, lineStride bytes apart. After
        a failure the lines hold whatever was decoded so far. */
    bool readPixels (unsigned char* firstLine, size_t lineStride);

    /** libjpeg's description of what went wrong; empty when nothing did. */
    const char* getFailure() const;

private:
    struct Reader;
    std::unique_ptr<Reader> reader;

    JpegDecoder (const JpegDecoder&) = delete;
    JpegDecoder& operator= (const JpegDecoder&) = delete;
};
