/*
 * Makes test signals and moves audio between float buffers and WAV files through JUCE's WAV
 * format: readWav sizes the buffer to the file and reports its rate, and writeWav replaces the
 * file whole.
 */
#include "testhost/SignalFiles.h"

namespace SignalFiles
{
juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate, double frequency, float peak)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // Phase advance per sample in radians: 1000 Hz at 48000 Hz gives about 0.131, so 48 samples
    // make a cycle; every channel starts at phase zero and gets the same samples.
    const double step = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, peak * (float) std::sin (step * i));
    return buffer;
}

bool readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& errorMessage)
{
    // JUCE's WAV reader dereferences the stream it is given, so a file that cannot be
    // opened must be caught before it gets there.
    auto stream = file.createInputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (stream != nullptr ? wav.createReaderFor (stream.release(), true) : nullptr);
    if (reader == nullptr)
    {
        errorMessage = "Cannot read WAV file " + file.getFullPathName();
        return false;
    }
    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    sampleRate = reader->sampleRate;
    return true;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // A JUCE file output stream appends to a file that already exists, so the old file goes first
    // and the new one starts empty.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // Released only once the writer exists: when creation fails, the unique_ptr still owns the
    // stream and deletes it on return.
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
}
