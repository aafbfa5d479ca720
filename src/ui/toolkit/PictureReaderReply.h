#pragma once

#include "ui/toolkit/AKImage.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

/**
    What the picture reader program sends back for one vector picture, and the host's reading of
    it. The bytes come from a process that ran the framework's reader on an untrusted file, so
    the host trusts none of them: any length, any content.

    What the reader writes: first the eight bytes of `inputTaken`, once it has read its whole
    request and before it draws (a reader that ends before them never had the picture, whatever
    its end), then its reply, or the reason of its refusal.

    The reply's form: the eight bytes of `magic`, one byte with the number of bitmaps (1 to
    maximumBitmaps), then for each bitmap one byte with its display scale (1 or 2, ascending, no
    scale twice) and four bytes with its length (little-endian), then that many bytes of PNG;
    then what the reader took out of the picture before drawing it: two bytes with the number of
    embedded pictures it removed and two with the length of the first one's reason (at most
    maximumReasonBytes), then the reason; then the eight bytes of `end`, and nothing after them.
    A reply that holds its end came whole, however the reader ended after writing it. The same
    bytes are kept in the picture cache.

    read takes the whole form apart and weighs what every bitmap's PNG header claims before it
    decodes a single pixel: the scale-1 bitmap must be there, each other bitmap must be its
    picture at that scale (the scale-1 size times the scale, give or take a pixel), and together
    they must fit the pixel allowance. Only then does each decode through the bounded PNG path
    (ImageDecoder), to exactly the size its header claimed.

    Thread contract: stateless; any thread but the audio thread.
*/
namespace PictureReaderReply
{
inline constexpr char inputTaken[8] = { 'A', 'U', 'R', 'T', 'O', 'O', 'K', '1' };
inline constexpr char magic[8] = { 'A', 'U', 'R', 'P', 'I', 'C', 'T', '2' };
inline constexpr char end[8] = { 'A', 'U', 'R', 'W', 'H', 'O', 'L', 'E' };
inline constexpr int maximumBitmaps = 2;
/** The scales the program draws: the editor's display scales. */
inline constexpr int scales[] = { 1, 2 };

inline constexpr int maximumReasonBytes = 512;

struct Bitmap
{
    int scale = 1;
    std::string png;
};

/** The embedded pictures the reader removed (they did not decode or were too large), and why
    the first went. */
struct Removals
{
    int count = 0;
    juce::String first;
};

/** Whether the reader's output begins with `inputTaken`: then the rest, its reply or its
    reason, follows it. */
bool tookItsInput (const std::string& output);

/** The reply for the bitmaps, in their order, with its end. */
std::string encode (const std::vector<Bitmap>& bitmaps, const Removals& removals = {});

/** The pixels a reply's bitmaps claim in all, from its form and its PNG headers alone (nothing
    is decoded): -1, with whyNot, for a reply whose form is not sound. */
juce::int64 claimedPixels (const void* data, size_t size, juce::String* whyNot = nullptr);

/** What the reader said, as a log line may show it: its first maximumReasonBytes bytes, every
    ill-formed part of their UTF-8 and every control character made harmless, trimmed. */
juce::String shownText (const char* data, size_t size);

/** Bitmaps handed out to decode when first drawn: the name a body that then does not decode is
    logged under, and what to do about it (once). */
struct DrawnLater
{
    juce::String source;
    std::function<void()> whenDamaged;
};

/** The bitmaps of a reply by scale, taking their pixels from the allowance; an empty set, with
    whyNot, for a reply that is refused (the allowance then unchanged). `removals`, when given,
    receives what the reply says was removed.

    drawnLater, when given: the bitmaps are weighed as always but decode when first drawn
    (ImageDecoder::decodeWhenDrawn), and one that then does not decode, or not to the size its
    header claimed, is drawn empty and logged under its name. */
AKImage::BitmapSet read (const void* data, size_t size, juce::int64& pixelAllowance, juce::String* whyNot = nullptr,
                         Removals* removals = nullptr, const DrawnLater* drawnLater = nullptr);
}
