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
#define AURELITH_USER_CURRENT_USER_FIELDS(F)              \
    F (RW, int32_t, Uid, "uid")                           \
    F (W, std::vector<utility::string_t>, Roles, "roles") \
    F (W, utility::string_t, Name, "name")

/// The logged-in user inside a login reply.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class User_current_user : public ModelBase
{
    AURELITH_MODEL_BODY (User_current_user, AURELITH_USER_CURRENT_USER_FIELDS)
};

} // namespace org::openapitools::client::model
