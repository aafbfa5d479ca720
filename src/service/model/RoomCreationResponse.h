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
#define AURELITH_ROOMCREATIONRESPONSE_FIELDS(F)  \
    F (W, int32_t, Code, "code")                 \
    F (W, int32_t, Id, "id")                     \
    F (W, int32_t, Eta, "eta")                   \
    F (W, utility::string_t, Message, "message") \
    F (W, utility::string_t, Link, "link")

/// The answer to the creation of a room.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class RoomCreationResponse : public ModelBase
{
    AURELITH_MODEL_BODY (RoomCreationResponse, AURELITH_ROOMCREATIONRESPONSE_FIELDS)
};

} // namespace org::openapitools::client::model
