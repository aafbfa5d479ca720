#pragma once

// What host tests share besides running the host: this test process's folder, the environment
// that points a hosted instance at a library and a documents folder, and processors made in this
// process on the same folders, whose states the host then restores.
#include "TestHostRun.h"

#include "processor/VeldhallAudioProcessor.h"
#include "support/ScopedEnvironmentVariable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>

namespace hostfiles
{
/** The running test process's own folder, empty at its first use: test cases and whole test
    runs go side by side. */
inline juce::File testFolder() { return juce::File (testhost::testFolder().string()); }

/** The documents folder of a test that needs only one. */
inline juce::File documents() { return testFolder().getChildFile ("Documents"); }

inline std::string quoted (const juce::File& file) { return "'" + file.getFullPathName().toStdString() + "'"; }

/** The variables that point a test host at a library and at a documents folder. */
inline std::string environmentFor (const juce::File& factory, const juce::File& documentsFolder = documents())
{
    return "AURELITH_FACTORY_CONTENT_DIR=" + quoted (factory) + " AURELITH_DOCUMENTS_DIR=" + quoted (documentsFolder);
}

/** Runs `body` on a processor made in this process that sees the same folders as a hosted one. */
inline void withProcessor (const juce::File& factory, const juce::File& documentsFolder,
                           const std::function<void (VeldhallAudioProcessor&)>& body)
{
    testsupport::ScopedEnvironmentVariable factoryVariable ("AURELITH_FACTORY_CONTENT_DIR", factory.getFullPathName().toStdString());
    testsupport::ScopedEnvironmentVariable documentsVariable ("AURELITH_DOCUMENTS_DIR", documentsFolder.getFullPathName().toStdString());
    VeldhallAudioProcessor processor;
    body (processor);
}

/** `file`, written with the state of such a processor after `setUp`, as getStateInformation
    gives it. */
inline juce::File writeState (const juce::File& file, const juce::File& factory, const juce::File& documentsFolder,
                              const std::function<void (VeldhallAudioProcessor&)>& setUp)
{
    withProcessor (factory, documentsFolder, [&] (VeldhallAudioProcessor& processor) {
        setUp (processor);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        EXPECT_TRUE (file.replaceWithData (state.getData(), state.getSize())) << file.getFullPathName();
    });
    return file;
}

/** The processor's own state inside what the test host saved: the IComponent part of its blob,
    empty when there is none. */
inline juce::MemoryBlock componentStateIn (const juce::File& saved)
{
    juce::MemoryBlock hostBlob, component;
    if (saved.loadFileAsData (hostBlob))
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostBlob.getData(), (int) hostBlob.getSize()))
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());
    return component;
}
} // namespace hostfiles
