/*
 * Fills every row of kNonParameterKeys with a starting value and maps indices to rows.
 */
#include "processor/NonParameterDataManager.h"

void NonParameterDataManager::registerKeys()
{
    for (unsigned int i = 0; i < (unsigned int) kNonParameterKeys.size(); ++i)
    {
        juce::var initial;
        // Rows 0 to 3 start at 0, rows 4, 7 and 10 at false, and the rest at 1.
        if (i <= 3)
            initial = 0;
        else if (i == 4 || i == 7 || i == 10)
            initial = false;
        else
            initial = 1;

        setValueForKey (getKeyForIndex (i), initial);
    }
}

NonParameterKey NonParameterDataManager::getKeyForIndex (unsigned int index)
{
    if (index < kNonParameterKeys.size())
        return kNonParameterKeys[index];
    // An index past the table gives a null key, which setValueForKey ignores.
    return { juce::Identifier(), 0 };
}
