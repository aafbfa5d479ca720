#include "BinauralProfileDescription.h"

#include "ContentRecordOperations.h"

juce::String BinauralProfileDescription::getItemFolderName() const
{
    return ContentRecordOperations::itemFolderName (ID, { Name });
}
