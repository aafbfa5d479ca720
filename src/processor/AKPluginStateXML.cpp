#include "processor/AKPluginStateXML.h"

#include "processor/AKPluginProcessorBase.h"
#include "processor/AKPresetsManager.h"
#include "processor/NonParameterDataManagerBase.h"
#include "processor/foundation/ProcessorStateKeys.h"

#include <cmath>

namespace
{
/** The tag name without a namespace prefix ("ak:PlugInState" reads as "PlugInState"). */
juce::String tagWithoutNamespace (const juce::XmlElement& element)
{
    const auto tag = element.getTagName();
    return tag.containsChar (':') ? tag.fromFirstOccurrenceOf (":", false, false) : tag;
}

/** Drops every saved parameter value that is not a finite number, so the framework gives
        that parameter its default: the framework would otherwise take NaN as the parameter's
        value (and keep it in every later save) and an infinity as the end of its range. */
void dropNonFiniteValues (juce::ValueTree& tree)
{
    static const juce::Identifier valueProperty ("value");
    for (auto child : tree)
        if (child.hasProperty (valueProperty) && ! std::isfinite ((double) child.getProperty (valueProperty)))
            child.removeProperty (valueProperty, nullptr);
}

/** The element's own attributes as a value tree, converted as the framework converts them (a
        "base64:" name gives the decoded bytes). The non-parameter values are attributes only:
        whatever children a saved element holds are never read, so they are not converted. */
juce::ValueTree attributesOf (const juce::XmlElement& element)
{
    juce::XmlElement attributesOnly (element.getTagName());
    for (int i = 0; i < element.getNumAttributes(); ++i)
        attributesOnly.setAttribute (element.getAttributeName (i), element.getAttributeValue (i));
    return juce::ValueTree::fromXml (attributesOnly);
}

/** Makes the first child named like the tree's type (any letter case) the tree's new state.
        The tree keeps its own type name even when the saved child differs in letter case, so
        the next saved state is written with the proper name again. */
void replaceTreeFromChild (juce::AudioProcessorValueTreeState& treeState, const juce::XmlElement& element)
{
    const auto type = treeState.state.getType();
    auto* child = AKPluginStateXML::findChildIgnoringCase (element, type.toString());
    if (child == nullptr)
        return;

    auto restored = juce::ValueTree::fromXml (*child);
    if (! restored.isValid())
        return;

    dropNonFiniteValues (restored);
    if (restored.getType() != type)
    {
        juce::ValueTree renamed (type);
        renamed.copyPropertiesAndChildrenFrom (restored, nullptr);
        restored = renamed;
    }
    treeState.replaceState (restored);
}
}

const juce::XmlElement* AKPluginStateXML::findChildIgnoringCase (const juce::XmlElement& parent, const juce::String& name)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (name))
            return child;
    return nullptr;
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

    {
        const AKPluginProcessorBase::ScopedParameterRestore restoring (*owner);
        replaceTreeFromChild (owner->publicTreeState, element);
        replaceTreeFromChild (owner->hiddenProcessor.privateTreeState, element);
    }
    owner->parametersRestored();

    if (auto* child = findChildIgnoringCase (element, StateKeys::kLastPresetInfo.toString()))
    {
        if (auto presets = owner->getPresetsManager())
        {
            // A saved name is always a full path; anything else (hand-edited or foreign state)
            // must not be resolved against whatever the current folder happens to be.
            const auto path = child->getStringAttribute (StateKeys::kName.toString());
            const auto presetFile = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
            presets->setCurrentPreset (presetFile, child->getBoolAttribute (StateKeys::kEdited.toString(), false));
        }
    }

    if (auto* child = findChildIgnoringCase (element, StateKeys::kNonParData.toString()))
    {
        const auto stored = attributesOf (*child);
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
        return attributesOf (*child).isValid();

    return true;
}
