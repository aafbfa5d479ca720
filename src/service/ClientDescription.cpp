#include "service/ClientDescription.h"

#include "platform/PlatformServices.h"

#include <juce_audio_processors/juce_audio_processors.h>

ClientDescription ClientDescription::ofThisSystem()
{
    ClientDescription description;
    description.hostDescription = juce::PluginHostType().getHostDescription();
    description.operatingSystemName = juce::SystemStats::getOperatingSystemName();
    description.cpuModel = juce::SystemStats::getCpuModel().trim();
    // Not juce::SystemStats::getUserLanguage: on Linux it gives the language's English name
    // and switches the whole host's locale while it reads it.
    description.language = PlatformServices::userLanguageCode();
    return description;
}
