#pragma once

#include "service/api/ApiClient.h"
#include "service/model/RefreshResponse.h"
#include "service/model/User.h"
#include "service/model/UserLoginInfo.h"
#include "service/model/UserLoginStatus.h"

#include <cpprest/details/basic_types.h>
#include <pplx/pplxtasks.h>

#include <cstdint>
#include <memory>

namespace org::openapitools::client::api
{

/// The account operations: log-in, log-out, login status and token refresh.
/// Thread contract: holds nothing but the client, so any number of threads may call it at
/// once; a call's task keeps the client alive and does not need this object.
class UserApi
{
public:
    explicit UserApi (std::shared_ptr<ApiClient> apiClient);
    virtual ~UserApi();

    pplx::task<std::shared_ptr<model::User>> userLogin (utility::string_t userAgent, std::shared_ptr<model::UserLoginInfo> userLoginInfo) const;
    pplx::task<void> userLogout (utility::string_t userAgent) const;
    pplx::task<std::shared_ptr<model::UserLoginStatus>> userLoginstatus (utility::string_t userAgent) const;
    pplx::task<std::shared_ptr<model::RefreshResponse>> userRefresh (utility::string_t userAgent) const;

protected:
    std::shared_ptr<ApiClient> m_ApiClient;
};

} // namespace org::openapitools::client::api
