#pragma once

#include <juce_core/juce_core.h>

/**
    What the User-Agent tells the service about the machine: the plug-in host, the operating
    system, the processor and the user's language. ofThisSystem reads them; tests build their
    own so that the text is fixed.

    Thread contract: a plain value. ofThisSystem may be called from any thread; it reads the
    environment and the system's files and changes nothing (the process's locale included).
*/
struct ClientDescription
{
    /** The host application, as the plug-in framework names it. */
    juce::String hostDescription;
    juce::String operatingSystemName;
    /** The processor's model name; empty when the system does not tell it. */
    juce::String cpuModel;
    /** An ISO 639 code; empty stands for "en". */
    juce::String language;

    static ClientDescription ofThisSystem();
};
