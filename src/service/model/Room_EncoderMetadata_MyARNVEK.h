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
#define AURELITH_ROOM_ENCODERMETADATA_MYARNVEK_FIELDS(F)                 \
    F (W, std::vector<int32_t>, MicPositionXyz, "MicPosition_xyz")       \
    F (W, std::vector<int32_t>, MicOrientationYpr, "MicOrientation_ypr") \
    F (W, bool, AutoAlign, "AutoAlign")                                  \
    F (W, utility::string_t, DateOfCapturing, "DateOfCapturing")

/// Encoder metadata: microphone position, orientation and capture date.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class Room_EncoderMetadata_MyARNVEK : public ModelBase
{
    AURELITH_MODEL_BODY (Room_EncoderMetadata_MyARNVEK, AURELITH_ROOM_ENCODERMETADATA_MYARNVEK_FIELDS)
};

} // namespace org::openapitools::client::model
