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
#define AURELITH_ROOM_ENCODERMETADATA_CONTROL_FIELDS(F)                                                  \
    F (W, utility::string_t, CapturingName, "CapturingName")                                             \
    F (W, utility::string_t, CapturingDeviceAdditionalIdentifier, "CapturingDeviceAdditionalIdentifier") \
    F (W, int32_t, RoomSizeEstimate, "RoomSizeEstimate")                                                 \
    F (W, int32_t, ChannelNumber, "ChannelNumber")                                                       \
    F (W, utility::datetime, Date, "Date")                                                               \
    F (W, utility::string_t, DataFormat, "DataFormat")

/// Encoder metadata: capturing name, device, room size, channel, date, format.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class Room_EncoderMetadata_CONTROL : public ModelBase
{
    AURELITH_MODEL_BODY (Room_EncoderMetadata_CONTROL, AURELITH_ROOM_ENCODERMETADATA_CONTROL_FIELDS)
};

} // namespace org::openapitools::client::model
