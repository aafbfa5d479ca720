/*
 * Builds the tagged combo box, passing its tag to the AKControlBase part.
 */
#include "ui/toolkit/AKComboBoxWithTag.h"

AKComboBoxWithTag::AKComboBoxWithTag (int tagToUse)
    : AKControlBase (tagToUse)
{
}

AKComboBoxWithTag::~AKComboBoxWithTag() = default;
