/*
 * Implements the space record's folder name, the check and prefixing of its picture names, and the
 * list of its picture keys. pictureKeys returns the names as they stand, so they are library keys
 * only after validateAndPrefixImages has rewritten them.
 */
#include "content/SpaceContentDescription.h"

#include "content/ContentRecordOperations.h"

using namespace ContentRecordOperations;

juce::String SpaceContentDescription::getItemFolderName() const
{
    return itemFolderName (ID, { Name });
}

bool SpaceContentDescription::validateAndPrefixImages()
{
    // A preview carries only its description and pictures; an installed space is useless
    // without something to render.
    if (playbackSystems.empty() && DescriptionType == 0)
        return false;
    // Both existence checks run before any name is rewritten, so a failure leaves the record
    // unchanged.
    if (! namesExistingFile (folder, TileImage) || ! namesExistingFile (folder, PreviewDialogImage))
        return false;

    const auto folderName = folderNameOf (folder);
    TileImage = prefixImageName (folderName, TileImage);
    PreviewDialogImage = prefixImageName (folderName, PreviewDialogImage);
    for (auto& [key, playbackSystem] : playbackSystems)
        playbackSystem.ImageName = prefixImageName (folderName, playbackSystem.ImageName);
    return true;
}

juce::StringArray SpaceContentDescription::pictureKeys() const
{
    juce::StringArray keys;
    for (const auto* key : { &TileImage, &PreviewDialogImage })
        keys.addIfNotAlreadyThere (*key);
    for (const auto& [position, playbackSystem] : playbackSystems)
        keys.addIfNotAlreadyThere (playbackSystem.ImageName);
    // A playback system without a picture adds an empty string, and that string is dropped here
    // rather than returned as a key.
    keys.removeEmptyStrings();
    return keys;
}
