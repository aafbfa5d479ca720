#include "ui/editor/AKPluginEditorBase.h"

AKPluginEditorBase::AKPluginEditorBase (AKPluginProcessorBase& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      processor (processorToUse),
      imagesContainer (MRImagesContainer::BuiltInResources {})
{
    imagesContainer.loadBinaryResources();
}

AKPluginEditorBase::~AKPluginEditorBase()
{
    stopTimer();
}

void AKPluginEditorBase::setEditorBounds (const juce::Rectangle<int>& bounds)
{
    editorBounds = bounds;
    setSize (bounds.getWidth(), bounds.getHeight());
}

void AKPluginEditorBase::timerCallback()
{
    if (! processor.anyParameterChanged.exchange (false))
        return;

    // The maps hold one key per parameter from the processor's construction on; walking them
    // while other threads set flags is safe.
    for (auto& [index, flag] : processor.parameterChangedFlags)
        if (flag.exchange (false))
            handleParameterChange ((int) index);

    for (auto& [index, flag] : processor.hiddenProcessor.parameterChangedFlags)
        if (flag.exchange (false))
            handlePrivateParameterChange ((int) index);
}
