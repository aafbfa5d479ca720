#pragma once

#include "dsp/AlignedFloats.h"
#include "dsp/RealFFT.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace adsp
{

/**
 * Convolution of two channels with long responses at a cost per callback that does not grow with
 * the response: the exact convolution, delayed by a chosen latency, whatever the callback sizes.
 *
 * The response is cut into a ladder of uniformly partitioned levels. The first taps, those the
 * latency does not cover, run as a direct filter; the next ones in partitions of 64 samples,
 * computed at the end of every 64-sample frame; later ones in ever longer partitions (up to
 * 8192), each level starting no earlier than twice its partition length. That margin lets the
 * work of a long partition (two forward transforms, the multiply-adds over its delay line, two
 * inverse transforms) be cut into units and spread evenly over the frames of the following
 * block, so no frame carries a whole long transform pair, and the levels' transforms are placed
 * on frames of their own. Transforms longer than 4096 points run as two or four of 4096 points
 * on every second or fourth sample, each a unit of its own, with their joining in further
 * units. Which levels and how many partitions is chosen for the least expected work. Leading samples that are exactly zero in every response are not convolved: they count
 * towards the latency instead.
 *
 * Within its frame a longer level's unit falls at one of four points a quarter of a frame apart,
 * chosen when the ladder is built so that the expected work of each quarter is about the same
 * (the 64-sample partitions' work, due at the frame's end, counted in): callbacks of half or a
 * quarter of a frame (a 64-sample host block at 96 or 192 kHz, decimated) then cost about alike.
 *
 * The units run in the order of their due times, at fixed points of the sample count since the
 * last reset, so the output is the same bit for bit whatever the callback sizes, and the same on
 * every run. A reset costs the same whatever the response: the output rings are cleared frame by
 * frame as they are next written, each frame marked with the reset it was last written after.
 *
 * Routing: `matrix` takes four responses, input i to output o at index 2 i + o, and writes both
 * outputs from both inputs (a mono call feeds its channel to both inputs); `shared` takes one
 * response and convolves each channel with it (a mono call convolves and writes channel 0 only).
 *
 * Thread contract: the constructor allocates and does the filters' transforms (a loading thread,
 * it may throw std::bad_alloc or std::invalid_argument); every other member allocates nothing,
 * takes no lock, logs nothing and does no I/O, so `process` and `reset` run on the audio thread.
 * Not synchronised: one thread drives an instance at a time. `prefetchMemory` and `visitMemory`
 * alone may run on any other thread meanwhile.
 */
class FlatCostConvolver
{
public:
    enum class Routing
    {
        matrix,
        shared,
    };

    struct Response
    {
        const float* taps = nullptr;
        size_t length = 0;
    };

    /** One level of the ladder: partitions of `block` samples, the first covering taps from
        `firstTap` on (counted in the response as given, leading zeros included). */
    struct Level
    {
        uint32_t block = 0;
        uint32_t partitions = 0;
        size_t firstTap = 0;
    };

    /** Where a longer level's units fall in their frames: spread over the frame's quarters (the
        default), or all at the middle of the frame (what callbacks of whole frames need alike;
        for comparison). The output is the same but for rounding. */
    enum class Placement
    {
        quarters,
        middles,
    };

    static constexpr uint32_t frameSize = 64;
    static constexpr uint32_t placesPerFrame = 4;
    static constexpr uint32_t largestBlock = 8192;
    /** Longer transforms run as two or four of this size (on every second or fourth sample), each
        in a unit of its own, joined in units of their own. */
    static constexpr uint32_t largestTransform = 4096;

    /** `responses`: 4 for `matrix`, 1 for `shared`. The output lags the exact convolution by
        `latency` samples. */
    FlatCostConvolver (Routing routing, const Response* responses, uint32_t latency,
                       Placement placement = Placement::quarters);
    ~FlatCostConvolver();

    FlatCostConvolver (const FlatCostConvolver&) = delete;
    FlatCostConvolver& operator= (const FlatCostConvolver&) = delete;

    /** `channels` (1 or 2) channels of `samples` samples; input and output may be the same
        buffers. Any other channel count writes nothing. */
    void process (const float* const* input, float* const* output, uint32_t channels, uint32_t samples) noexcept;

    /** Forgets everything heard: the output continues as if the responses had just been loaded.
        Its cost does not grow with the response. */
    void reset() noexcept;

    /** Hints the processor to bring everything the convolver works on into its caches
        (`visitMemory` with `prefetchLines`): a convolver that has not played for a while then
        finds its memory warm when it plays again. The hints touch no data, so any thread may
        call it while another processes or resets, as long as the convolver lives. Its cost grows
        with the response: never on the audio thread. */
    void prefetchMemory() const noexcept;

    /** Calls `visit` with each block of memory the convolver works on (start, bytes): the
        responses' spectra, the delay lines, the rings, the scratch, the transforms' tables. Reads
        only what the constructor set: any thread, as long as the convolver lives. */
    void visitMemory (void (*visit) (const void* data, size_t bytes)) const noexcept;

    Routing routing() const noexcept { return route; }
    uint32_t latency() const noexcept { return latencySamples; }
    /** Leading samples that are zero in every response (and so not convolved). */
    size_t leadingZeros() const noexcept { return zeroLead; }
    /** Taps computed directly, per path. */
    uint32_t directTaps() const noexcept { return numDirect; }
    const std::vector<Level>& levels() const noexcept { return ladder; }
    /** Complex multiply-adds per sample of all levels, for comparisons. */
    double multiplyAddsPerSample() const noexcept;

    //==============================================================================
    /** The multiply-add kernel of one level over bin blocks [firstBlock, endBlock) (split layout,
        8 bins per block) and partitions [0, partitions): `sums` per block [2][16] floats, `history`
        per block [2][ringSlots][16] with partition p in ring slot (base + p) mod ringSlots,
        `filters` per block [filterPartitions][2][2][16] (`matrix`) or [filterPartitions][16]
        (`shared`). Exposed for the benches and tests. */
    static void multiplyAdd (Routing routing, float* sums, const float* history, const float* filters,
                             uint32_t firstBlock, uint32_t endBlock, uint32_t ringSlots, uint32_t filterPartitions,
                             uint32_t base, uint32_t partitions) noexcept;

private:
    using Buffer = AlignedFloats;

    enum class UnitKind : uint8_t
    {
        forward,
        forwardPart, ///< a long level's forward transform in parts: one of every `ways`-th sample ...
        forwardJoinPairs, ///< ... (four parts) joined in pairs ...
        forwardJoin, ///< ... and joined into the window's spectrum
        multiply,
        inverse,
        inverseSplit, ///< a long level's inverse transform in parts: the spectrum split in two ...
        inverseSplitPairs, ///< ... (four parts) each half split again ...
        inversePart, ///< ... and one part's outputs
    };

    struct Unit
    {
        UnitKind kind;
        uint32_t first; ///< channel, or first bin block
        uint32_t end; ///< end bin block, or part
        uint32_t offset; ///< samples after the block's end at which it is due
    };

    struct LevelState
    {
        uint32_t block = 0, partitions = 0, bins = 0, blocks = 0;
        size_t firstTap = 0; ///< in the convolved taps (after the leading zeros)
        std::unique_ptr<RealFFT> fft;
        Buffer filters, history, sums;
        // Long levels only: transforms of every `ways`-th sample and what passes between units.
        uint32_t ways = 1;
        std::unique_ptr<RealFFT> partFft;
        Buffer twiddles, pairTwiddles; ///< e^(-i pi k / m), k <= m / 2, m = block and block / 2
        Buffer parts; ///< `ways` spectra of the parts (forward: of the inputs, inverse: of the outputs)
        Buffer halves; ///< with four parts, the spectra of the even and the odd samples
        std::vector<Unit> units;
        uint64_t blockEnd = 0; ///< sample count at which the block being worked on ended
        uint32_t nextUnit = 0;
        uint32_t base = 0; ///< ring slot of the newest spectrum
        uint32_t valid = 0; ///< ring slots filled since the last reset

        uint64_t due() const noexcept { return blockEnd + units[nextUnit].offset; }
    };

    void plan (size_t tapCount);
    void buildLevel (LevelState& level, const std::vector<Response>& convolved);
    void schedule (LevelState& level, uint32_t index);
    /** Moves the longer levels' units to the quarters of their frames that even out the
        expected work per quarter. */
    void placeInQuarters();
    double unitCost (const LevelState& level, const Unit& unit) const noexcept;

    void runDue (uint64_t now) noexcept;
    void runUnit (LevelState& level, const Unit& unit) noexcept;
    /** The window of the block's last 2 n input samples of `channel`, every `step`-th from
        `first` on, into `target`; samples before the first one are silence. */
    void gatherWindow (const LevelState& level, uint32_t channel, uint32_t first, uint32_t step, float* target) const noexcept;
    void pushSpectrum (LevelState& level, uint32_t channel, const float* spectrum) noexcept;
    void forward (LevelState& level, uint32_t channel) noexcept;
    void inverse (LevelState& level, uint32_t output) noexcept;
    /** Spectra of `ways` parts: part r at `parts` + r `partStride`. */
    float* part (LevelState& level, uint32_t r) noexcept;
    float* half (LevelState& level, uint32_t h) noexcept;
    void forwardPart (LevelState& level, uint32_t channel, uint32_t r) noexcept;
    void forwardJoinPairs (LevelState& level) noexcept;
    void forwardJoin (LevelState& level, uint32_t channel) noexcept;
    void inverseSplit (LevelState& level, uint32_t output) noexcept;
    void inverseSplitPairs (LevelState& level) noexcept;
    void inversePart (LevelState& level, uint32_t output, uint32_t r) noexcept;
    /** Of spectra `even` and `odd` (bins 0 ... m / 2) of the even and odd samples of 2 m, that
        of the 2 m (bins 0 ... m) into `joined`; and back. Use the spectrum scratch. */
    void join (const float* even, const float* odd, const float* twiddles, uint32_t m, float* joined) noexcept;
    void split (const float* joined, const float* twiddles, uint32_t m, float* even, float* odd) noexcept;
    /** Adds `count` samples, `step` apart in the block's output from `first` on, to the ring. */
    void addToOutput (const LevelState& level, uint32_t output, const float* samples, uint32_t first, uint32_t step,
                      uint32_t count) noexcept;
    /** Clears the frames of the output rings that [first, first + count) touches and that were
        last written before the latest reset. */
    void claimOutput (uint64_t first, uint64_t count) noexcept;
    void writeInput (uint32_t channel, const float* samples, uint32_t count) noexcept;
    void readOutput (uint32_t count, uint32_t outputs) noexcept;

    Routing route;
    uint32_t latencySamples;
    size_t zeroLead = 0;
    uint64_t effectiveLatency = 0; ///< latency + leading zeros
    uint32_t numDirect = 0;
    uint32_t paths = 0;
    std::vector<float> direct; ///< per path, numDirect taps, last first
    std::vector<Level> ladder;
    std::vector<LevelState> states;

    uint32_t inputRingSize = 0; ///< a power of two; each channel stores it twice over
    std::vector<float> inputRing[2];
    uint32_t outputRingSize = 0;
    std::vector<float> outputRing[2];
    /** Per frame of the output rings (both alike): the reset after which it was last written; a
        frame of an earlier one holds silence, whatever its samples say. */
    std::vector<uint64_t> outputFrameGeneration;
    uint64_t generation = 0;
    Buffer timeScratch, spectrumScratch;
    alignas (32) float frameOut[2][frameSize] {};
    uint64_t clock = 0;
};

} // namespace adsp
