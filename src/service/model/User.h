#pragma once

#include "service/model/ModelFields.h"
#include "service/model/User_current_user.h"

#include <cpprest/details/basic_types.h>
#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace org::openapitools::client::model
{

// Fields in member order: F(access, type, accessor name, "JSON key").
#define AURELITH_USER_FIELDS(F)                                             \
    F (RW, std::shared_ptr<User_current_user>, CurrentUser, "current_user") \
    F (RW, utility::string_t, Token, "token")                               \
    F (RW, utility::string_t, LogoutToken, "logout_token")                  \
    F (W, utility::string_t, CrsfToken, "crsf_token")                       \
    F (W, int32_t, ExpiresIn, "expiresIn")                                  \
    F (RW, utility::string_t, HrtfTrainingLink, "hrtf_training_link")

/// The login reply: the session tokens and the logged-in user.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class User : public ModelBase
{
    AURELITH_MODEL_BODY (User, AURELITH_USER_FIELDS)
};

} // namespace org::openapitools::client::model
