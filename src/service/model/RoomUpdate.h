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
#define AURELITH_ROOMUPDATE_FIELDS(F)                        \
    F (W, utility::string_t, Name, "name")                   \
    F (W, int32_t, Id, "id")                                 \
    F (W, utility::string_t, Version, "version")             \
    F (W, utility::string_t, Compatibility, "compatibility") \
    F (W, utility::string_t, Description, "description")     \
    F (W, int32_t, Updated, "updated")

/// Update information of one room.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class RoomUpdate : public ModelBase
{
    AURELITH_MODEL_BODY (RoomUpdate, AURELITH_ROOMUPDATE_FIELDS)
};

} // namespace org::openapitools::client::model
