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
#define AURELITH_ROOM_ENCODERMETADATA_RENDER_FIELDS(F) \
    F (W, bool, AutoAlign, "AutoAlign")                \
    F (W, utility::string_t, RenderingDevice, "RenderingDevice")

/// Encoder metadata: auto-align switch and rendering device.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class Room_EncoderMetadata_RENDER : public ModelBase
{
    AURELITH_MODEL_BODY (Room_EncoderMetadata_RENDER, AURELITH_ROOM_ENCODERMETADATA_RENDER_FIELDS)
};

} // namespace org::openapitools::client::model
