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
#define AURELITH_TRACKEVENT_EVENT_ATTRIBUTES_INNER_FIELDS(F) \
    F (W, utility::string_t, Name, "name")                   \
    F (W, utility::string_t, Value, "value")

/// One named attribute of a usage event.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class TrackEvent_event_attributes_inner : public ModelBase
{
    AURELITH_MODEL_BODY (TrackEvent_event_attributes_inner, AURELITH_TRACKEVENT_EVENT_ATTRIBUTES_INNER_FIELDS)
};

} // namespace org::openapitools::client::model
