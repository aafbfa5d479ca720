#pragma once

#include <juce_core/juce_core.h>

/**
    Base of objects that keep one JSON file: reads and writes it in the plain form, or in the
    encoded (Base64) form when `encoded` is set. Subclasses say what load and save mean.

    Thread contract: keeps no lock of its own; a subclass that is shared between threads
    serialises its calls (see PersistanceSettingsHandler).
*/
class AKJSONFileHandler
{
public:
    explicit AKJSONFileHandler (const juce::File& fileToUse) : file (fileToUse) {}
    virtual ~AKJSONFileHandler() = default;

    virtual void load() = 0;
    virtual void save() = 0;

    juce::Result readJSON (juce::var& target) const;
    juce::Result writeJSON (const juce::var& value) const;

    juce::File file;
    bool encoded = false;

private:
    JUCE_DECLARE_NON_COPYABLE (AKJSONFileHandler)
};
