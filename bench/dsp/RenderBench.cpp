// Real-time cost of the 4 s stereo-to-binaural job at 48 kHz: the render engine, and in the same
// programs the peers doing the smaller 2 x 2 job (each input to both ears, no sound field):
// zita-convolver in vector mode (partitions of 64 to 8192 samples) and, in the JUCE build
// (aurelith_render_juce_bench), juce::dsp::Convolution (two 2-channel instances, non-uniform with
// a head of 2048, on JUCE's own FFT).
//
// Times are CPU time (support/CallbackTiming.h); zita-convolver does its longer partitions on
// threads of its own, which the process time includes.
//
// Filter contents do not change the engine's work, so its data carry short noise filters in
// full-size partitions: generating full-length ones with the reference DFT would only slow the
// start. The peers get full-length decaying noise responses.

#include "dsp/CpuFeatures.h"
#include "dsp/RenderDataBlock.h"
#include "dsp/SpatialAudioRender.h"
#include "renderdata/RenderDataGenerator.h"
#include "support/CallbackTiming.h"
#include "support/SeededNoise.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <sched.h>
#include <vector>

#if AURELITH_BENCH_WITH_ZITA
#include "support/ZitaConvolverTiming.h"
#endif

#if AURELITH_BENCH_WITH_JUCE
#include <chrono>
#include <juce_dsp/juce_dsp.h>
#include <thread>
#endif

namespace
{

using namespace callbacktiming;

constexpr uint32_t headPartitions = 10;
constexpr double responseSeconds = 4.0;

uint32_t tailPartitionsFor (uint32_t frame, double seconds)
{
    return uint32_t (std::ceil (seconds * sampleRate / (double (headPartitions) * frame)));
}

// Modes: 0 folded (the orientation holds still), 1 head -> rotate -> decode on every frame,
// 2 turning (a new orientation every callback, as a head tracker gives).
void Engine_Process (benchmark::State& state)
{
    const auto frame = uint32_t (state.range (0));
    const auto channels = uint32_t (state.range (1));
    const auto block = uint32_t (state.range (2));
    const auto mode = int (state.range (3));
    const uint32_t tailPartitions = tailPartitionsFor (frame, responseSeconds);

    // Short filters in full-size partitions (see the note at the top).
    auto enc = adsp::RenderDataGenerator::makeNoiseEncoder (1, frame, channels, headPartitions, 1);
    enc.tail.assign (2, std::vector<std::vector<float>> (tailPartitions, testsupport::seededNoise (32, 2, 0.5f)));
    const auto dec = adsp::RenderDataGenerator::makeNoiseDecoder (3, frame, 16, 128);
    const auto encoderBytes = adsp::RenderDataGenerator::makeEncoder (enc, 48000, adsp::RenderDataGenerator::Form::tagged);
    const auto decoderBytes = adsp::RenderDataGenerator::makeDecoder (dec, 48000, adsp::RenderDataGenerator::Form::tagged);

    adsp::SpatialAudioRender engine (3, 192, 2);
    if (! engine.loadRenderData (adsp::RenderDataBlock (encoderBytes.data(), encoderBytes.size()),
                                 adsp::RenderDataBlock (decoderBytes.data(), decoderBytes.size())))
    {
        state.SkipWithError ("render data refused");
        return;
    }
    engine.setFoldingEnabled (mode != 1);

    auto left = testsupport::seededNoise (block, 4, 0.5f), right = testsupport::seededNoise (block, 5, 0.5f);
    std::vector<float> outLeft (block), outRight (block);
    const float* in[2] = { left.data(), right.data() };
    float* out[2] = { outLeft.data(), outRight.data() };

    const double bins = engine.headConvolver().bins();
    const double tailBins = engine.tailConvolver().bins();
    const double headMacs = mode == 0 ? 2.0 * headPartitions * 2 * bins
                                      : 2.0 * headPartitions * channels * bins + 2.0 * channels * bins;
    const double macsPerFrame = headMacs + 2.0 * tailPartitions * tailBins / headPartitions;

    for (auto _ : state)
    {
        const auto stats = timeCallbacks (block, [&] (size_t i) {
            if (mode == 2)
                engine.setOrientation (float (i % 360), 10.0f, 0.0f);
            engine.process (in, out, 2, block);
        });
        benchmark::DoNotOptimize (outLeft.data());
        report (state, stats, block, macsPerFrame / frame);
    }
    static const char* const modes[] = { "folded", "unfolded", "turning" };
    state.SetLabel (std::string (modes[mode]) + (adsp::CpuFeatures::hasAvx2Fma() ? ", AVX2" : ", baseline"));
}

BENCHMARK (Engine_Process)
    ->ArgNames ({ "b", "C", "block", "mode" })
    ->ArgsProduct ({ { 192 }, { 16 }, { 64, 256, 512 }, { 0, 1, 2 } })
    ->ArgsProduct ({ { 64 }, { 16, 4 }, { 64, 256 }, { 0 } })
    ->UseManualTime()
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

#if AURELITH_BENCH_WITH_ZITA
void Zita_Convolver (benchmark::State& state)
{
    const auto length = uint32_t (responseSeconds * sampleRate);
    runZitaConvolver (state, uint32_t (state.range (0)), length, [&] (Convproc& conv) {
        uint32_t seed = 10;
        for (uint32_t i = 0; i < 2; ++i)
            for (uint32_t e = 0; e < 2; ++e)
            {
                auto taps = decayingNoise (length, seed++);
                conv.impdata_create (i, e, 1, taps.data(), 0, int32_t (length));
            }
    });
}

BENCHMARK (Zita_Convolver)
    ->ArgNames ({ "block" })
    ->Arg (64)
    ->Arg (256)
    ->Arg (512)
    ->UseManualTime()
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
#endif

#if AURELITH_BENCH_WITH_JUCE
void JuceConvolution_Reference (benchmark::State& state)
{
    const auto block = uint32_t (state.range (0));
    const auto length = size_t (responseSeconds * sampleRate);

    juce::dsp::ProcessSpec processSpec { sampleRate, block, 2 };
    juce::dsp::Convolution fromLeft { juce::dsp::Convolution::NonUniform { 2048 } };
    juce::dsp::Convolution fromRight { juce::dsp::Convolution::NonUniform { 2048 } };
    fromLeft.prepare (processSpec);
    fromRight.prepare (processSpec);

    uint32_t seed = 10;
    for (auto* conv : { &fromLeft, &fromRight })
    {
        juce::AudioBuffer<float> ir (2, int (length));
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto taps = decayingNoise (length, seed++);
            ir.copyFrom (ch, 0, taps.data(), int (length));
        }
        conv->loadImpulseResponse (std::move (ir), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                   juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    }

    juce::AudioBuffer<float> a (2, int (block)), b (2, int (block));
    const auto left = testsupport::seededNoise (block, 4, 0.5f), right = testsupport::seededNoise (block, 5, 0.5f);
    auto processBoth = [&] (size_t) {
        for (int ch = 0; ch < 2; ++ch)
        {
            a.copyFrom (ch, 0, left.data(), int (block));
            b.copyFrom (ch, 0, right.data(), int (block));
        }
        juce::dsp::AudioBlock<float> blockA (a), blockB (b);
        fromLeft.process (juce::dsp::ProcessContextReplacing<float> (blockA));
        fromRight.process (juce::dsp::ProcessContextReplacing<float> (blockB));
        a.addFrom (0, 0, b, 0, 0, int (block));
        a.addFrom (1, 0, b, 1, 0, int (block));
    };

    // The responses are prepared on JUCE's background thread; wait until both are in use.
    for (int i = 0; i < 2000 && (fromLeft.getCurrentIRSize() < int (length) || fromRight.getCurrentIRSize() < int (length)); ++i)
    {
        processBoth (0);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    if (fromLeft.getCurrentIRSize() < int (length) || fromRight.getCurrentIRSize() < int (length))
    {
        state.SkipWithError ("impulse responses not loaded");
        return;
    }

    for (auto _ : state)
    {
        const auto stats = timeCallbacks (block, processBoth);
        benchmark::DoNotOptimize (a.getWritePointer (0));
        report (state, stats, block, 0.0);
    }
    state.SetLabel ("2 x 2, JUCE's own FFT");
}

BENCHMARK (JuceConvolution_Reference)
    ->ArgNames ({ "block" })
    ->Arg (64)
    ->Arg (256)
    ->Arg (512)
    ->UseManualTime()
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
#endif

} // namespace
