#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace adsp
{

/**
 * A read-only, bounds-checked view of one render data block (encoder or decoder filters for one
 * sample rate), in its tagged ("ENC"/"DEC") or typed (type 1/2) form.
 *
 * The bytes come from files and are untrusted: every read is checked against the block's size,
 * and every count is bounded on its own before any product of counts is formed, so a hostile
 * block can neither make us read past its end nor overflow a size computation. Readers take
 * counts only through `readCounts`, which hides where the two forms keep them.
 *
 * Thread contract: the view does not own the bytes; the owner keeps them alive and unchanged
 * while the view is used. All members are const and allocation-free except `fileNameForRate`,
 * so a view may be read from any thread; none of it is meant for the audio thread, since loading
 * happens on a loader thread.
 */
class RenderDataBlock
{
public:
    enum class Kind
    {
        unknown,
        taggedEncoder,
        taggedDecoder,
        typedEncoder,
        typedDecoder,
    };

    /** Counts of a block, in one shape for both forms. Decoder blocks leave the encoder-only
        counts (head partitions, inputs, tail counts) at zero. */
    struct Counts
    {
        Kind kind = Kind::unknown;
        uint32_t frameSize = 0; ///< b; typed blocks derive it from the head bins (b = bins - 65)
        uint32_t channels = 0; ///< spherical-harmonic channels stored per filter
        uint32_t headBins = 0;
        uint32_t headPartitions = 0;
        uint32_t inputs = 0;
        uint32_t ears = 0; ///< ears of a decoder block
        uint32_t tailBins = 0;
        uint32_t tailEars = 0;
        uint32_t tailEarStride = 0; ///< typed encoders: c3, the ear stride of the tail index
        uint32_t tailPartitions = 0;
        uint64_t payloadOffset = 0; ///< absolute byte offset of the first complex value
        uint64_t payloadValues = 0; ///< complex values the counts say the payload holds
    };

    /** Upper bounds every count must meet before it is used in any product. They are generous
        for real content and small enough that the largest product fits in 64 bits. */
    struct Limits
    {
        static constexpr uint32_t maxFrameSize = 4096;
        static constexpr uint32_t maxChannels = 256;
        static constexpr uint32_t maxRoutes = 16; ///< inputs, ears, tail ears, stride
        static constexpr uint64_t maxResponseSamples = 60u * 48000u;
        static constexpr uint32_t maxPartitions = maxResponseSamples;
        static constexpr uint32_t maxBins = (1u << 22) + 1; ///< half of the largest tail FFT, plus one
    };

    static constexpr size_t headerSize = 12;
    static constexpr uint32_t encoderHeaderEnd = 80; ///< first byte after the tagged encoder fields
    static constexpr uint32_t decoderHeaderEnd = 256; ///< first byte after the decoder text area
    static constexpr uint32_t headExtraLength = 128; ///< head FFT size is 2b + 128, bins b + 65

    RenderDataBlock() = default;
    RenderDataBlock (const void* data, size_t size) noexcept;

    const uint8_t* data() const noexcept { return bytes; }
    size_t size() const noexcept { return numBytes; }
    bool isEmpty() const noexcept { return bytes == nullptr || numBytes == 0; }

    /** Tag, or type and version; a block too short for a header is unknown. */
    Kind kind() const noexcept;
    bool isEncoder() const noexcept;
    bool isDecoder() const noexcept;

    /** Reads a little-endian u32; false when any of its bytes lies outside the block. */
    bool readU32 (uint64_t offset, uint32_t& value) const noexcept;

    /** Body length L from the header, 0 when there is no header. */
    uint32_t bodyLength() const noexcept;

    /** 12 + L fits in the block, computed without wrap-around. */
    bool hasCompleteBody() const noexcept;

    /** The stored checksum matches the one of the body; false for a truncated body. */
    static bool verifyChecksum (const RenderDataBlock& block) noexcept;

    /** Reflected CRC-32 (polynomial 0xEDB88320), register starting at 0xFFFFFFFF, no final
        inversion: the complement of the common CRC-32 ("abc" gives 0xCADBBE3D). */
    static uint32_t checksum (const void* data, size_t size) noexcept;

    /** Reads the counts of either form and checks the block's own consistency: every count
        bounded before any product is formed, the body inside the block, the payload inside the
        body, and for typed blocks the exact body length. Says nothing about whether a renderer
        can use them (see `checkRenderable`). On failure returns false and, if `error` is given,
        a short reason. */
    bool readCounts (Counts& counts, const char** error = nullptr) const noexcept;

    /** Whether counts read by `readCounts` describe data the renderer can run: a supported frame
        size (b > 0, 2b + 128 a power of two, b <= 4096), head bins b + 65, two inputs and ears
        (typed: tail ear stride 2), at least 2 head and 1 tail partition, tail bins D + 1 with D
        the head span PH x b rounded up to a power of two, and a response of at most 60 s at
        48 kHz. Channel counts are the renderer's own business. */
    static bool checkRenderable (const Counts& counts, const char** error = nullptr) noexcept;

    /** Copies `count` complex values starting at complex index `firstValue` of the payload
        described by `counts` into `destination` (2 floats per value). False, copying nothing,
        when any of them lies outside that payload or the block. */
    bool copyValues (const Counts& counts, uint64_t firstValue, uint64_t count,
                     float* destination) const noexcept;

    /** True for frame sizes the renderer supports: 0 < b <= maxFrameSize and 2b + 128 a power
        of two. */
    static bool isSupportedFrameSize (uint64_t frameSize) noexcept;

    /** Smallest power of two not below n; 0 stays 0. */
    static uint64_t nextPowerOfTwo (uint64_t n) noexcept;

    /** "<base>_44100.bin" / "<base>_48000.bin"; an empty base gives the suffix alone. Empty
        for any other rate. */
    static std::string fileNameForRate (const std::string& baseName, uint32_t sampleRate);

private:
    bool readTagged (Counts& counts, const char** error) const noexcept;
    bool readTyped (Counts& counts, const char** error) const noexcept;

    const uint8_t* bytes = nullptr;
    size_t numBytes = 0;
};

} // namespace adsp
