#include "AKPluginStateXML.h"

#include "AKPluginProcessorBase.h"
#include "AKPresetsManager.h"
#include "NonParameterDataManagerBase.h"
#include "SharedConstants.h"

namespace
{
    juce::String tagWithoutNamespace (const juce::XmlElement& element)
    {
        return element.getTagName().upToFirstOccurrenceOf (":", false, false);
    }

    const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, const juce::String& name)
    {
        for (auto* child : parent.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (name))
                return child;
        return nullptr;
    }
}

std::unique_ptr<juce::XmlElement> AKPluginStateXML::createStateXml()
{
    if (owner == nullptr)
        return nullptr;

    juce::ValueTree state (StateKeys::kPlugInState);
    state.setProperty (StateKeys::kProductName, juce::String ("Aurelith"), nullptr);
    state.setProperty (StateKeys::kProductVersion, productVersionNumber, nullptr);

    juce::ValueTree presetInfo (StateKeys::kLastPresetInfo);
    if (auto presets = owner->getPresetsManager())
    {
        presetInfo.setProperty (StateKeys::kName, presets->getCurrentPresetFile().getFullPathName(), nullptr);
        presetInfo.setProperty (StateKeys::kEdited, presets->isPresetEdited(), nullptr);
    }
    else
    {
        presetInfo.setProperty (StateKeys::kName, juce::String(), nullptr);
        presetInfo.setProperty (StateKeys::kEdited, false, nullptr);
    }
    state.appendChild (presetInfo, nullptr);

    state.appendChild (owner->publicTreeState.copyState(), nullptr);
    state.appendChild (owner->hiddenProcessor.privateTreeState.copyState(), nullptr);

    juce::ValueTree nonParameters (StateKeys::kNonParData);
    if (auto store = owner->getNonParameterDataManager())
        for (const auto& [key, entry] : store->getEntries())
            nonParameters.setProperty (key, entry.value, nullptr);
    state.appendChild (nonParameters, nullptr);

    return state.createXml();
}

void AKPluginStateXML::restoreStateFromXml (const juce::XmlElement& element)
{
    if (owner == nullptr || tagWithoutNamespace (element) != StateKeys::kPlugInState.toString())
        return;

    auto& publicState = owner->publicTreeState;
    if (auto* child = findChildIgnoringCase (element, publicState.state.getType().toString()))
        publicState.replaceState (juce::ValueTree::fromXml (*child));

    auto& privateState = owner->hiddenProcessor.privateTreeState;
    if (auto* child = findChildIgnoringCase (element, privateState.state.getType().toString()))
        privateState.replaceState (juce::ValueTree::fromXml (*child));

    if (auto* child = findChildIgnoringCase (element, StateKeys::kLastPresetInfo.toString()))
        if (auto presets = owner->getPresetsManager())
            presets->setCurrentPreset (juce::File (child->getStringAttribute (StateKeys::kName.toString())),
                                       child->getBoolAttribute (StateKeys::kEdited.toString(), false));

    if (auto* child = findChildIgnoringCase (element, StateKeys::kNonParData.toString()))
    {
        const auto stored = juce::ValueTree::fromXml (*child);
        auto store = owner->getNonParameterDataManager();
        if (stored.isValid() && store != nullptr)
        {
            // Copy the rows first: setValueForKey may be overridden and must not invalidate our walk.
            std::vector<NonParameterKey> rows;
            for (const auto& [key, entry] : store->getEntries())
                rows.push_back ({ key, entry.typeCode });

            for (const auto& row : rows)
                if (stored.hasProperty (row.key))
                    store->setValueForKey (row, stored.getProperty (row.key));

            owner->applyNonParameterData (true);
        }
    }
}

bool AKPluginStateXML::isValidStateXml (const juce::XmlElement& element)
{
    if (owner == nullptr || tagWithoutNamespace (element) != StateKeys::kPlugInState.toString())
        return false;

    if (element.getStringAttribute (StateKeys::kProductName.toString()) != owner->getName())
        return false;

    if (findChildIgnoringCase (element, owner->publicTreeState.state.getType().toString()) == nullptr
        || findChildIgnoringCase (element, owner->hiddenProcessor.privateTreeState.state.getType().toString()) == nullptr)
        return false;

    if (auto* child = findChildIgnoringCase (element, StateKeys::kNonParData.toString()))
        return juce::ValueTree::fromXml (*child).isValid();

    return true;
}
