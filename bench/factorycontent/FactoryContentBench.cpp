// The factory content generator's wall time for the whole tree, on four threads (as the README's
// install command runs it) and on one, beside its largest parts: the default decoder alone (the
// peer: what aurelith-binauraldecoder does) and one room at one rate. Then the CPU time the plain
// render engine spends per second of audio on the generated concert hall at 48 kHz, with the
// listener's orientation still (folded head) and moving every block.
//
// Wall time (UseRealTime) for the generator, since it runs on several threads; CPU time for the
// engine.

#include "binauraldecoder/BinauralDecoderDesigner.h"
#include "binauraldecoder/HrirSet.h"
#include "dsp/RenderDataBlock.h"
#include "dsp/SpatialAudioRender.h"
#include "factorycontent/FactoryCatalogue.h"
#include "factorycontent/FactoryContentWriter.h"
#include "factorycontent/FactoryRateContext.h"
#include "support/TemporaryFolder.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
const adsp::FactoryCatalogue& catalogue()
{
    static const auto c = adsp::FactoryCatalogue::standard (1);
    return c;
}

const adsp::FactoryRateContext& context48000()
{
    static const adsp::FactoryRateContext c (AURELITH_DEFAULT_SOFA, 48000, adsp::FactoryRateContext::decoderGain (AURELITH_DEFAULT_SOFA));
    return c;
}

void WholeTree (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    FactoryContentWriter::Options options;
    options.sofaPath = AURELITH_DEFAULT_SOFA;
    options.threads = (int) state.range (0);
    for (auto _ : state)
    {
        {
            const testsupport::TemporaryFolder folder;
            FactoryContentWriter::write (folder.child ("tree"), catalogue(), options);
            state.PauseTiming(); // the folder goes untimed
        }
        state.ResumeTiming();
    }
}
BENCHMARK (WholeTree)->Arg (4)->Arg (1)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (2);

void DefaultDecoderBothRates (benchmark::State& state)
{
    for (auto _ : state)
    {
        const double gain = adsp::BinauralDecoderDesigner::normalisationGain (adsp::HrirSet::readSofa (AURELITH_DEFAULT_SOFA));
        for (uint32_t rate : { 44100u, 48000u })
            benchmark::DoNotOptimize (adsp::BinauralDecoderDesigner::design (adsp::HrirSet::readSofa (AURELITH_DEFAULT_SOFA, rate), gain));
    }
}
BENCHMARK (DefaultDecoderBothRates)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (2);

void OneRoomAt48000 (benchmark::State& state)
{
    const auto& space = catalogue().spaces.at (size_t (state.range (0)));
    const auto& c = context48000();
    for (auto _ : state)
        benchmark::DoNotOptimize (c.encoderBlock (space.room, space.playbackSystems.front().loudspeakers));
    state.SetLabel (space.name);
}
BENCHMARK (OneRoomAt48000)->DenseRange (0, 2)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (2);

void ConcertHallRendering (benchmark::State& state)
{
    const auto& hall = catalogue().spaces.at (2);
    static const auto encoder = context48000().encoderBlock (hall.room, hall.playbackSystems.front().loudspeakers);
    static const auto decoder = context48000().decoderBlock();
    adsp::SpatialAudioRender engine (3, 192, 2);
    if (! engine.loadRenderData (adsp::RenderDataBlock (encoder.data(), encoder.size()), adsp::RenderDataBlock (decoder.data(), decoder.size())))
    {
        state.SkipWithError ("the hall does not load");
        return;
    }
    const bool moving = state.range (0) != 0;
    constexpr uint32_t block = 512;
    std::vector<float> left (block), right (block), outL (block), outR (block);
    for (uint32_t i = 0; i < block; ++i)
    {
        left[i] = float ((i * 7919u) % 1000u) / 1000.0f - 0.5f;
        right[i] = float ((i * 104729u) % 1000u) / 1000.0f - 0.5f;
    }
    const float* in[2] = { left.data(), right.data() };
    float* out[2] = { outL.data(), outR.data() };
    float yaw = 0.0f;
    for (auto _ : state)
    {
        // One second of audio per iteration.
        for (uint32_t done = 0; done < 48000; done += block)
        {
            if (moving)
                engine.setOrientation (yaw += 0.5f, 0.0f, 0.0f);
            engine.process (in, out, 2, block);
        }
        benchmark::DoNotOptimize (outL.data());
    }
    state.SetLabel (moving ? "orientation moving every block" : "orientation still (folded head)");
}
BENCHMARK (ConcertHallRendering)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
}

BENCHMARK_MAIN();
