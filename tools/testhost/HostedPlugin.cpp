#include "testhost/HostedPlugin.h"

std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& errorMessage)
{
    std::unique_ptr<HostedPlugin> hosted (new HostedPlugin());
    hosted->formatManager.addFormat (new juce::VST3PluginFormat());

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
    if (hosted->instance == nullptr)
        return nullptr;

    return hosted;
}

juce::AudioProcessorParameter* HostedPlugin::findParameter (const juce::String& name)
{
    for (auto* p : instance->getParameters())
        if (p->getName (1024) == name)
            return p;
    return nullptr;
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
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
    }
    return true;
}
