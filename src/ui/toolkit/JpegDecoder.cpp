#include "ui/toolkit/JpegDecoder.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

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

/** The library's progress monitor, which it calls at least once a scan before decoding it: the
    bound on scans and their blocks while the library reads, for what the walk of the markers
    did not see. */
struct ScanLimit
{
    jpeg_progress_mgr standard; // first, so libjpeg's pointer to it is a pointer to this
    int lastScan = 0;
    long long blocks = 0;
};

void limitScans (j_common_ptr info)
{
    if (! info->is_decompressor)
        return;
    auto* decompress = reinterpret_cast<j_decompress_ptr> (info);
    auto* limit = reinterpret_cast<ScanLimit*> (info->progress);
    if (decompress->input_scan_number > JpegDecoder::maximumScans)
        jumpWithMessage (info, "Too many scans");
    if (decompress->input_scan_number != limit->lastScan)
    {
        limit->lastScan = decompress->input_scan_number;
        limit->blocks += (long long) decompress->MCUs_per_row * decompress->MCU_rows_in_scan * decompress->blocks_in_MCU;
        if (limit->blocks > JpegDecoder::maximumScanBlocks)
            jumpWithMessage (info, "Scans covering too many blocks");
    }
}

bool isFrameMarker (int marker)
{
    // SOF0 to SOF15 but for DHT, JPG and DAC, which share their range.
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

int divideUp (long long value, long long divisor) { return (int) ((value + divisor - 1) / divisor); }

/** What a file's scans would cost, read from its markers alone (the frame header's size and
    components, each scan header's components), skipping the coded data between them: no
    decoding, a pass over the bytes. Counting stops where the bytes stop making sense; the
    library, which reads the same bytes, then refuses them or meets the bound of limitScans. */
struct ScanWork
{
    int scans = 0;
    long long blocks = 0;
    int width = 0, height = 0;

    /** Empty when the scans are within the bounds. */
    std::string refusal() const
    {
        if ((long long) width * height > JpegDecoder::maximumPixels)
            return "Picture too large";
        if (scans > JpegDecoder::maximumScans)
            return std::to_string (scans) + " scans, more than " + std::to_string (JpegDecoder::maximumScans);
        if (blocks > JpegDecoder::maximumScanBlocks)
            return std::to_string (scans) + " scans of " + std::to_string (width) + " x " + std::to_string (height)
                   + " pixels covering more than " + std::to_string (JpegDecoder::maximumScanBlocks) + " blocks";
        return {};
    }
};

ScanWork walkScans (const unsigned char* data, size_t size)
{
    struct Component
    {
        int id, horizontal, vertical;
    };
    constexpr int mostComponents = 10; // the library's bound
    Component components[mostComponents] {};
    int componentCount = 0, mostHorizontal = 1, mostVertical = 1;
    bool framed = false;

    ScanWork work;
    size_t at = 2; // after the start-of-image marker
    while (at + 1 < size)
    {
        if (data[at] != 0xff || data[at + 1] == 0xff)
        {
            ++at; // bytes between segments and fill bytes
            continue;
        }
        const int marker = data[at + 1];
        at += 2;
        if (marker == 0xd9)
            break; // end of image
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            continue; // markers without a segment (and a stray stuffed byte)
        if (at + 2 > size)
            break;
        const size_t length = (size_t) data[at] << 8 | data[at + 1];
        if (length < 2 || length > size - at)
            break;
        const unsigned char* segment = data + at + 2;
        const size_t segmentSize = length - 2;
        at += length;

        if (isFrameMarker (marker) && ! framed)
        {
            if (segmentSize < 6)
                break;
            framed = true;
            work.height = segment[1] << 8 | segment[2];
            work.width = segment[3] << 8 | segment[4];
            componentCount = segment[5];
            if (componentCount > mostComponents || segmentSize < 6 + 3 * (size_t) componentCount)
                break;
            for (int i = 0; i < componentCount; ++i)
            {
                const auto* c = segment + 6 + 3 * i;
                components[i] = { c[0], std::max (1, c[1] >> 4), std::max (1, c[1] & 15) };
                mostHorizontal = std::max (mostHorizontal, components[i].horizontal);
                mostVertical = std::max (mostVertical, components[i].vertical);
            }
        }
        else if (marker == 0xda)
        {
            ++work.scans;
            const int inScan = segmentSize > 0 ? segment[0] : 0;
            if (! framed || segmentSize < 1 + 2 * (size_t) inScan)
                break;
            // As the library lays a scan out: a component alone in its own blocks, several in
            // whole units of every one's blocks.
            const long long unitsAcross = divideUp (work.width, 8LL * mostHorizontal);
            const long long unitsDown = divideUp (work.height, 8LL * mostVertical);
            for (int s = 0; s < inScan; ++s)
                for (int i = 0; i < componentCount; ++i)
                {
                    const auto& c = components[i];
                    if (c.id != segment[1 + 2 * s])
                        continue;
                    if (inScan == 1)
                        work.blocks += (long long) divideUp (divideUp ((long long) work.width * c.horizontal, mostHorizontal), 8)
                                       * divideUp (divideUp ((long long) work.height * c.vertical, mostVertical), 8);
                    else
                        work.blocks += unitsAcross * unitsDown * c.horizontal * c.vertical;
                    break;
                }

            // The coded data runs to the next marker other than a restart marker; a 0xff in
            // it is followed by 0.
            while (at + 1 < size)
            {
                const auto* next = static_cast<const unsigned char*> (std::memchr (data + at, 0xff, size - at - 1));
                if (next == nullptr)
                {
                    at = size;
                    break;
                }
                at = (size_t) (next - data);
                const int following = data[at + 1];
                if (following != 0 && ! (following >= 0xd0 && following <= 0xd7))
                    break;
                at += 2;
            }
        }
    }
    return work;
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
        progress.standard.progress_monitor = limitScans;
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
    ScanLimit progress {};
    bool headerRead = false;
    bool failed = false;
};

namespace
{
bool readHeaderSteps (jpeg_decompress_struct& info, ScanLimit& progress, ErrorManager& error,
                      const unsigned char* data, size_t size)
{
    if (setjmp (error.jump) != 0)
        return false;

    jpeg_create_decompress (&info);
    info.mem->max_memory_to_use = JpegDecoder::maximumMemory;
    info.progress = &progress.standard;
    jpeg_mem_src (&info, data, (unsigned long) size);
    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK)
        jumpWithMessage (reinterpret_cast<j_common_ptr> (&info), "No picture in the file");

    // What the library cannot turn into BGR (CMYK, YCCK) is refused with its own words now,
    // from the header, not once the pixels are asked for: a picture decoded only when drawn
    // must be refused where it always was.
    if (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB)
        jumpWithMessage (reinterpret_cast<j_common_ptr> (&info), "Unsupported color conversion request");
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
    if (const auto refusal = walkScans (r.data, r.size).refusal(); ! refusal.empty())
    {
        std::snprintf (r.error.message, sizeof (r.error.message), "%s", refusal.c_str());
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
