/*
 * Builds the item's folder name from its ID and Name through ContentRecordOperations.
 */
#include "content/BinauralProfileDescription.h"

#include "content/ContentRecordOperations.h"

juce::String BinauralProfileDescription::getItemFolderName() const
{
    return ContentRecordOperations::itemFolderName (ID, { Name });
}
