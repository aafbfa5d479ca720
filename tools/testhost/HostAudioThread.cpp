/*
 * Plays a continuous stereo 1 kHz sine through the plug-in block by block, and after each block
 * publishes its peak, a count of non-finite samples and the block total for other threads.
 */
#include "testhost/HostAudioThread.h"

#include <cmath>

HostAudioThread::HostAudioThread (juce::AudioPluginInstance& pluginToPlay) : juce::Thread ("host audio"), plugin (pluginToPlay) {}

// A negative timeout makes stopThread wait until run() returns, so the plug-in is no longer
// processed once destruction finishes.
HostAudioThread::~HostAudioThread() { stopThread (-1); }

void HostAudioThread::run()
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;
    // At 48 kHz this is 2π·1000/48000 ≈ 0.131 rad, so 48 samples per cycle.
    const auto step = juce::MathConstants<double>::twoPi * 1000.0 / rate;
    while (! threadShouldExit())
    {
        // The phase carries across blocks, so the sine has no jump at block boundaries.
        for (int i = 0; i < blockSize; ++i, phase += step)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.25f * (float) std::sin (phase));
        plugin.processBlock (buffer, midi);

        float peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto y = buffer.getSample (ch, i);
                if (! std::isfinite (y))
                    nonFinite.fetch_add (1);
                else
                    peak = juce::jmax (peak, std::abs (y));
            }
        lastPeak.store (peak);
        blocks.fetch_add (1);
        // One block lasts about 10.7 ms at 48 kHz, so this sleep keeps roughly a live host's pace.
        wait (10);
    }
}
