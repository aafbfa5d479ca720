#include "ui/toolkit/JpegDecoder.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

// The steps that may jump (readHeaderSteps, readPixelSteps) hold no object with a destructor, and
// the library's frames they jump over are C: a jump out of them leaves nothing half-destroyed.

namespace
{
struct ErrorManager
{
    jpeg_error_mgr standard; // first, so libjpeg's pointer to it is a pointer to this
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jumpWithMessage (j_common_ptr info, const char* text)
{
    auto* manager = reinterpret_cast<ErrorManager*> (info->err);
    std::strncpy (manager->message, text, sizeof (manager->message) - 1);
    manager->message[sizeof (manager->message) - 1] = 0;
    std::longjmp (manager->jump, 1);
}

[[noreturn]] void jumpOut (j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX] {};
    (*info->err->format_message) (info, text);
    jumpWithMessage (info, text);
}

/** Level -1 is a warning about damaged data, which libjpeg would decode past; the other levels
    are trace messages. */
void failOnWarnings (j_common_ptr info, int level)
{
    if (level < 0)
        jumpOut (info);
}

void discardMessage (j_common_ptr) {}

void limitScans (j_common_ptr info)
{
    if (info->is_decompressor
        && reinterpret_cast<j_decompress_ptr> (info)->input_scan_number > JpegDecoder::maximumScans)
        jumpWithMessage (info, "Too many scans");
}
}

struct JpegDecoder::Reader
{
    Reader (const void* bytes, size_t byteCount) : data (static_cast<const unsigned char*> (bytes)), size (byteCount)
    {
        info.err = jpeg_std_error (&error.standard);
        error.standard.error_exit = jumpOut;
        error.standard.emit_message = failOnWarnings;
        error.standard.output_message = discardMessage;
        progress.progress_monitor = limitScans;
    }

    ~Reader()
    {
        // Also after a jump out of jpeg_create_decompress: the structure was zeroed first, and
        // destroying a zeroed one does nothing.
        jpeg_destroy_decompress (&info);
    }

    const unsigned char* const data;
    const size_t size;
    jpeg_decompress_struct info {};
    ErrorManager error {};
    jpeg_progress_mgr progress {};
    bool headerRead = false;
    bool failed = false;
};

namespace
{
bool readHeaderSteps (jpeg_decompress_struct& info, jpeg_progress_mgr& progress, ErrorManager& error,
                      const unsigned char* data, size_t size)
{
    if (setjmp (error.jump) != 0)
        return false;

    jpeg_create_decompress (&info);
    info.mem->max_memory_to_use = JpegDecoder::maximumMemory;
    info.progress = &progress;
    jpeg_mem_src (&info, data, (unsigned long) size);
    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK)
        jumpWithMessage (reinterpret_cast<j_common_ptr> (&info), "No picture in the file");

    info.out_color_space = JCS_EXT_BGR;
    jpeg_calc_output_dimensions (&info);
    if (info.output_width == 0 || info.output_height == 0
        || (long long) info.output_width * (long long) info.output_height > JpegDecoder::maximumPixels)
        jumpWithMessage (reinterpret_cast<j_common_ptr> (&info), "Picture too large");
    return true;
}

bool readPixelSteps (jpeg_decompress_struct& info, ErrorManager& error, unsigned char* firstLine, size_t lineStride)
{
    if (setjmp (error.jump) != 0)
        return false;

    if (! jpeg_start_decompress (&info) || info.output_components != 3)
        jumpWithMessage (reinterpret_cast<j_common_ptr> (&info), "Unexpected pixel layout");

    while (info.output_scanline < info.output_height)
    {
        JSAMPROW line = firstLine + (size_t) info.output_scanline * lineStride;
        if (jpeg_read_scanlines (&info, &line, 1) != 1)
            jumpWithMessage (reinterpret_cast<j_common_ptr> (&info), "Picture data ended early");
    }
    jpeg_finish_decompress (&info);
    return true;
}
}

bool JpegDecoder::isJpeg (const void* data, size_t size)
{
    // The test the framework's reader uses to claim a file, so nothing it would take passes by.
    const auto* bytes = static_cast<const unsigned char*> (data);
    return data != nullptr && size >= 2 && bytes[0] == 0xff && bytes[1] == 0xd8;
}

JpegDecoder::JpegDecoder (const void* data, size_t size) : reader (std::make_unique<Reader> (data, size)) {}

JpegDecoder::~JpegDecoder() = default;

bool JpegDecoder::readHeader()
{
    auto& r = *reader;
    if (r.failed || r.headerRead)
        return ! r.failed;
    if (r.data == nullptr || r.size == 0)
    {
        std::strcpy (r.error.message, "No data");
        r.failed = true;
        return false;
    }
    r.headerRead = readHeaderSteps (r.info, r.progress, r.error, r.data, r.size);
    r.failed = ! r.headerRead;
    return r.headerRead;
}

int JpegDecoder::getWidth() const
{
    return reader->headerRead ? (int) reader->info.output_width : 0;
}

int JpegDecoder::getHeight() const
{
    return reader->headerRead ? (int) reader->info.output_height : 0;
}

bool JpegDecoder::readPixels (unsigned char* firstLine, size_t lineStride)
{
    auto& r = *reader;
    if (r.failed || ! r.headerRead || firstLine == nullptr || lineStride < (size_t) getWidth() * 3)
        return false;
    r.failed = ! readPixelSteps (r.info, r.error, firstLine, lineStride);
    return ! r.failed;
}

const char* JpegDecoder::getFailure() const
{
    return reader->error.message;
}
