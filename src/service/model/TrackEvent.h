#pragma once

#include "service/model/ModelFields.h"
#include "service/model/TrackEvent_event_attributes_inner.h"

#include <cpprest/details/basic_types.h>
#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace org::openapitools::client::model
{

// Fields in member order: F(access, type, accessor name, "JSON key").
#define AURELITH_TRACKEVENT_FIELDS(F)                                                                           \
    F (W, utility::string_t, EventType, "event_type")                                                           \
    F (W, utility::string_t, ContentType, "content_type")                                                       \
    F (W, utility::string_t, ContentName, "content_name")                                                       \
    F (W, int32_t, ContentId, "content_id")                                                                     \
    F (W, std::vector<std::shared_ptr<TrackEvent_event_attributes_inner>>, EventAttributes, "event_attributes") \
    F (W, int32_t, UserId, "user_id")                                                                           \
    F (W, utility::string_t, Cookie, "cookie")

/// One usage event sent to the content service.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class TrackEvent : public ModelBase
{
    AURELITH_MODEL_BODY (TrackEvent, AURELITH_TRACKEVENT_FIELDS)
};

} // namespace org::openapitools::client::model
