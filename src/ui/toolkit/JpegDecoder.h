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

    Bounds, whatever the bytes claim: at most maximumPixels pixels, at most maximumScans scans
    of a progressive file (each scan costs a pass over the whole image), and at most
    maximumMemory bytes of the library's own working memory.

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
