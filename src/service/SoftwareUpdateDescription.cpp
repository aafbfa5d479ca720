/*
 * Prints the update's version, each field cast to int so juce::String gives decimal digits.
 */
#include "service/SoftwareUpdateDescription.h"

juce::String SoftwareUpdateDescription::getVersionString() const
{
    return juce::String ((int) version.major) + "." + juce::String ((int) version.minor) + "." + juce::String ((int) version.patch);
}
