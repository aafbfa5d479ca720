/*
 * Builds a picture's file and resource names from its stem, format and display scale; resourceName
 * passes fileName's result through resourceNameForFile, so the two names always match.
 */
#include "artgen/Picture.h"

namespace artgen
{

juce::String Picture::fileName (int scale) const
{
    const char* extension = format == Format::png ? ".png" : format == Format::jpeg ? ".jpg"
                                                                                    : ".svg";
    return stem + (scale == 1 ? juce::String() : "@" + juce::String (scale) + "x") + extension;
}

juce::String Picture::resourceName (int scale) const
{
    return resourceNameForFile (fileName (scale));
}

juce::String Picture::resourceNameForFile (const juce::String& fileName)
{
    return fileName.removeCharacters ("@-").replaceCharacter ('.', '_').replaceCharacter (' ', '_');
}

}
