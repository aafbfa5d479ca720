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
#define AURELITH_USERLOGININFO_FIELDS(F)           \
    F (W, utility::string_t, Username, "username") \
    F (W, utility::string_t, Password, "password")

/// The login request body: user name and password as entered.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class UserLoginInfo : public ModelBase
{
    AURELITH_MODEL_BODY (UserLoginInfo, AURELITH_USERLOGININFO_FIELDS)
};

} // namespace org::openapitools::client::model
