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
#define AURELITH_TRACKRESPONSE_FIELDS(F)       \
    F (W, utility::string_t, Cookie, "cookie") \
    F (W, utility::string_t, Message, "message")

/// The content service's answer to one usage event.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class TrackResponse : public ModelBase
{
    AURELITH_MODEL_BODY (TrackResponse, AURELITH_TRACKRESPONSE_FIELDS)
};

} // namespace org::openapitools::client::model
