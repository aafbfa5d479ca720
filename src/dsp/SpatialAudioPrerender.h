#pragma once

#include "dsp/RenderBufferSource.h"
#include "dsp/SpatialAudioRender.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace adsp
{

/**
 * Turns the render data of a space and a binaural profile into two fixed binaural impulse
 * responses, one per input channel, by sending a unit impulse through render engines: while the
 * listener's orientation cannot change, the whole rendering is that stereo-to-binaural filter.
 * Each response starts with the engine's frame delay and holds the head and the whole tail for
 * both ears.
 *
 * Thread contract: `prerender` allocates, so it runs on a loading thread, one call at a time
 * (the engines are the pre-renderer's own). The exit check is called between steps and before
 * every block of `blockSize` samples, so a stop request waits for at most one block.
 */
class SpatialAudioPrerender
{
public:
    /** Two channels (left ear, right ear) of the response of one input channel. */
    using Response = std::array<std::vector<float>, 2>;
    using ExitCheck = std::function<bool()>;

    static constexpr uint32_t blockSize = 256;

    SpatialAudioPrerender();

    /** Renders the responses of the left and the right input channel for the data `source`
        gives for (profile, space, playback system). False when the data are missing, either
        engine refuses them, or `exitRequested` says so; the responses are then undefined and
        must not be kept. */
    bool prerender (RenderBufferSource& source, Response& left, Response& right, int64_t profileId,
                    int64_t spaceId, int64_t playbackSystemId, const ExitCheck& exitRequested);

    /** Samples per response: the head span times (tail partitions + 1), rounded down to a
        multiple of the block, plus one block. */
    static uint64_t responseLength (uint32_t frameSize, uint32_t headPartitions, uint32_t tailPartitions) noexcept;

private:
    std::shared_ptr<SpatialAudioRender> engine1, engine2;
    std::array<std::vector<float>, 2> scratch;
};

} // namespace adsp
