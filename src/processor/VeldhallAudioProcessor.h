#pragma once

#include "processor/AKPluginProcessorBase.h"
#include "processor/BypassDurationCounter.h"
#include "processor/DirectRenderer.h"
#include "processor/PeakLevelMeter.h"

#include "dsp/wiring/AKInvOversampling.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

/**
    The plug-in's processor: meters, Volume, the dry/wet mixer, the fixed gains and, at host
    rates above 48 kHz, the sample-rate converter around the render step, which runs at an
    internal rate of 44.1 or 48 kHz.

    Thread contract:
    - processBlock and processBlockBypassed run on the host's real-time thread and neither
      allocate, lock, log nor do I/O. Every value that other threads change for them (plug-in
      on/off, Volume, output gain, a reset request) is an atomic, read once per block.
    - prepareToPlay runs while no block is processed, on whatever thread the host chooses; it
      allocates every buffer for the announced maximum block size. The announced latency is
      set at once when it runs on the message thread, otherwise on the message thread soon
      after (setLatencySamples never runs on the audio thread).
    - Whether a block is passed through for an offline render is decided at the start of each
      block, from the host's offline mark of that block and AutoBypassRender (atomic reads). Such
      a block goes the way of the host's bypass: it leaves as the input delayed by the announced
      latency while the chain keeps running on a copy, so neither switch replays old audio.
    - requestProcessingReset may be called from any thread; the next block performs it.
    - Everything else runs on the message thread or the host's state thread.
*/
class VeldhallAudioProcessor : public AKPluginProcessorBase,
                               private juce::AsyncUpdater
{
public:
    VeldhallAudioProcessor();
    ~VeldhallAudioProcessor() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Defined by the editor library, which sits above this one: the processor never needs a
        library built on it, and programs without a user interface link none. */
    juce::AudioProcessorEditor* createEditor() override;

    void createNonParameterDataManager() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Zeroes the work buffers. */
    void clearWorkBuffers();
    /** The whole delay between input and output at the prepared rate, in host samples. */
    int computeLatencySamples() const;
    /** Asks the audio thread to clear every delay, filter and buffer of the chain. */
    void requestProcessingReset() noexcept { resetRequested.store (true); }
    /** Gain after the render step; the selection sets it. */
    void setOutputGainDecibels (float decibels) noexcept { outputGainDecibels.store (decibels); }

    int getInternalSampleRate() const noexcept { return internalSampleRate; }
    bool isPassThrough() const noexcept { return passThrough; }
    bool isResampling() const noexcept { return resampling; }
    /** Whether the last block (or, before any block, the preparation) passed the input through
        for an offline render. */
    bool isAutoBypassActive() const noexcept { return autoBypassActive.load(); }
    const AKInvOversampling<float>* getRateConverter() const noexcept { return rateConverter.get(); }

    PeakLevelMeter inputMeter, outputMeter;
    BypassDurationCounter bypassDurationCounter;

private:
    void prepareRates (double hostRate, int maximumBlockSize);
    void announceLatency (int latency);
    void handleAsyncUpdate() override;
    void resetChain();
    void processChunk (juce::dsp::AudioBlock<float> hostBlock, bool stereoInput);
    /** The render step of the direct mode, in place on the internal-rate block. */
    void renderDirect (juce::dsp::AudioBlock<float> block);
    /** Pushes the input through the bypass delay; with writeDelayedInput the buffer becomes the
        input delayed by the announced latency. */
    void runBypassDelay (juce::AudioBuffer<float>& buffer, bool writeDelayedInput);
    /** The host renders offline and AutoBypassRender is on. */
    bool shouldBypassForRender() const noexcept;
    /** The host's bypass and the offline auto-bypass: the chain runs on a copy of the input and
        the buffer becomes the input delayed by the announced latency. */
    void processBypassed (juce::AudioBuffer<float>& buffer);
    void applySharedSettings();
    bool isPluginStateOff();

    bool passThrough = false;
    int internalSampleRate = 0;
    std::shared_ptr<AKInvOversampling<float>> rateConverter;
    size_t rateConverterBlockSize = 0;
    bool resampling = false;
    int reportedLatency = 0;
    std::atomic<int> latencyToAnnounce { 0 };
    juce::AudioBuffer<float> dryBuffer; // the chain's two channels when the host's block has fewer
    juce::AudioBuffer<float> bypassChainBuffer; // the input the chain runs on while the host bypasses
    int chunkSize = 0; // the chain's largest chunk of host samples; 0 until prepared
    std::atomic<bool> autoBypassActive { false };
    std::atomic<float>* autoBypassRender = nullptr; // the private parameter's value

    juce::dsp::Gain<float> volumeGain;
    std::unique_ptr<juce::dsp::DryWetMixer<float>> dryWetMixer;
    float appliedWetProportion = 1.0f;
    juce::dsp::Gain<float> inputGain, directGain, outputGain;

    DirectRenderer directRenderer;
    // The host's bypass and the offline auto-bypass keep the announced latency too.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> bypassDelay { 0 };

    std::atomic<bool> pluginOff { false };
    std::atomic<float> volumeDecibels { 0.0f };
    std::atomic<float> outputGainDecibels { -1.0f };
    std::atomic<bool> resetRequested { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeldhallAudioProcessor)
};
