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
#define AURELITH_USERLOGINSTATUS_FIELDS(F) \
    F (RW, int32_t, Status, "status")

/// The login-status reply; a non-zero status means logged in.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class UserLoginStatus : public ModelBase
{
    AURELITH_MODEL_BODY (UserLoginStatus, AURELITH_USERLOGINSTATUS_FIELDS)
};

} // namespace org::openapitools::client::model
