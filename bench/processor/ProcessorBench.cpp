// One second of stereo audio through VeldhallAudioProcessor::processBlock in 512-sample host
// blocks, at a rate without the converter (48 kHz) and at the two converted ones. CPU time per
// iteration is the CPU the callback needs per second of audio. Also the creation and destruction
// of a processor (a host's scan) with the content service unreachable, and the restore of large
// states a host hands back, beside the framework's parser alone on the same text. The documents, factory-content
// and home folders point into an empty temporary folder: the library is empty, so the render
// step passes the signal through.
#include "processor/VeldhallAudioProcessor.h"
#include "support/BenchFolders.h"
#include "support/HostBlocks.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using benchsupport::hostBlockSize;

void processOneSecond (benchmark::State& state)
{
    const auto hostRate = (int) state.range (0);

    VeldhallAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (hostRate, hostBlockSize);
    processor.prepareToPlay (hostRate, hostBlockSize);

    const auto input = benchsupport::oneSecondOfInput (hostRate);
    juce::AudioBuffer<float> block (benchsupport::hostChannels, hostBlockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
        benchsupport::playInHostBlocks (processor, input, block, midi);
    state.SetLabel ("seconds of stereo audio per iteration: 1");
}

// A host's scan: an instance made and destroyed, the content service unreachable.
void createAndDestroyUnreachable (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto processor = std::make_unique<VeldhallAudioProcessor>();
        benchmark::DoNotOptimize (processor.get());
        processor.reset();
    }
}
/** The framework's blob layout around a state's text. */
juce::MemoryBlock stateBlob (const std::string& text)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return blob;
}

// A state of n attributes in the framework's blob layout, restored: of n different names on
// the root (which the framework's pool of names made quadratic; the reader refuses it after its
// first names), and of three names over n / 2 elements beside the parameters (each over the
// 65,536 attributes of a state, refused after them). CPU time per restore; both stay linear
// in n.
void restoreLargeState (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    const bool differentNames = state.range (1) != 0;
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PlugInState ProductName=\"Aurelith\"";
    if (differentNames)
        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string (i) + "=\"1\"";
    text += "><parameters><PARAM id=\"Volume\" value=\"-6.0\"/></parameters>";
    if (! differentNames)
        for (int i = 0; i < count / 2; ++i)
            text += "<a b=\"1\" c=\"2\"/>";
    text += "</PlugInState>";

    const auto blob = stateBlob (text);
    VeldhallAudioProcessor processor;
    for (auto _ : state)
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    state.SetLabel ("bytes: " + std::to_string (text.size()));
}

/** A state of n elements, most of them empty ones in the non-parameter values, in a group
        `levels` deep there: 65,536 are as many as a state may have, 1,048,500 fill 4 MiB. */
std::string manyElementsState (int64_t elements, int levels)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PlugInState ProductName=\"Aurelith\">"
                       "<parameters><PARAM id=\"Volume\" value=\"-6.0\"/></parameters><NonParData kHeadtrackerOnOff=\"1\">";
    for (int i = 0; i < levels; ++i)
        text += "<g>";
    for (int64_t i = 4 + levels; i < elements; ++i)
        text += "<e/>";
    for (int i = 0; i < levels; ++i)
        text += "</g>";
    return text + "</NonParData></PlugInState>";
}

// Such a state restored (those over the bound refused after its first 65,536 elements), and as
// the peer the framework's parser alone reading the same text into its tree, which is all that
// a restore without the bound began with. CPU time per restore or parse.
void restoreManyElements (benchmark::State& state)
{
    const auto text = manyElementsState (state.range (0), (int) state.range (1));
    const auto blob = stateBlob (text);
    VeldhallAudioProcessor processor;
    for (auto _ : state)
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    state.SetLabel ("bytes: " + std::to_string (text.size()));
}

void frameworkParseOfManyElements (benchmark::State& state)
{
    const auto text = juce::String (manyElementsState (state.range (0), (int) state.range (1)));
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::parseXML (text));
    state.SetLabel ("bytes: " + std::to_string (text.getNumBytesAsUTF8()));
}
} // namespace

BENCHMARK (restoreLargeState)->ArgsProduct ({ { 87500, 175000, 350000 }, { 1, 0 } })->ArgNames ({ "attributes", "differentNames" })->Unit (benchmark::kMillisecond);
BENCHMARK (restoreManyElements)->ArgsProduct ({ { 65536, 1048500 }, { 0, 12 } })->ArgNames ({ "elements", "levels" })->Unit (benchmark::kMillisecond);
BENCHMARK (frameworkParseOfManyElements)->ArgsProduct ({ { 65536, 1048500 }, { 0, 12 } })->ArgNames ({ "elements", "levels" })->Unit (benchmark::kMillisecond);
BENCHMARK (createAndDestroyUnreachable)->Unit (benchmark::kMillisecond)->UseRealTime()->Repetitions (5)->ReportAggregatesOnly (false);
BENCHMARK (processOneSecond)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return benchsupport::runInBenchFolders (argc, argv, [] (const benchsupport::BenchFolders&) { return true; });
}
