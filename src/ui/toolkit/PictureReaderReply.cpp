#include "ui/toolkit/PictureReaderReply.h"

#include "ui/toolkit/ImageDecoder.h"

#include <cstring>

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
        for (int shift = 0; shift < 32; shift += 8)
            reply.push_back ((char) ((length >> shift) & 0xff));
        reply += bitmap.png;
    }
    const auto count = (juce::uint16) juce::jlimit (0, 0xffff, removals.count);
    auto reason = removals.first.toStdString();
    if (reason.size() > (size_t) maximumReasonBytes)
        reason = juce::String::fromUTF8 (reason.data(), maximumReasonBytes).toStdString().substr (0, (size_t) maximumReasonBytes);
    for (const auto value : { count, (juce::uint16) reason.size() })
    {
        reply.push_back ((char) (value & 0xff));
        reply.push_back ((char) (value >> 8));
    }
    return reply + reason;
}

AKImage::BitmapSet read (const void* data, size_t size, juce::int64& pixelAllowance, juce::String* whyNot, Removals* removals)
{
    const auto refuse = [whyNot] (const juce::String& why) {
        if (whyNot != nullptr)
            *whyNot = why;
        return AKImage::BitmapSet {};
    };

    const auto* bytes = static_cast<const unsigned char*> (data);
    if (bytes == nullptr || size < sizeof (magic) + 1 || std::memcmp (bytes, magic, sizeof (magic)) != 0)
        return refuse ("the reader's reply is not a reply");
    size_t at = sizeof (magic);
    const int count = bytes[at++];
    if (count < 1 || count > maximumBitmaps)
        return refuse ("the reader's reply holds " + juce::String (count) + " bitmaps");

    AKImage::BitmapSet set;
    auto allowance = pixelAllowance;
    int previousScale = 0;
    for (int i = 0; i < count; ++i)
    {
        if (size - at < 5)
            return refuse ("the reader's reply is cut off");
        const int scale = bytes[at];
        juce::uint32 length = 0;
        for (int b = 0; b < 4; ++b)
            length |= (juce::uint32) bytes[at + 1 + (size_t) b] << (8 * b);
        at += 5;
        if ((scale != 1 && scale != 2) || scale <= previousScale)
            return refuse ("the reader's reply has a bitmap at scale " + juce::String (scale));
        previousScale = scale;
        if (length > size - at)
            return refuse ("the reader's reply is cut off");
        if (! ImageDecoder::isPng (bytes + at, length))
            return refuse ("the reader's bitmap at scale " + juce::String (scale) + " is no PNG");

        int width = 0, height = 0;
        juce::String why;
        if (! ImageDecoder::readSize (bytes + at, length, width, height, &why))
            return refuse ("the reader's bitmap at scale " + juce::String (scale) + ": " + why);
        if ((juce::int64) width * height > allowance)
            return refuse ("the reader's bitmaps take more than the " + juce::String (juce::jmax<juce::int64> (0, allowance))
                           + " pixels its item's pictures may still take");
        auto image = ImageDecoder::decode (bytes + at, length, &why);
        if (! image.isValid())
            return refuse ("the reader's bitmap at scale " + juce::String (scale) + " does not decode: " + why);
        allowance -= (juce::int64) image.getWidth() * image.getHeight();
        set[(float) scale] = image;
        at += length;
    }
    if (size - at < 4)
        return refuse ("the reader's reply is cut off");
    const int removedCount = bytes[at] | (bytes[at + 1] << 8);
    const size_t reasonLength = (size_t) (bytes[at + 2] | (bytes[at + 3] << 8));
    at += 4;
    if (reasonLength > (size_t) maximumReasonBytes)
        return refuse ("the reader's reply gives a reason of " + juce::String ((int) reasonLength) + " bytes");
    if (reasonLength > size - at)
        return refuse ("the reader's reply is cut off");
    // Shown in the log: only printable characters of valid UTF-8 are kept.
    juce::String reason;
    if (juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (bytes + at), (int) reasonLength))
        for (const auto character : juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + at), (int) reasonLength))
            reason << (juce::CharacterFunctions::isPrintable (character) ? character : (juce::juce_wchar) ' ');
    at += reasonLength;
    if (at != size)
        return refuse ("the reader's reply goes on after its end");

    const auto base = set.find (1.0f);
    if (base == set.end())
        return refuse ("the reader's reply has no bitmap at scale 1");
    for (const auto& [scale, image] : set)
    {
        const auto expectedWidth = (int) scale * base->second.getWidth();
        const auto expectedHeight = (int) scale * base->second.getHeight();
        if (std::abs (image.getWidth() - expectedWidth) > (int) scale || std::abs (image.getHeight() - expectedHeight) > (int) scale)
            return refuse ("the reader's bitmap at scale " + juce::String (scale) + " is " + juce::String (image.getWidth()) + " x "
                           + juce::String (image.getHeight()) + ", not the picture at that scale");
    }
    pixelAllowance = allowance;
    if (removals != nullptr)
        *removals = { removedCount, reason.trim() };
    return set;
}
} // namespace PictureReaderReply
