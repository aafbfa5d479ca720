/*
 * Builds the tagged slider, passing its tag to the AKControlBase part.
 */
#include "ui/toolkit/AKSliderWithTag.h"

AKSliderWithTag::AKSliderWithTag (int tagToUse)
    : AKControlBase (tagToUse)
{
}

AKSliderWithTag::~AKSliderWithTag() = default;
