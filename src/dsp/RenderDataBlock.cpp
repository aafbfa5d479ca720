/*
 * Reads and validates the render data blocks that the loader thread takes from files: `kind`
 * classifies the header, `readCounts` sends a block to the tagged or typed parser, which fill one
 * shared `Counts` shape, and `checkRenderable` then judges those counts against what the renderer
 * can run. Every byte read goes through `readU32` or `copyValues`, which check against `numBytes`
 * by subtraction so that no offset sum can wrap. The checksum is a table-driven reflected CRC
 * whose 256-entry table is built at compile time, and `copyValues` trusts only counts that
 * `readCounts` has accepted.
 */
#include "dsp/RenderDataBlock.h"

#include <array>
#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "Render data payloads are copied as little-endian floats"
#endif

namespace adsp
{

namespace
{

// Each entry is the CRC register after shifting one byte value through eight bit steps, so
// `checksum` can handle a whole byte with one lookup.
constexpr std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table {};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr auto crcTable = makeCrcTable();

// Returns false so that every check can end with a single `return fail (...)` while leaving the
// reason for callers that asked for one.
bool fail (const char** error, const char* why) noexcept
{
    if (error != nullptr)
        *error = why;
    return false;
}

} // namespace

// A null pointer forces the size to zero, so `isEmpty` and every bounds check treat the view as
// holding no bytes.
RenderDataBlock::RenderDataBlock (const void* data, size_t size) noexcept
    : bytes (static_cast<const uint8_t*> (data)), numBytes (data != nullptr ? size : 0)
{
}

RenderDataBlock::Kind RenderDataBlock::kind() const noexcept
{
    if (numBytes < headerSize)
        return Kind::unknown;

    if (bytes[0] == 'E' && bytes[1] == 'N' && bytes[2] == 'C')
        return Kind::taggedEncoder;
    if (bytes[0] == 'D' && bytes[1] == 'E' && bytes[2] == 'C')
        return Kind::taggedDecoder;

    // The typed form is recognised by version 1 in byte 1 and type 1 (encoder) or 2 (decoder) in
    // byte 0; any other combination is unknown.
    if (bytes[1] == 1)
    {
        if (bytes[0] == 1)
            return Kind::typedEncoder;
        if (bytes[0] == 2)
            return Kind::typedDecoder;
    }
    return Kind::unknown;
}

bool RenderDataBlock::isEncoder() const noexcept
{
    const auto k = kind();
    return k == Kind::taggedEncoder || k == Kind::typedEncoder;
}

bool RenderDataBlock::isDecoder() const noexcept
{
    const auto k = kind();
    return k == Kind::taggedDecoder || k == Kind::typedDecoder;
}

bool RenderDataBlock::readU32 (uint64_t offset, uint32_t& value) const noexcept
{
    // Testing `offset > numBytes` first keeps `numBytes - offset` from wrapping. With 10 bytes,
    // offset 8 leaves 2 bytes, which is fewer than 4, so the read fails.
    if (offset > numBytes || numBytes - offset < 4)
        return false;
    const uint8_t* p = bytes + offset;
    value = uint32_t (p[0]) | (uint32_t (p[1]) << 8) | (uint32_t (p[2]) << 16) | (uint32_t (p[3]) << 24);
    return true;
}

uint32_t RenderDataBlock::bodyLength() const noexcept
{
    uint32_t length = 0;
    return readU32 (4, length) ? length : 0;
}

bool RenderDataBlock::hasCompleteBody() const noexcept
{
    if (numBytes < headerSize)
        return false;
    // 64-bit sum: a 32-bit 12 + L wraps for L >= 0xFFFFFFF4 and would pass as a tiny block.
    return uint64_t (headerSize) + uint64_t (bodyLength()) <= uint64_t (numBytes);
}

uint32_t RenderDataBlock::checksum (const void* data, size_t size) noexcept
{
    const auto* p = static_cast<const uint8_t*> (data);
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        reg = (reg >> 8) ^ crcTable[(reg ^ p[i]) & 0xFFu];
    return reg;
}

bool RenderDataBlock::verifyChecksum (const RenderDataBlock& block) noexcept
{
    if (! block.hasCompleteBody())
        return false;
    uint32_t stored = 0;
    // The result can be ignored because `hasCompleteBody` already guaranteed at least 12 bytes, so
    // offset 8 is always readable.
    block.readU32 (8, stored);
    return checksum (block.bytes + headerSize, block.bodyLength()) == stored;
}

bool RenderDataBlock::isSupportedFrameSize (uint64_t frameSize) noexcept
{
    if (frameSize == 0 || frameSize > Limits::maxFrameSize)
        return false;
    // Here b is nonzero and at most 4096, so `fftSize` is never zero. For b = 64 the size is 256
    // and is accepted; for b = 100 it is 328 and is rejected.
    const uint64_t fftSize = 2 * frameSize + headExtraLength;
    return (fftSize & (fftSize - 1)) == 0;
}

uint64_t RenderDataBlock::nextPowerOfTwo (uint64_t n) noexcept
{
    if (n == 0)
        return 0;
    uint64_t p = 1;
    // For example, 1792 doubles up to 2048 and 3000 doubles up to 4096.
    while (p < n)
        p <<= 1;
    return p;
}

bool RenderDataBlock::readCounts (Counts& counts, const char** error) const noexcept
{
    // Starting from defaults keeps the counts that a form never sets, such as the decoder's
    // partitions, at zero.
    counts = Counts {};
    switch (kind())
    {
        case Kind::taggedEncoder:
        case Kind::taggedDecoder:
            return readTagged (counts, error);
        case Kind::typedEncoder:
        case Kind::typedDecoder:
            return readTyped (counts, error);
        case Kind::unknown:
            break;
    }
    return fail (error, "block not recognised");
}

bool RenderDataBlock::readTagged (Counts& c, const char** error) const noexcept
{
    c.kind = kind();
    const bool encoder = c.kind == Kind::taggedEncoder;
    const uint32_t headerEnd = encoder ? encoderHeaderEnd : decoderHeaderEnd;

    if (! hasCompleteBody())
        return fail (error, "body length exceeds the block");
    const uint64_t bodyEnd = headerSize + uint64_t (bodyLength());
    if (bodyEnd < headerEnd)
        return fail (error, "block shorter than its header");

    // The unchecked reads cannot fail. The checks above give numBytes >= bodyEnd >= headerEnd,
    // headerEnd is 80 for encoders and 256 for decoders, and the last field read ends at byte 80
    // (encoder) or 56 (decoder).
    uint32_t payload = 0;
    readU32 (12, payload);
    readU32 (20, c.frameSize);
    readU32 (44, c.channels);
    readU32 (48, c.headBins);
    if (encoder)
    {
        readU32 (52, c.headPartitions);
        readU32 (56, c.inputs);
        readU32 (64, c.tailBins);
        readU32 (68, c.tailPartitions);
        readU32 (76, c.tailEars);
        c.tailEarStride = c.tailEars;
    }
    else
    {
        readU32 (52, c.ears);
    }

    // The stored payload field is relative to the end of the 12-byte header.
    c.payloadOffset = headerSize + uint64_t (payload);
    if (c.payloadOffset < headerEnd)
        return fail (error, "payload overlaps the header");
    // A frame size of zero passes this check; `isSupportedFrameSize` in `checkRenderable` rejects
    // it.
    if (c.frameSize > Limits::maxFrameSize)
        return fail (error, "frame size out of range");
    if (c.channels == 0 || c.channels > Limits::maxChannels)
        return fail (error, "channel count out of range");
    if (c.headBins == 0 || c.headBins > Limits::maxBins)
        return fail (error, "head bin count out of range");

    uint64_t values = 0;
    if (encoder)
    {
        if (c.headPartitions > Limits::maxPartitions || c.tailPartitions > Limits::maxPartitions)
            return fail (error, "partition count out of range");
        if (c.inputs > Limits::maxRoutes || c.tailEars > Limits::maxRoutes)
            return fail (error, "input or ear count out of range");
        if (c.tailBins > Limits::maxBins)
            return fail (error, "tail bin count out of range");
        // Each factor is bounded above, so this sum of products stays far below 2^64.
        values = uint64_t (c.inputs) * c.headPartitions * c.channels * c.headBins
            + uint64_t (c.tailPartitions) * c.tailEars * c.tailBins;
    }
    else
    {
        if (c.ears > Limits::maxRoutes)
            return fail (error, "ear count out of range");
        values = uint64_t (c.ears) * c.channels * c.headBins;
    }

    c.payloadValues = values;
    // Dividing the bytes left by 8, the size of one complex value, avoids multiplying `values` by
    // 8. With bodyEnd 1000 and payloadOffset 80 there is room for 115 values.
    if (c.payloadOffset > bodyEnd || (bodyEnd - c.payloadOffset) / 8 < values)
        return fail (error, "payload exceeds the body");
    return true;
}

bool RenderDataBlock::readTyped (Counts& c, const char** error) const noexcept
{
    c.kind = kind();
    if (! hasCompleteBody())
        return fail (error, "body length exceeds the block");
    const uint64_t length = bodyLength();

    uint64_t required = 0;
    if (c.kind == Kind::typedEncoder)
    {
        uint32_t n[6] = {};
        for (int i = 0; i < 6; ++i)
            if (! readU32 (12 + 4 * uint64_t (i), n[i]))
                return fail (error, "block shorter than its header");

        c.channels = n[0];
        c.headBins = n[1];
        c.headPartitions = n[2];
        c.tailEarStride = n[3];
        c.tailBins = n[4];
        c.tailPartitions = n[5];
        c.inputs = 2;
        c.tailEars = 2;
        // In a typed encoder the six counts occupy bytes 12 to 35, so the payload starts at byte
        // 36. That puts 24 header bytes inside the body, which is why `required` begins at 24.
        c.payloadOffset = 36;

        if (c.channels == 0 || c.channels > Limits::maxChannels)
            return fail (error, "channel count out of range");
        if (c.headBins == 0 || c.headBins > Limits::maxBins)
            return fail (error, "head bin count out of range");
        if (c.headPartitions > Limits::maxPartitions || c.tailPartitions > Limits::maxPartitions
            || c.tailEarStride > Limits::maxRoutes || c.tailBins > Limits::maxBins)
            return fail (error, "count out of range");

        // Input count and tail ear count are both fixed at 2 in this form, which gives the leading
        // factor 2 on the head term.
        c.payloadValues = 2 * uint64_t (c.channels) * c.headBins * c.headPartitions
            + uint64_t (c.tailEarStride) * c.tailBins * c.tailPartitions;
        required = 24 + 8 * c.payloadValues;
    }
    else
    {
        uint32_t a = 0, b = 0;
        if (! readU32 (12, a) || ! readU32 (16, b))
            return fail (error, "block shorter than its header");
        c.channels = a;
        c.headBins = b;
        c.ears = 2;
        c.payloadOffset = 20;
        if (a == 0 || a > Limits::maxChannels)
            return fail (error, "channel count out of range");
        if (b == 0 || b > Limits::maxBins)
            return fail (error, "head bin count out of range");
        c.payloadValues = 2 * uint64_t (a) * b;
        // Worked example: a = 4 and b = 129 give 1032 values, so the body must be exactly 8 + 8256
        // = 8264 bytes, and the frame size becomes 129 - 65 = 64.
        required = 8 + 8 * c.payloadValues;
    }

    if (length != required)
        return fail (error, "body length differs from the counts");

    // A typed block has no frame size field: the head FFT is 2b + 128 with b + 65 bins.
    c.frameSize = c.headBins > 65 ? c.headBins - 65 : 0;

    // Ear 1 of the last tail partition sits at c4 * (1 + (c5 - 1) * c3): below a stride of 2 it
    // would run past the payload.
    if (c.kind == Kind::typedEncoder && c.tailPartitions > 0 && c.tailBins > 0 && c.tailEarStride < 2)
        return fail (error, "tail ear stride below the ear count");
    return true;
}

bool RenderDataBlock::checkRenderable (const Counts& c, const char** error) noexcept
{
    if (! isSupportedFrameSize (c.frameSize))
        return fail (error, "unsupported frame size");
    // The head bin count must equal b + 65, so b = 64 requires 129 bins.
    if (c.headBins != c.frameSize + headExtraLength / 2 + 1)
        return fail (error, "head bin count does not match the frame size");

    const bool encoder = c.kind == Kind::taggedEncoder || c.kind == Kind::typedEncoder;
    const bool decoder = c.kind == Kind::taggedDecoder || c.kind == Kind::typedDecoder;
    // Decoders return here, so the partition, tail and response-length checks below apply only to
    // encoders.
    if (decoder)
        return c.ears == 2 ? true : fail (error, "decoder ear count is not 2");
    if (! encoder)
        return fail (error, "block not recognised");

    if (c.inputs != 2)
        return fail (error, "input count is not 2");
    if (c.tailEars != 2 || c.tailEarStride != 2)
        return fail (error, "tail ear count is not 2");
    // One partition would leave no frame between long steps for the tail's share; no tail
    // partition would leave no slot for the newest spectrum.
    if (c.headPartitions < 2)
        return fail (error, "fewer than 2 head partitions");
    if (c.tailPartitions < 1)
        return fail (error, "no tail partition");
    const uint64_t headSpan = uint64_t (c.headPartitions) * c.frameSize; // both bounded by readCounts
    // The product is the head span times one more than the tail partitions, and it must stay
    // within 2,880,000 samples.
    if (headSpan * (1 + uint64_t (c.tailPartitions)) > Limits::maxResponseSamples)
        return fail (error, "response too long");
    // Worked example: 4 head partitions of 448 frames give a span of 1792, which rounds up to
    // 2048, so 2049 tail bins are required.
    if (c.tailBins != nextPowerOfTwo (headSpan) + 1)
        return fail (error, "tail bin count does not match the head span");
    return true;
}

bool RenderDataBlock::copyValues (const Counts& counts, uint64_t firstValue, uint64_t count,
                                  float* destination) const noexcept
{
    // The first bound keeps the request inside the payload the counts describe. The second bound,
    // below, keeps it inside the bytes actually held, and both use subtraction so `firstValue +
    // count` is never formed.
    if (firstValue > counts.payloadValues || counts.payloadValues - firstValue < count)
        return false;
    if (counts.payloadOffset > numBytes)
        return false;
    const uint64_t available = (uint64_t (numBytes) - counts.payloadOffset) / 8;
    if (firstValue > available || available - firstValue < count)
        return false;
    // A zero count copies nothing and never touches `destination`.
    if (count > 0)
        std::memcpy (destination, bytes + counts.payloadOffset + firstValue * 8, size_t (count * 8));
    return true;
}

std::string RenderDataBlock::fileNameForRate (const std::string& baseName, uint32_t sampleRate)
{
    // Only 44100 and 48000 have a file name; any other rate returns an empty string, which callers
    // can test for.
    if (sampleRate == 44100)
        return baseName + "_44100.bin";
    if (sampleRate == 48000)
        return baseName + "_48000.bin";
    return {};
}

} // namespace adsp
