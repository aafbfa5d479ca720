/*
 * Turns a content item's category code into its display name from kCategoryNames.
 */
#include "processor/foundation/ContentKeys.h"

juce::String categoryNameForCode (int code)
{
    // Only the single codes 1, 2, 4 and 8 get their own names. Any other value, such as 0 or a
    // combination like 3, gets entry 0.
    switch (code)
    {
        case 1: return kCategoryNames[1];
        case 2: return kCategoryNames[2];
        case 4: return kCategoryNames[3];
        case 8: return kCategoryNames[4];
        default: return kCategoryNames[0];
    }
}
