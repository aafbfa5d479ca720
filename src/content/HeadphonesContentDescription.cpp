/*
 * Derives a headphone emulation's folder name, checks and prefixes its picture names, and lists
 * its picture keys; an installed item (type 0) also needs its big picture.
 */
#include "content/HeadphonesContentDescription.h"

#include "content/ContentRecordOperations.h"

using namespace ContentRecordOperations;

juce::String HeadphonesContentDescription::getItemFolderName() const
{
    return itemFolderName (ID, { Name });
}

bool HeadphonesContentDescription::validateAndPrefixImages()
{
    const bool installed = DescriptionType == 0;
    // All checks run before any name changes, so a failure leaves the record unchanged.
    if (! namesExistingFile (folder, TileImage) || ! namesExistingFile (folder, PreviewDialogImage))
        return false;
    if (installed && ! namesExistingFile (folder, BigImage))
        return false;

    const auto folderName = folderNameOf (folder);
    TileImage = prefixImageName (folderName, TileImage);
    PreviewDialogImage = prefixImageName (folderName, PreviewDialogImage);
    if (installed)
        BigImage = prefixImageName (folderName, BigImage);
    return true;
}

juce::StringArray HeadphonesContentDescription::pictureKeys() const
{
    juce::StringArray keys;
    keys.addIfNotAlreadyThere (TileImage);
    keys.addIfNotAlreadyThere (PreviewDialogImage);
    // A preview's big picture is not prefixed: no key names it.
    if (DescriptionType == 0)
        keys.addIfNotAlreadyThere (BigImage);
    // Removing empty keys drops pictures the record leaves unnamed, keeping the others in order.
    keys.removeEmptyStrings();
    return keys;
}
