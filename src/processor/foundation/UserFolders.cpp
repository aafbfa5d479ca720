/*
 * Both folders are looked up anew on each call; presets sit three levels below documents.
 */
#include "processor/foundation/UserFolders.h"

#include "platform/PlatformServices.h"

juce::File getUserDocumentsFolder()
{
    return PlatformServices::getUserDocumentsFolder();
}

juce::File presetsFolderLocation()
{
    return PlatformServices::childOf (getUserDocumentsFolder(), { "ARNVEK", "Aurelith", "Presets" });
}
