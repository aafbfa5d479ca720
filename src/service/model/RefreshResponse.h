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
#define AURELITH_REFRESHRESPONSE_FIELDS(F)    \
    F (RW, utility::string_t, Token, "token") \
    F (W, int64_t, Expires, "expires")        \
    F (W, int64_t, ExpiresIn, "expires_in")   \
    F (W, utility::string_t, HrtfTrainingLink, "hrtf_training_link")

/// The token-refresh reply with the new access token.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class RefreshResponse : public ModelBase
{
    AURELITH_MODEL_BODY (RefreshResponse, AURELITH_REFRESHRESPONSE_FIELDS)
};

} // namespace org::openapitools::client::model
