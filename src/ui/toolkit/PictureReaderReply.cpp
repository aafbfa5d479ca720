/*
 * Writes and reads the reader's reply, which holds the magic, a bitmap count byte, and per bitmap
 * a scale byte, a little-endian 32-bit length and the PNG bytes, then a 16-bit removal count, a
 * 16-bit reason length, the reason and the end marker. readForm checks that layout to the last
 * byte and reads each PNG header's size before anything is decoded. claimedPixels and read both go
 * through it. read then decodes each bitmap, checks its decoded size against its header and
 * charges the pixels to the caller's allowance only once every bitmap has decoded.
 */
#include "ui/toolkit/PictureReaderReply.h"

#include "processor/foundation/UTF8Text.h"
#include "ui/toolkit/ImageDecoder.h"
#include "ui/toolkit/MappedImageType.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace PictureReaderReply
{
std::string encode (const std::vector<Bitmap>& bitmaps, const Removals& removals)
{
    std::string reply (magic, sizeof (magic));
    reply.push_back ((char) bitmaps.size());
    for (const auto& bitmap : bitmaps)
    {
        reply.push_back ((char) bitmap.scale);
        const auto length = (juce::uint32) bitmap.png.size();
        // The length goes lowest byte first, so 300 is written as 2c 01 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            reply.push_back ((char) ((length >> shift) & 0xff));
        reply += bitmap.png;
    }
    // The count is clamped to fit 16 bits, so 70000 removals are written as 65535.
    const auto count = (juce::uint16) juce::jlimit (0, 0xffff, removals.count);
    auto reason = removals.first.toStdString();
    if (reason.size() > (size_t) maximumReasonBytes)
    {
        // Cut before the character the bound falls in.
        auto cut = (size_t) maximumReasonBytes;
        // This steps back over UTF-8 continuation bytes (10xxxxxx) so that the cut lands on the
        // start of a character. If the bound falls on the second byte of a two-byte character, cut
        // moves back one and the whole character is dropped.
        while (cut > 0 && (reason[cut] & 0xc0) == 0x80)
            --cut;
        reason.resize (cut);
    }
    // Both values are little-endian, the count first, then the reason's byte length after the cut.
    for (const auto value : { count, (juce::uint16) reason.size() })
    {
        reply.push_back ((char) (value & 0xff));
        reply.push_back ((char) (value >> 8));
    }
    return reply + reason + std::string (end, sizeof (end));
}

bool tookItsInput (const std::string& output)
{
    // Output shorter than the marker counts as not taken.
    return output.size() >= sizeof (inputTaken) && std::memcmp (output.data(), inputTaken, sizeof (inputTaken)) == 0;
}

juce::String shownText (const char* data, size_t size)
{
    juce::String text;
    // At most maximumReasonBytes are read, invalid UTF-8 is replaced, each unprintable character
    // becomes a space, and the result is trimmed.
    for (const auto character : UTF8Text::replacingInvalid (data, juce::jmin (size, (size_t) maximumReasonBytes)))
        text << (juce::CharacterFunctions::isPrintable (character) ? character : (juce::juce_wchar) ' ');
    return text.trim();
}

namespace
{
// png points into the caller's bytes, which must outlive the Form. width and height come from the
// PNG header, not from decoding.
struct Claimed
{
    int scale = 0;
    const unsigned char* png = nullptr;
    size_t length = 0;
    int width = 0, height = 0;
};

/** A reply's form read whole, with the size every bitmap's header claims: nothing decoded. */
struct Form
{
    std::vector<Claimed> bitmaps;
    juce::int64 pixels = 0;
    int removedCount = 0;
    const char* reason = nullptr;
    size_t reasonLength = 0;
};

bool readForm (const void* data, size_t size, Form& form, juce::String& why)
{
    const auto refuse = [&why] (const juce::String& reason) {
        why = reason;
        return false;
    };

    const auto* bytes = static_cast<const unsigned char*> (data);
    // The reply needs at least the magic and the count byte.
    if (bytes == nullptr || size < sizeof (magic) + 1 || std::memcmp (bytes, magic, sizeof (magic)) != 0)
        return refuse ("the reader's reply is not a reply");
    size_t at = sizeof (magic);
    const int count = bytes[at++];
    if (count < 1 || count > maximumBitmaps)
        return refuse ("the reader's reply holds " + juce::String (count) + " bitmaps");

    int previousScale = 0;
    for (int i = 0; i < count; ++i)
    {
        // at never passes size, since every advance is checked first, so size - at cannot wrap.
        // Five bytes means the scale byte and the length.
        if (size - at < 5)
            return refuse ("the reader's reply is cut off");
        Claimed bitmap;
        bitmap.scale = bytes[at];
        juce::uint32 length = 0;
        for (int b = 0; b < 4; ++b)
            length |= (juce::uint32) bytes[at + 1 + (size_t) b] << (8 * b);
        at += 5;
        // Scales must be 1 or 2 and strictly rising, so there is at most one of each, in order.
        if ((bitmap.scale != 1 && bitmap.scale != 2) || bitmap.scale <= previousScale)
            return refuse ("the reader's reply has a bitmap at scale " + juce::String (bitmap.scale));
        previousScale = bitmap.scale;
        // The length is compared with the bytes left rather than with at + length, so a huge
        // claimed length cannot overflow the check.
        if (length > size - at)
            return refuse ("the reader's reply is cut off");
        bitmap.png = bytes + at;
        bitmap.length = length;
        form.bitmaps.push_back (bitmap);
        at += length;
    }
    if (size - at < 4)
        return refuse ("the reader's reply is cut off");
    form.removedCount = bytes[at] | (bytes[at + 1] << 8);
    form.reasonLength = (size_t) (bytes[at + 2] | (bytes[at + 3] << 8));
    at += 4;
    if (form.reasonLength > (size_t) maximumReasonBytes)
        return refuse ("the reader's reply gives a reason of " + juce::String ((int) form.reasonLength) + " bytes");
    if (form.reasonLength > size - at)
        return refuse ("the reader's reply is cut off");
    form.reason = reinterpret_cast<const char*> (bytes + at);
    at += form.reasonLength;
    // Its end, written last: a reply cut short anywhere lacks it.
    if (size - at < sizeof (end) || std::memcmp (bytes + at, end, sizeof (end)) != 0)
        return refuse (size - at < sizeof (end) ? "the reader's reply is cut off" : "the reader's reply has no end where it should");
    at += sizeof (end);
    // Trailing bytes are refused, so only the exact form encode writes is accepted.
    if (at != size)
        return refuse ("the reader's reply goes on after its end");

    for (auto& bitmap : form.bitmaps)
    {
        const auto scaleText = juce::String (bitmap.scale);
        if (! ImageDecoder::isPng (bitmap.png, bitmap.length))
            return refuse ("the reader's bitmap at scale " + scaleText + " is no PNG");
        juce::String header;
        if (! ImageDecoder::readSize (bitmap.png, bitmap.length, bitmap.width, bitmap.height, &header))
            return refuse ("the reader's bitmap at scale " + scaleText + ": " + header);
        // Width times height is taken in 64 bits, so two 65535-sided headers cannot overflow the
        // sum.
        form.pixels += (juce::int64) bitmap.width * bitmap.height;
    }
    // count is at least 1, so front() exists.
    if (form.bitmaps.front().scale != 1)
        return refuse ("the reader's reply has no bitmap at scale 1");
    const auto& base = form.bitmaps.front();
    for (const auto& bitmap : form.bitmaps)
    {
        // Odd sizes round either way when the reader lays the picture out at a larger scale.
        if (std::abs (bitmap.width - bitmap.scale * base.width) > 1 || std::abs (bitmap.height - bitmap.scale * base.height) > 1)
            return refuse ("the reader's bitmap at scale " + juce::String (bitmap.scale) + " is " + juce::String (bitmap.width) + " x "
                           + juce::String (bitmap.height) + ", not the picture at that scale");
    }
    return true;
}
} // namespace

juce::int64 claimedPixels (const void* data, size_t size, juce::String* whyNot)
{
    Form form;
    juce::String why;
    if (readForm (data, size, form, why))
        return form.pixels;
    if (whyNot != nullptr)
        *whyNot = why;
    // Any refused reply gives -1, with the reason in whyNot when it is given.
    return -1;
}

AKImage::BitmapSet read (const void* data, size_t size, juce::int64& pixelAllowance, juce::String* whyNot, Removals* removals,
                         const DrawnLater* drawnLater)
{
    const auto refuse = [whyNot] (const juce::String& why) {
        if (whyNot != nullptr)
            *whyNot = why;
        return AKImage::BitmapSet {};
    };

    // The whole form is read, and every size its bitmaps' headers claim weighed, before a single
    // pixel is decoded: a reply is whatever a process that read a hostile picture wrote (or what
    // somebody left in the cache), and a header may claim any size.
    Form form;
    juce::String why;
    if (! readForm (data, size, form, why))
        return refuse (why);
    // The allowance is weighed against the headers' claims, before any pixel is allocated.
    if (form.pixels > pixelAllowance)
        return refuse ("the reader's bitmaps claim " + juce::String (form.pixels) + " pixels, more than the "
                       + juce::String (juce::jmax<juce::int64> (0, pixelAllowance)) + " its item's pictures may still take");

    // The reading threads decode replies side by side, and what they decode for a check goes at
    // once: mapped, so that it is given back rather than kept in each thread's arena.
    const MappedImageType mappedPixels;
    AKImage::BitmapSet set;
    for (const auto& bitmap : form.bitmaps)
    {
        // With drawnLater, the bitmap goes to ImageDecoder::decodeWhenDrawn with a labelled source
        // and drawnLater's whenDamaged. Otherwise it decodes now into mapped pixels.
        auto image = drawnLater != nullptr
                         ? ImageDecoder::decodeWhenDrawn (juce::MemoryBlock (bitmap.png, bitmap.length),
                                                          drawnLater->source + " (the reader's bitmap at scale " + juce::String (bitmap.scale) + ")",
                                                          &why, drawnLater->whenDamaged)
                         : ImageDecoder::decode (bitmap.png, bitmap.length, &why, &mappedPixels);
        if (! image.isValid())
            return refuse ("the reader's bitmap at scale " + juce::String (bitmap.scale) + " does not decode: " + why);
        // The decoded size must match the header that was charged against the allowance, so a
        // header cannot understate what decoding produced.
        if (image.getWidth() != bitmap.width || image.getHeight() != bitmap.height)
            return refuse ("the reader's bitmap at scale " + juce::String (bitmap.scale) + " is not the size its header claims");
        // The set is keyed by the scale as a float, 1.0 or 2.0.
        set[(float) bitmap.scale] = image;
    }

    // This is reached only once every bitmap is in the set. Any refusal above leaves the allowance
    // and removals unchanged.
    pixelAllowance -= form.pixels;
    if (removals != nullptr)
        *removals = { form.removedCount, shownText (form.reason, form.reasonLength) };
    return set;
}
} // namespace PictureReaderReply
