/*
 * Builds a compensation's folder name from its ID, brand and name.
 */
#include "content/HeadphoneCompensationDescription.h"

#include "content/ContentRecordOperations.h"

juce::String HeadphoneCompensationDescription::getItemFolderName() const
{
    return ContentRecordOperations::itemFolderName (ID, { Brand, Name });
}
