/*
 * Builds the tagged text button by handing its tag to AKControlBase.
 */
#include "ui/toolkit/AKTextButtonWithTag.h"

AKTextButtonWithTag::AKTextButtonWithTag (int tagToUse)
    : AKControlBase (tagToUse)
{
}

AKTextButtonWithTag::~AKTextButtonWithTag() = default;
