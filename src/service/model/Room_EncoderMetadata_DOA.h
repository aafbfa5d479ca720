#pragma once

#include "service/model/ModelFields.h"

#include <cpprest/details/basic_types.h>
#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace org::openapitools::client::model
{

// Fields in member order: F(access, type, accessor name, "JSON key").
#define AURELITH_ROOM_ENCODERMETADATA_DOA_FIELDS(F)      \
    F (W, utility::string_t, Estimation, "Estimation")   \
    F (W, int32_t, SmoothWinLen, "SmoothWinLen")         \
    F (W, int32_t, AnalysisWinLen, "AnalysisWinLen")     \
    F (W, int32_t, OnsetLength, "OnsetLength")           \
    F (W, int32_t, FilterRawLowFreq, "FilterRawLowFreq") \
    F (W, int32_t, FilterRawHighFreq, "FilterRawHighFreq")

/// Encoder metadata: the direction-of-arrival estimation.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class Room_EncoderMetadata_DOA : public ModelBase
{
    AURELITH_MODEL_BODY (Room_EncoderMetadata_DOA, AURELITH_ROOM_ENCODERMETADATA_DOA_FIELDS)
};

} // namespace org::openapitools::client::model
