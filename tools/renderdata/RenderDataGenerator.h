#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace adsp
{

class RenderDataBlock;

/**
 * Our render data tool chain: turns time-domain filters into encoder and decoder blocks in the
 * tagged or typed form, with counts, payload offset, "not read" fields and checksum as the
 * product's files carry them. Spectra come from ReferenceDft (double precision), not from the
 * product's RealFFT, so tests built on these blocks check the product independently.
 *
 * Each filter starts at index 0 of its zero-padded transform frame: head and decoder filters in
 * the head FFT of 2b + 128 points, tail filters in the tail FFT of 2D points (D = PH x b rounded
 * up to a power of two).
 *
 * Thread contract: stateless static functions that allocate; any thread, never the audio thread.
 */
class RenderDataGenerator
{
public:
    enum class Form
    {
        tagged,
        typed,
    };

    struct EncoderFilters
    {
        uint32_t frameSize = 0;
        uint32_t channels = 0;
        /** head[input][partition][channel]: taps, at most 2b + 128 (b per partition in real data). */
        std::vector<std::vector<std::vector<std::vector<float>>>> head;
        /** tail[ear][partition]: taps, at most 2D (PH x b per partition in real data). */
        std::vector<std::vector<std::vector<float>>> tail;

        uint32_t headPartitions() const { return head.empty() ? 0 : uint32_t (head[0].size()); }
        uint32_t tailPartitions() const { return tail.empty() ? 0 : uint32_t (tail[0].size()); }
    };

    struct DecoderFilters
    {
        uint32_t frameSize = 0;
        uint32_t channels = 0;
        /** decoder[ear][channel]: taps, at most 2b + 128. */
        std::vector<std::vector<std::vector<float>>> decoder;
        /** Text of the tagged block's free area (not read by the product); cut to fit. */
        std::string description = "generated binaural decoder";
    };

    static uint32_t headFftSize (uint32_t frameSize) { return 2 * frameSize + 128; }
    /** D: the head span PH x b rounded up to a power of two. */
    static uint32_t tailHalfSize (uint32_t frameSize, uint32_t headPartitions);

    /** Throws std::invalid_argument when the filters' shape is inconsistent. */
    static std::vector<uint8_t> makeEncoder (const EncoderFilters& filters, uint32_t sampleRate, Form form);
    static std::vector<uint8_t> makeDecoder (const DecoderFilters& filters, uint32_t sampleRate, Form form);

    /** Seeded synthetic data: decaying noise, b taps per head partition, `decoderTaps` per decoder
        filter, PH x b taps per tail partition with an overall decay over the response. */
    static EncoderFilters makeNoiseEncoder (uint32_t seed, uint32_t frameSize, uint32_t channels,
                                            uint32_t headPartitions, uint32_t tailPartitions);
    static DecoderFilters makeNoiseDecoder (uint32_t seed, uint32_t frameSize, uint32_t channels,
                                            uint32_t decoderTaps);

    /** A plane wave per input, for end-to-end checks of direction: partition 0 of input i holds
        the harmonics of azimuth `azimuths[i]` (degrees, elevation 0) as a unit impulse; every
        other head partition and the whole tail are zero. `channels` must be (N + 1)^2. */
    static EncoderFilters makePlaneWaveEncoder (uint32_t frameSize, uint32_t channels, uint32_t headPartitions,
                                                uint32_t tailPartitions, const double (&azimuths)[2]);

    /** Identity pair: a unit impulse in channel 0 of partition 0 of both inputs, and in channel
        0 of both ears of the decoder; everything else zero. Rendered together, each ear gets
        the sum of both inputs, delayed by the frame size and nothing else. */
    static EncoderFilters makeIdentityEncoder (uint32_t frameSize, uint32_t channels, uint32_t headPartitions,
                                               uint32_t tailPartitions);
    static DecoderFilters makeIdentityDecoder (uint32_t frameSize, uint32_t channels);

    /** Writes the bytes; false on any I/O failure. */
    static bool writeFile (const std::string& path, const std::vector<uint8_t>& bytes);
    static bool readFile (const std::string& path, std::vector<uint8_t>& bytes);

    /** Report of the verify mode: kind, body length, counts and the checksum verdict, one item
        per line. Sets `ok` when the block is recognised, consistent and its checksum matches. */
    static std::string describe (const RenderDataBlock& block, bool& ok);
};

} // namespace adsp
