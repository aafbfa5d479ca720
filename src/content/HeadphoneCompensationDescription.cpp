#include "HeadphoneCompensationDescription.h"

#include "ContentRecordOperations.h"

juce::String HeadphoneCompensationDescription::getItemFolderName() const
{
    return ContentRecordOperations::itemFolderName (ID, { Brand, Name });
}
