// One second of stereo audio at the host rate, down to the internal rate and back up, in
// 512-sample host blocks: our converter against libsoxr doing the same round trip.
#include "dsp/wiring/AKInvOversampling.h"
#include "support/SeededNoise.h"

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr int numChannels = 2;

juce::AudioBuffer<float> makeSecond (int hostRate)
{
    juce::AudioBuffer<float> audio (numChannels, hostRate);
    testsupport::NoiseSource noise (1);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto n = noise.take ((size_t) hostRate, 0.1f);
        for (int i = 0; i < hostRate; ++i)
            audio.setSample (ch, i, 0.5f * std::sin (0.05f * (float) i) + n[(size_t) i]);
    }
    return audio;
}

void ourConverter (benchmark::State& state)
{
    const auto hostRate = (int) state.range (0);
    const auto numStages = (size_t) (hostRate / 48000) / 2;
    AKInvOversampling<float> converter ((size_t) numChannels);
    converter.addProductStages (numStages);
    converter.initProcessing (blockSize);

    const auto input = makeSecond (hostRate);
    juce::AudioBuffer<float> work (numChannels, blockSize);

    for (auto _ : state)
    {
        for (int start = 0; start + blockSize <= hostRate; start += blockSize)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                work.copyFrom (ch, 0, input, ch, start, blockSize);
            juce::dsp::AudioBlock<float> block (work);
            auto internal = converter.processSamplesDown (block);
            benchmark::DoNotOptimize (internal.getChannelPointer (0));
            converter.processSamplesUp (block);
        }
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    state.SetLabel ("ours: 1 s of stereo audio per iteration");
}

// libsoxr at a quality matching or exceeding ours, the same recipe both ways (band edges as
// fractions of the internal rate's Nyquist frequency, 24 kHz):
//   ours, stage next to 48 kHz: down pass band to 0.85 (20.4 kHz), stop band from 1.15 at
//   -60 dB; up pass band to 0.88 (21.1 kHz), stop band from 1.12 at -70 dB; linear phase.
//   libsoxr: pass band to 0.88, stop band from 1.12, 15 bits of precision (about -90 dB, the lowest it takes),
//   linear phase.
void soxrRoundTrip (benchmark::State& state)
{
    const auto hostRate = (double) state.range (0);
    const double internalRate = 48000.0;

    const auto ioSpec = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    auto qualitySpec = soxr_quality_spec (SOXR_16_BITQ, SOXR_LINEAR_PHASE);
    qualitySpec.precision = 15.0; // its lowest: about -90 dB
    qualitySpec.passband_end = 0.88;
    qualitySpec.stopband_begin = 1.12;
    soxr_error_t error = nullptr;
    auto down = soxr_create (hostRate, internalRate, numChannels, &error, &ioSpec, &qualitySpec, nullptr);
    auto up = soxr_create (internalRate, hostRate, numChannels, &error, &ioSpec, &qualitySpec, nullptr);
    if (error != nullptr || down == nullptr || up == nullptr)
    {
        state.SkipWithError (error != nullptr ? error : "soxr_create failed");
        return;
    }

    const auto input = makeSecond ((int) hostRate);
    const auto internalBlock = (size_t) (blockSize * internalRate / hostRate) + 16;
    std::vector<float> internalStorage (numChannels * internalBlock), outputStorage (numChannels * (blockSize + 64));
    float* internal[numChannels] = { internalStorage.data(), internalStorage.data() + internalBlock };
    float* output[numChannels] = { outputStorage.data(), outputStorage.data() + blockSize + 64 };

    for (auto _ : state)
    {
        for (int start = 0; start + blockSize <= (int) hostRate; start += blockSize)
        {
            const float* in[numChannels] = { input.getReadPointer (0, start), input.getReadPointer (1, start) };
            size_t used = 0, made = 0, madeUp = 0;
            soxr_process (down, in, blockSize, &used, internal, internalBlock, &made);
            const float* back[numChannels] = { internal[0], internal[1] };
            soxr_process (up, back, made, &used, output, blockSize + 64, &madeUp);
            benchmark::DoNotOptimize (output[0]);
        }
    }

    soxr_delete (down);
    soxr_delete (up);
    state.SetLabel ("soxr: pass band 0.88, stop band 1.12, 15 bits, linear phase");
}
}

BENCHMARK (ourConverter)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond);
BENCHMARK (soxrRoundTrip)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond);
