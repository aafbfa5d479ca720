#include "dsp/SpatialAudioPrerender.h"

#include <algorithm>
#include <new>

namespace adsp
{

namespace
{
constexpr uint32_t maximumOrder = 3;
constexpr uint32_t constructionFrameSize = 192;
constexpr uint32_t outputCount = 2;
} // namespace

SpatialAudioPrerender::SpatialAudioPrerender()
    : engine1 (std::make_shared<SpatialAudioRender> (maximumOrder, constructionFrameSize, outputCount)),
      engine2 (std::make_shared<SpatialAudioRender> (maximumOrder, constructionFrameSize, outputCount))
{
    for (auto& channel : scratch)
        channel.assign (blockSize, 0.0f);
}

uint64_t SpatialAudioPrerender::responseLength (uint32_t frameSize, uint32_t headPartitions, uint32_t tailPartitions) noexcept
{
    const uint64_t span = (uint64_t (tailPartitions) + 1) * headPartitions * frameSize;
    return span / blockSize * blockSize + blockSize;
}

bool SpatialAudioPrerender::prerender (RenderBufferSource& source, Response& left, Response& right, int64_t profileId,
                                       int64_t spaceId, int64_t playbackSystemId, const ExitCheck& exitRequested)
{
    const auto shouldExit = [&exitRequested] { return exitRequested != nullptr && exitRequested(); };

    RenderDataHandle renderData, profileData;
    if (! source.getRenderBuffers (profileId, spaceId, playbackSystemId, renderData, profileData))
        return false;

    engine1->unload();
    engine2->unload();

    // A load resets the frame position, the convolvers and the frame buffers, so every run
    // starts from a fresh engine whatever the previous run left behind.
    if (! engine1->loadRenderData (renderData.block(), profileData.block()))
        return false;
    if (shouldExit())
        return false;
    // Engine 2 renders the right input; without it the cache would keep a pass-through
    // impulse as that input's response.
    if (! engine2->loadRenderData (renderData.block(), profileData.block()))
        return false;

    // The counts come through the block reader, which knows where each form keeps them.
    RenderDataBlock::Counts counts;
    if (! renderData.block().readCounts (counts))
        return false;
    const uint64_t length = responseLength (counts.frameSize, counts.headPartitions, counts.tailPartitions);

    try
    {
        for (auto* response : { &left, &right })
            for (auto& channel : *response)
                channel.assign (size_t (length), 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    const auto renderBlock = [this] (SpatialAudioRender& engine, Response& response, size_t offset) {
        const float* in[2] = { scratch[0].data(), scratch[1].data() };
        float* out[2] = { response[0].data() + offset, response[1].data() + offset };
        engine.process (in, out, 2, blockSize);
    };

    std::fill (scratch[0].begin(), scratch[0].end(), 0.0f);
    std::fill (scratch[1].begin(), scratch[1].end(), 0.0f);
    scratch[0][0] = 1.0f;
    renderBlock (*engine1, left, 0);
    scratch[0][0] = 0.0f;
    scratch[1][0] = 1.0f;
    renderBlock (*engine2, right, 0);
    scratch[1][0] = 0.0f;

    for (uint64_t offset = blockSize; offset < length; offset += blockSize)
    {
        if (shouldExit())
            return false;
        renderBlock (*engine1, left, size_t (offset));
        renderBlock (*engine2, right, size_t (offset));
    }
    return true;
}

} // namespace adsp
