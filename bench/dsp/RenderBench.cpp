// Real-time cost of SpatialAudioRender::process at 48 kHz: CPU time over audio time (real-time
// factor), the 99th-percentile and worst callback against the block's deadline, and the rate of
// the complex multiply-adds the engine must do. In the JUCE build the same 4 s stereo-to-binaural
// response also runs through juce::dsp::Convolution (two 2-channel instances, non-uniform with a
// head of 2048) as the reference.
//
// Filter contents do not change the work, so the data carry short noise filters in full-size
// partitions: generating full-length ones with the reference DFT would only slow the start.

#include "dsp/RenderDataBlock.h"
#include "dsp/SpatialAudioRender.h"
#include "renderdata/RenderDataGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#if AURELITH_BENCH_WITH_JUCE
#include <juce_dsp/juce_dsp.h>
#include <thread>
#endif

namespace
{

constexpr double sampleRate = 48000.0;
constexpr uint32_t headPartitions = 10;
constexpr double measuredSeconds = 6.0;

using Clock = std::chrono::steady_clock;

std::vector<float> noise (size_t n, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

uint32_t tailPartitionsFor (uint32_t frame, double seconds)
{
    return uint32_t (std::ceil (seconds * sampleRate / (double (headPartitions) * frame)));
}

struct CallbackStats
{
    double cpuSeconds = 0.0, p99 = 0.0, worst = 0.0;
};

// Times every callback of `seconds` of audio after one second of warm-up.
template <typename Process>
CallbackStats timeCallbacks (uint32_t block, Process&& process)
{
    const auto warmup = size_t (sampleRate / block);
    const auto count = size_t (measuredSeconds * sampleRate / block);
    std::vector<double> times;
    times.reserve (count);
    for (size_t i = 0; i < warmup; ++i)
        process();
    for (size_t i = 0; i < count; ++i)
    {
        const auto start = Clock::now();
        process();
        times.push_back (std::chrono::duration<double> (Clock::now() - start).count());
    }
    CallbackStats s;
    for (double t : times)
        s.cpuSeconds += t;
    std::sort (times.begin(), times.end());
    s.p99 = times[size_t (0.99 * double (times.size() - 1))];
    s.worst = times.back();
    return s;
}

void report (benchmark::State& state, const CallbackStats& s, uint32_t block, double complexMacsPerSample)
{
    const double audioSeconds = measuredSeconds;
    const double deadline = block / sampleRate;
    state.SetIterationTime (s.cpuSeconds);
    state.counters["RTF"] = s.cpuSeconds / audioSeconds;
    state.counters["p99_us"] = s.p99 * 1e6;
    state.counters["worst_us"] = s.worst * 1e6;
    state.counters["deadline_us"] = deadline * 1e6;
    state.counters["worst_of_deadline"] = s.worst / deadline;
    if (complexMacsPerSample > 0.0)
    {
        // 8 flops per complex multiply-add, over the whole process time: a lower bound of the
        // kernels' own rate.
        state.counters["MAC_per_sample"] = complexMacsPerSample;
        state.counters["Gflop_per_s"] = complexMacsPerSample * 8.0 * sampleRate * audioSeconds / s.cpuSeconds * 1e-9;
    }
}

void Engine_Process (benchmark::State& state)
{
    const auto frame = uint32_t (state.range (0));
    const auto channels = uint32_t (state.range (1));
    const double seconds = double (state.range (2));
    const auto block = uint32_t (state.range (3));
    const uint32_t tailPartitions = tailPartitionsFor (frame, seconds);

    // Short filters in full-size partitions (see the note at the top).
    auto enc = adsp::RenderDataGenerator::makeNoiseEncoder (1, frame, channels, headPartitions, 1);
    enc.tail.assign (2, std::vector<std::vector<float>> (tailPartitions, noise (32, 2)));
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

    auto left = noise (block, 4), right = noise (block, 5);
    std::vector<float> outLeft (block), outRight (block);
    const float* in[2] = { left.data(), right.data() };
    float* out[2] = { outLeft.data(), outRight.data() };

    const double bins = engine.headConvolver().bins();
    const double tailBins = engine.tailConvolver().bins();
    const double macsPerFrame = 2.0 * headPartitions * channels * bins + 2.0 * channels * bins
        + 2.0 * tailPartitions * tailBins / headPartitions;

    for (auto _ : state)
    {
        const auto stats = timeCallbacks (block, [&] { engine.process (in, out, 2, block); });
        benchmark::DoNotOptimize (outLeft.data());
        report (state, stats, block, macsPerFrame / frame);
    }
    state.counters["tail_partitions"] = tailPartitions;
}

BENCHMARK (Engine_Process)
    ->ArgNames ({ "b", "C", "seconds", "block" })
    ->ArgsProduct ({ { 192, 64 }, { 16, 4 }, { 1, 2, 4 }, { 64, 256, 512 } })
    ->UseManualTime()
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

#if AURELITH_BENCH_WITH_JUCE
void JuceConvolution_Reference (benchmark::State& state)
{
    const auto block = uint32_t (state.range (0));
    const auto length = size_t (4.0 * sampleRate);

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
            const auto taps = noise (length, seed++);
            for (size_t t = 0; t < length; ++t)
                ir.setSample (ch, int (t), taps[t] * std::exp (-6.9f * float (t) / float (length)));
        }
        conv->loadImpulseResponse (std::move (ir), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                   juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    }

    juce::AudioBuffer<float> a (2, int (block)), b (2, int (block));
    const auto left = noise (block, 4), right = noise (block, 5);
    auto fill = [&] {
        for (int ch = 0; ch < 2; ++ch)
        {
            a.copyFrom (ch, 0, left.data(), int (block));
            b.copyFrom (ch, 0, right.data(), int (block));
        }
    };
    auto processBoth = [&] {
        fill();
        juce::dsp::AudioBlock<float> blockA (a), blockB (b);
        fromLeft.process (juce::dsp::ProcessContextReplacing<float> (blockA));
        fromRight.process (juce::dsp::ProcessContextReplacing<float> (blockB));
        a.addFrom (0, 0, b, 0, 0, int (block));
        a.addFrom (1, 0, b, 1, 0, int (block));
    };

    // The responses are prepared on JUCE's background thread; wait until both are in use.
    for (int i = 0; i < 2000 && (fromLeft.getCurrentIRSize() < int (length) || fromRight.getCurrentIRSize() < int (length)); ++i)
    {
        processBoth();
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
