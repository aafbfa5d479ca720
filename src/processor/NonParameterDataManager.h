#pragma once

#include "processor/NonParameterDataManagerBase.h"

/**
    The plug-in's non-parameter store: the eleven keys of kNonParameterKeys.

    Thread contract: as NonParameterDataManagerBase.
*/
class NonParameterDataManager final : public NonParameterDataManagerBase
{
public:
    void registerKeys() override;
    NonParameterKey getKeyForIndex (unsigned int index) override;
};
