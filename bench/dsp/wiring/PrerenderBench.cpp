// The pre-rendered path of a 4 s space at 48 kHz (b = 64, C = 16, PH = 10, PT = 299): the wall
// time of pre-rendering its two responses, then the real-time cost of playing them through
// PrerenderedSpaceConvolver (the flat-cost convolver) beside the live render engine on the same
// render data and zita-convolver in vector mode on the same 2 x 2 responses with the same
// partition sizes and latency, in one run. Times are CPU time (support/CallbackTiming.h);
// zita-convolver's own threads count in its real-time factor.
//
// Filter contents do not change the work, so the render data carry short noise filters in
// full-size partitions; the responses are whatever the pre-renderer makes of them, at full length.

#include "dsp/SpatialAudioPrerender.h"
#include "dsp/SpatialAudioRender.h"
#include "dsp/wiring/PrerenderedSpaceConvolver.h"
#include "renderdata/RenderDataGenerator.h"
#include "support/CallbackTiming.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <sched.h>
#include <vector>

#if AURELITH_BENCH_WITH_ZITA
#include "support/ZitaConvolverTiming.h"
#endif

namespace
{

using namespace callbacktiming;
using adsp::RenderDataGenerator;

// Shared by the render data below and by the engine that loads them. Every playback bench
// therefore runs the same sizes.
constexpr uint32_t frameSize = 64, channels = 16, headPartitions = 10, tailPartitions = 299;

// Holds the bytes through shared pointers so that RenderDataHandle can hold ownership alongside
// this static copy.
struct SpaceData
{
    std::shared_ptr<const std::vector<uint8_t>> encoder, decoder;
};

// Built once, on first use, through a function-local static. Both tail entries are 299 partitions,
// and each partition is one 32-sample noise filter, so every caller sees identical bytes.
const SpaceData& spaceData()
{
    static const SpaceData data = [] {
        auto enc = RenderDataGenerator::makeNoiseEncoder (1, frameSize, channels, headPartitions, 1);
        enc.tail.assign (2, std::vector<std::vector<float>> (tailPartitions, noise (32, 2)));
        const auto dec = RenderDataGenerator::makeNoiseDecoder (3, frameSize, 16, 128);
        return SpaceData { std::make_shared<const std::vector<uint8_t>> (RenderDataGenerator::makeEncoder (enc, 48000, RenderDataGenerator::Form::tagged)),
                           std::make_shared<const std::vector<uint8_t>> (RenderDataGenerator::makeDecoder (dec, 48000, RenderDataGenerator::Form::tagged)) };
    }();
    return data;
}

// Ignores its three position arguments and always returns true with the same encoder and decoder.
// Every request from the pre-renderer therefore sees one unchanging space.
class SpaceSource : public adsp::RenderBufferSource
{
public:
    bool getRenderBuffers (int64_t, int64_t, int64_t, adsp::RenderDataHandle& renderData, adsp::RenderDataHandle& profileData) override
    {
        const auto& d = spaceData();
        // Passing the shared pointer with the raw range lets the handle keep the static bytes'
        // owner referenced as long as it lives.
        renderData = adsp::RenderDataHandle (d.encoder, d.encoder->data(), d.encoder->size());
        profileData = adsp::RenderDataHandle (d.decoder, d.decoder->data(), d.decoder->size());
        return true;
    }
};

struct Responses
{
    adsp::SpatialAudioPrerender::Response left, right;
};

// Rendered once per run and shared by the playback benches.
const Responses& responses()
{
    // Whichever playback bench first calls responses() pays for this pre-render, but it does so
    // before entering its timed loop.
    static const Responses r = [] {
        Responses out;
        SpaceSource source;
        adsp::SpatialAudioPrerender prerender;
        prerender.prerender (source, out.left, out.right, 0, 1, 1, nullptr);
        return out;
    }();
    return r;
}

// Sizes both channels by channel 0's length, so r[1] must be at least as long as r[0].
juce::AudioBuffer<float> toBuffer (const adsp::SpatialAudioPrerender::Response& r)
{
    juce::AudioBuffer<float> b (2, int (r[0].size()));
    for (int ch = 0; ch < 2; ++ch)
        b.copyFrom (ch, 0, r[size_t (ch)].data(), b.getNumSamples());
    return b;
}

// Runs one iteration. The manual time is the wall-clock span of the pre-render, while cpu_ms
// counts only this thread's CPU. Any work done on other threads therefore shows in wall time only.
void Prerender_WallTime (benchmark::State& state)
{
    SpaceSource source;
    adsp::SpatialAudioPrerender prerender;
    adsp::SpatialAudioPrerender::Response left, right;
    for (auto _ : state)
    {
        const double cpuStart = cpuNow (CLOCK_THREAD_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = prerender.prerender (source, left, right, 0, 1, 1, nullptr);
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (wall);
        state.counters["cpu_ms"] = (cpuNow (CLOCK_THREAD_CPUTIME_ID) - cpuStart) * 1e3;
        if (! ok)
            state.SkipWithError ("pre-rendering failed");
    }
    // Read from left's first channel after the last iteration. It gives the length of the
    // responses that were timed.
    state.counters["response_samples"] = double (left[0].size());
}

BENCHMARK (Prerender_WallTime)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);

void PrerenderedSpaceConvolver_Process (benchmark::State& state)
{
    const auto block = uint32_t (state.range (0));
    PrerenderedSpaceConvolver conv;
    conv.prepare ({ sampleRate, block, 2 });
    // The convolver is prepared for block-sized stereo before the responses are loaded.
    conv.loadResponsePair (toBuffer (responses().left), toBuffer (responses().right), true);

    const auto left = noise (block, 4), right = noise (block, 5);
    std::vector<float> outLeft (block), outRight (block);
    const float* in[2] = { left.data(), right.data() };
    float* out[2] = { outLeft.data(), outRight.data() };
    for (auto _ : state)
    {
        // Every callback feeds the same noise block and overwrites the same outputs, so the cost
        // per callback stays steady.
        const auto stats = timeCallbacks (block, [&] (size_t) { conv.process (in, out, 2, block); });
        benchmark::DoNotOptimize (outLeft.data());
        report (state, stats, block, 0.0);
    }
    state.SetLabel ("2 x 2, flat-cost convolver");
}

void LiveEngine_Process (benchmark::State& state)
{
    const auto block = uint32_t (state.range (0));
    // Loads the same bytes the pre-renderer used. setOrientation is never called, so the head
    // stays folded, matching the label.
    const auto& d = spaceData();
    adsp::SpatialAudioRender engine (3, 192, 2);
    if (! engine.loadRenderData (adsp::RenderDataBlock (d.encoder->data(), d.encoder->size()),
                                 adsp::RenderDataBlock (d.decoder->data(), d.decoder->size())))
    {
        state.SkipWithError ("render data refused");
        return;
    }
    const auto left = noise (block, 4), right = noise (block, 5);
    std::vector<float> outLeft (block), outRight (block);
    const float* in[2] = { left.data(), right.data() };
    float* out[2] = { outLeft.data(), outRight.data() };
    for (auto _ : state)
    {
        const auto stats = timeCallbacks (block, [&] (size_t) { engine.process (in, out, 2, block); });
        benchmark::DoNotOptimize (outLeft.data());
        report (state, stats, block, 0.0);
    }
    state.SetLabel ("render engine, orientation still");
}

#if AURELITH_BENCH_WITH_ZITA
void Zita_Convolver (benchmark::State& state)
{
    const auto& r = responses();
    // One length serves all four responses, so the left and right pairs are taken to be equally
    // long. Input 0 feeds both outputs through left's two channels, and input 1 does the same
    // through right's.
    const auto length = uint32_t (r.left[0].size());
    runZitaConvolver (state, uint32_t (state.range (0)), length, [&] (Convproc& conv) {
        for (uint32_t e = 0; e < 2; ++e)
        {
            // impdata_create takes a non-const pointer, hence the cast on the shared responses.
            conv.impdata_create (0, e, 1, const_cast<float*> (r.left[e].data()), 0, int32_t (length));
            conv.impdata_create (1, e, 1, const_cast<float*> (r.right[e].data()), 0, int32_t (length));
        }
    });
}
#endif

// Gives each playback bench the same three host block sizes, with one manually timed iteration
// reported in milliseconds.
#define AURELITH_PER_BLOCK(bench) BENCHMARK (bench)->ArgNames ({ "block" })->Arg (64)->Arg (256)->Arg (512)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond)

AURELITH_PER_BLOCK (PrerenderedSpaceConvolver_Process);
AURELITH_PER_BLOCK (LiveEngine_Process);
#if AURELITH_BENCH_WITH_ZITA
AURELITH_PER_BLOCK (Zita_Convolver);
#endif

} // namespace
