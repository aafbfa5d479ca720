/*
 * Loads a VST3 bundle through JUCE's hosting and edits an instance's values two ways: host-visible
 * parameters by name through setValueNotifyingHost, and hidden ones by rewriting the plug-in's own
 * state XML inside the host's state blob and restoring it. That blob is XML whose IComponent child
 * holds the component stream as Base64, and the stream starts with JUCE's binary XML;
 * applyStoredParameterSettings and storedNonParameterValue both unwrap these layers, and only the
 * former writes them back.
 */
#include "testhost/HostedPlugin.h"

namespace
{
/** The stored parameter element of that ID anywhere in a state tree, or null. */
juce::XmlElement* findStoredParameter (juce::XmlElement& element, const juce::String& id)
{
    // Depth-first: a PARAM with the ID wins over any match among its own children, and the first
    // match in document order is returned.
    for (auto* child : element.getChildIterator())
    {
        if (child->hasTagName ("PARAM") && child->getStringAttribute ("id") == id)
            return child;
        if (auto* found = findStoredParameter (*child, id))
            return found;
    }
    return nullptr;
}
} // namespace

std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& errorMessage)
{
    std::unique_ptr<HostedPlugin> hosted (new HostedPlugin());
    hosted->formatManager.addFormat (new juce::VST3PluginFormat());

    // Only the VST3 format was added, so index 0 is that format; the bundle's first description is
    // the one loaded.
    auto* format = hosted->formatManager.getFormat (0);
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        errorMessage = "No VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    hosted->description = *found[0];
    hosted->instance = hosted->formatManager.createPluginInstance (hosted->description, sampleRate, blockSize, errorMessage);
    // On failure createPluginInstance has already filled errorMessage.
    if (hosted->instance == nullptr)
        return nullptr;

    return hosted;
}

std::unique_ptr<juce::AudioPluginInstance> HostedPlugin::createInstance (double sampleRate, int blockSize, juce::String& errorMessage)
{
    return formatManager.createPluginInstance (description, sampleRate, blockSize, errorMessage);
}

juce::AudioProcessorParameter* HostedPlugin::findParameter (const juce::String& name)
{
    // Linear scan by display name (up to 1024 characters); with duplicate names the first one
    // wins.
    for (auto* p : instance->getParameters())
        if (p->getName (1024) == name)
            return p;
    return nullptr;
}

bool HostedPlugin::applyStoredParameterSettings (const juce::StringArray& settings, juce::String& errorMessage)
{
    // With no settings the state is neither read nor restored.
    if (settings.isEmpty())
        return true;

    // The host's blob holds the component's stream as Base64 text; that stream begins with the
    // plug-in's own state XML, which the wrapper may follow with data of its own.
    juce::MemoryBlock hostBlob;
    instance->getStateInformation (hostBlob);
    auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostBlob.getData(), (int) hostBlob.getSize());
    auto* componentElement = hostXml != nullptr ? hostXml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock component;
    if (componentElement == nullptr || ! component.fromBase64Encoding (componentElement->getAllSubText()))
    {
        errorMessage = "The host's state holds no component state";
        return false;
    }
    auto pluginXml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    if (pluginXml == nullptr)
    {
        errorMessage = "The component state holds no XML";
        return false;
    }
    // JUCE's binary XML is a 4-byte magic, a 4-byte little-endian length, the text and a closing
    // zero, so the XML spans 9 + length bytes; with length 100 the plug-in's XML ends at byte 109
    // and any wrapper data follows it.
    const auto xmlBytes = 9 + (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (component.getData(), 4));

    for (auto& setting : settings)
    {
        const auto id = setting.upToFirstOccurrenceOf ("=", false, false);
        // A setting without "=" gives the whole text as the ID and an empty value, which reads as
        // 0.
        const auto value = setting.fromFirstOccurrenceOf ("=", false, false);
        auto* parameter = findStoredParameter (*pluginXml, id);
        if (parameter == nullptr)
        {
            errorMessage = "Unknown stored parameter: " + id;
            return false;
        }
        parameter->setAttribute ("value", value.getDoubleValue());
    }

    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*pluginXml, edited);
    // Wrapper data that followed the original XML is carried over behind the rewritten XML, whose
    // length may differ.
    if (xmlBytes < component.getSize())
        edited.append (juce::addBytesToPointer (component.getData(), xmlBytes), component.getSize() - xmlBytes);
    componentElement->deleteAllTextElements();
    componentElement->addTextElement (edited.toBase64Encoding());

    juce::MemoryBlock editedHostBlob;
    juce::AudioProcessor::copyXmlToBinary (*hostXml, editedHostBlob);
    instance->setStateInformation (editedHostBlob.getData(), (int) editedHostBlob.getSize());
    return true;
}

bool HostedPlugin::applyParameterSettings (const juce::StringArray& settings, juce::String& errorMessage)
{
    for (auto& setting : settings)
    {
        const auto name = setting.upToFirstOccurrenceOf ("=", false, false);
        const auto value = setting.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        auto* parameter = findParameter (name);
        if (parameter == nullptr)
        {
            errorMessage = "Unknown parameter: " + name;
            return false;
        }
        // Values outside 0..1 are clamped, so Mix=1.5 sets 1; an unknown name stops the loop with
        // earlier settings already applied.
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
    }
    return true;
}

juce::String HostedPlugin::storedNonParameterValue (juce::AudioPluginInstance& instance, const juce::String& key)
{
    // The host's blob holds the component's stream as Base64 text, which begins with the
    // plug-in's own state XML.
    juce::MemoryBlock hostBlob;
    instance.getStateInformation (hostBlob);
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostBlob.getData(), (int) hostBlob.getSize());
    const auto* componentElement = hostXml != nullptr ? hostXml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock component;
    if (componentElement == nullptr || ! component.fromBase64Encoding (componentElement->getAllSubText()))
        return {};
    const auto pluginXml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    const auto* values = pluginXml != nullptr ? pluginXml->getChildByName ("NonParData") : nullptr;
    // Any missing layer along the way yields an empty string.
    return values != nullptr ? values->getStringAttribute (key) : juce::String();
}
