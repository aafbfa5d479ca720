#pragma once

#include "dsp/PartitionedConvolver.h"
#include "dsp/RenderDataBlock.h"
#include "dsp/SoundFieldRotator.h"
#include "dsp/SplitRenderPath.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace adsp
{

/**
 * Renders a stereo signal into two ear signals of a measured space: each input is convolved
 * with the room's response in the spherical-harmonic domain (head convolver), the sound field is
 * rotated by the listener orientation and decoded to the ears with a binaural decoder, and the
 * late response is added by a coarser tail convolver fed with the sum of both inputs. Works
 * frame by frame with a latency of exactly one frame; passes audio through unchanged while no
 * render data is loaded.
 *
 * While the orientation holds still, the head filters, the rotation and the decoder run folded into
 * per-ear head filters (the same result within rounding, a fraction of the work). A frame after
 * an orientation change runs head -> rotate -> decode instead; once the orientation has held
 * still the fold is rebuilt in shares over the next frames, in place, and then takes over.
 *
 * Thread contract: no lock inside. `process`, `reset`, `clearHistory`, `setOrientation` and
 * `setFoldingEnabled` allocate nothing, take no lock, log nothing and do no I/O, so they run on the audio thread
 * (the thread that processes). `loadRenderData` and the other load
 * and build members allocate and must run on a loading thread while no other thread is inside
 * `process` of the same engine (the owner swaps engines instead of loading a live one). The
 * engine keeps no pointer into a block once a load has returned.
 */
class SpatialAudioRender
{
public:
    static constexpr uint32_t headExtraLength = 128;
    static constexpr uint32_t bufferChannels = 2;

    /** The system makes every engine with (3, 192, 2). Throws std::invalid_argument for a frame
        size the convolvers cannot run or an output count other than 1 or 2. */
    SpatialAudioRender (uint32_t maxOrder, uint32_t frameSize, uint32_t outputCount);

    /** `channels` input and output channels of `samples` samples; in place allowed. One channel
        feeds both inputs and writes output 0 only; any count but 1 or 2 leaves the outputs alone. */
    void process (const float* const* input, float* const* output, uint32_t channels, uint32_t samples) noexcept;

    /** Listener orientation in degrees; changes of 0.01 degrees or less are ignored. */
    void setOrientation (float yaw, float pitch, float roll) noexcept;

    /** With folding off every frame runs head -> rotate -> decode (for comparisons and benches);
        on by default. */
    void setFoldingEnabled (bool enabled) noexcept { foldingEnabled = enabled; }

    /** True when the next frame will run on the folded filters. */
    bool isFolded() const noexcept { return foldingEnabled && foldCurrent && ! rotator.isStale(); }

    /** Zeroes the frame buffers; filters, convolver state and frame position are kept. */
    void reset() noexcept;

    /** Forgets everything heard so far, as if the loaded data had just been loaded: frame buffers,
        frame position and the convolvers' windows and delay lines zeroed (so no old tail plays
        on); filters, orientation and the ready flag are kept. */
    void clearHistory() noexcept;

    /** Clears the ready flag, resets both convolvers and zeroes the frame buffers. */
    void unload() noexcept;

    /** Validates both blocks completely, then sizes the engine for them and fills its filters.
        On any failure the engine is left unloaded (passing audio through) and false returned. */
    bool loadRenderData (const RenderDataBlock& encoder, const RenderDataBlock& decoder);

    /** Fill the encoder filters from a tagged ("ENC") block, the decoder spectra from a tagged
        ("DEC") block, or either from a typed block; false, copying nothing, when the block does
        not match the convolvers as built. `loadDecoderBlock` takes either form of decoder. */
    bool loadTaggedBlock (const RenderDataBlock& block);
    bool loadTypedBlock (const RenderDataBlock& block);
    bool loadDecoderBlock (const RenderDataBlock& block);

    /** Makes the head and tail convolvers for the current frame size and channel count and the
        decoder spectra for the head's bins; stores the tail read offset D. */
    void buildConvolvers (uint32_t headPartitions, uint32_t tailPartitions);

    bool isReady() const noexcept { return ready; }
    uint32_t latency() const noexcept { return frameSize; }
    uint32_t frameLength() const noexcept { return frameSize; }
    uint32_t order() const noexcept { return currentOrder; }
    uint32_t channelCount() const noexcept { return currentChannels; }
    uint32_t maxChannelCount() const noexcept { return maxChannels; }
    uint32_t tailReadOffset() const noexcept { return tailOffset; }
    const PartitionedConvolver& headConvolver() const noexcept { return *head; }
    const PartitionedConvolver& tailConvolver() const noexcept { return *tail; }

private:
    void processFrame() noexcept;
    void renderHead (bool moved) noexcept;
    /** After a load: the split filters from the convolvers and decoder, and the whole fold. */
    void refreshSplitFilters (bool encoder) noexcept;
    void zeroFrames() noexcept;
    void allocateFrames (uint32_t size);
    bool setChannelsFrom (uint32_t blockChannels) noexcept;
    /** Counts read and checked, then the encoder filters (channels taken from the block) or the
        decoder spectra filled; the channel count is restored when that fails. */
    bool fillFromBlock (const RenderDataBlock& block);
    bool fillEncoder (const RenderDataBlock& block, const RenderDataBlock::Counts& counts);
    bool fillDecoder (const RenderDataBlock& block, const RenderDataBlock::Counts& counts);

    std::array<std::vector<float>, bufferChannels> inputFrame, outputFrame, stagingFrame;
    uint32_t frameSize;
    uint32_t maxOrder;
    uint32_t maxChannels;
    uint32_t currentOrder;
    uint32_t currentChannels;
    uint32_t tailOffset = 0;
    uint32_t outputs;
    uint32_t position = 0;
    int32_t nextTailPartition = 1;
    std::unique_ptr<PartitionedConvolver> head, tail;
    SoundFieldRotator rotator;
    std::array<std::vector<float>, 2> decoderSpectra;
    std::unique_ptr<SplitRenderPath> path;
    std::array<std::vector<float>, 2> fields; ///< sound field before and after rotation, split layout
    uint32_t foldBlocksDone = 0;
    bool foldCurrent = true;
    bool foldingEnabled = true;
    float tailInputGain = 1.0f;
    bool copyFlag = false;
    bool ready = false;
};

} // namespace adsp
