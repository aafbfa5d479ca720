#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class AKPluginProcessorBase;

/**
    Builds the plug-in state tree ("PlugInState" with the last preset, both parameter trees and
    the non-parameter values) and restores a processor from one.

    Thread contract: called on the host's state thread (or the presets manager's caller). Each
    parameter tree is read and replaced under that tree state's own lock. While the trees are
    replaced the owner reports isRestoringParameters(); once both are in place the owner's
    parametersRestored() runs, then the preset mark and the non-parameter values follow.
*/
class AKPluginStateXML
{
public:
    explicit AKPluginStateXML (AKPluginProcessorBase* ownerToUse) : owner (ownerToUse) {}
    virtual ~AKPluginStateXML() = default;

    /** The state tree as a new element owned by the caller; null without an owner. */
    virtual std::unique_ptr<juce::XmlElement> createStateXml();
    /** Applies a state tree; a tree with another root is ignored, missing children are skipped. */
    virtual void restoreStateFromXml (const juce::XmlElement& element);
    /** True for a complete state tree of this product. */
    virtual bool isValidStateXml (const juce::XmlElement& element);

    /** The first child whose tag matches name in any letter case (stored states and presets
        are read this way), or null. */
    static const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, const juce::String& name);

    static constexpr int productVersionNumber = 0x10001;

private:
    AKPluginProcessorBase* owner;
};
