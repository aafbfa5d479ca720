/*
 * Applies the two naming rules: image keys drop "@" and turn "." and " " into "_", while folder
 * names only underscore.
 */
#include "ui/toolkit/ImageNames.h"

juce::String toImageKeyName (const juce::String& name)
{
    return name.removeCharacters ("@").replaceCharacter ('.', '_').replaceCharacter (' ', '_');
}

void toUnderscoredName (juce::String& name)
{
    name = name.replaceCharacter ('.', '_').replaceCharacter (' ', '_');
}
