#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/**
    A host's audio callback on a thread of its own: a 1 kHz sine at -12 dB through the plug-in,
    block after block at about the pace of a live host, until stopped.

    Thread contract: made, started and stopped on the message thread; run() is the audio
    thread; the counters may be read from any thread.
*/
class HostAudioThread final : public juce::Thread
{
public:
    explicit HostAudioThread (juce::AudioPluginInstance& pluginToPlay);
    ~HostAudioThread() override;

    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    void run() override;

    std::atomic<int> blocks { 0 };
    std::atomic<int> nonFinite { 0 };
    std::atomic<float> lastPeak { 0.0f };

private:
    juce::AudioPluginInstance& plugin;
};
