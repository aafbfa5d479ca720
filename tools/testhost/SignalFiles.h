#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/**
    Test signals and WAV files for the test host.

    Thread contract: any thread; no shared state.
*/
namespace SignalFiles
{
/** A sine of the given frequency and peak level on every channel. */
juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate, double frequency, float peak);

/** Reads a WAV file; false with a message when it cannot. */
bool readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& errorMessage);

/** Writes 32-bit float WAV; false when it cannot. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);
}
