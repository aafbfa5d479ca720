/*
 * Shows a hosted instance's editor in a window and, when asked to play, runs an owned
 * HostAudioThread through the instance for the window's whole life.
 */
#include "testhost/HostedEditorWindow.h"

#include <iostream>

HostedEditorWindow::HostedEditorWindow (juce::AudioPluginInstance& instanceToShow, bool play)
    : juce::DocumentWindow ("Aurelith test host", juce::Colours::black, 0), instance (instanceToShow)
{
    setUsingNativeTitleBar (true);
    if (play)
    {
        // The bus layout and rate are set before prepareToPlay, and the thread starts only once
        // the instance is prepared.
        instance.setPlayConfigDetails (2, 2, HostAudioThread::rate, HostAudioThread::blockSize);
        instance.prepareToPlay (HostAudioThread::rate, HostAudioThread::blockSize);
        audio = std::make_unique<HostAudioThread> (instance);
        audio->startThread();
    }
}

HostedEditorWindow::~HostedEditorWindow()
{
    // The editor goes first; then the thread is stopped, waiting without limit, before
    // releaseResources undoes the constructor's prepareToPlay.
    closeEditor();
    if (audio != nullptr)
    {
        audio->stopThread (-1);
        instance.releaseResources();
    }
}

void HostedEditorWindow::openEditor()
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    if (auto* editor = instance.createEditorIfNeeded())
    {
        const auto opened = juce::Time::getMillisecondCounterHiRes() - started;
        setContentNonOwned (editor, true);
        std::cout << "editor_width=" << editor->getWidth() << "\neditor_height=" << editor->getHeight()
                  << "\neditor_open_ms=" << juce::String (opened, 1) << std::endl;
    }
    if (audio != nullptr)
        blocksAtLastOpen = audio->blocks.load();
}

void HostedEditorWindow::closeEditor()
{
    if (auto* editor = instance.getActiveEditor())
    {
        // The window lets go of its non-owned pointer before the editor is deleted.
        clearContentComponent();
        delete editor;
    }
}
