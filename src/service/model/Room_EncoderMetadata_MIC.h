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
#define AURELITH_ROOM_ENCODERMETADATA_MIC_FIELDS(F)                         \
    F (W, utility::string_t, CapturingDevice, "CapturingDevice")            \
    F (W, std::vector<std::vector<int32_t>>, ArrayAngle, "ArrayAngle")      \
    F (W, std::vector<std::vector<double>>, ArrayGeometry, "ArrayGeometry") \
    F (W, int32_t, RefChan, "RefChan")                                      \
    F (W, utility::string_t, DataFormat, "DataFormat")                      \
    F (W, int32_t, NumChannles, "NumChannles")                              \
    F (W, int32_t, Nmeasurement, "Nmeasurement")                            \
    F (W, int32_t, Nmic, "Nmic")

/// Encoder metadata: the capturing device and its microphone array.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class Room_EncoderMetadata_MIC : public ModelBase
{
    AURELITH_MODEL_BODY (Room_EncoderMetadata_MIC, AURELITH_ROOM_ENCODERMETADATA_MIC_FIELDS)
};

} // namespace org::openapitools::client::model
