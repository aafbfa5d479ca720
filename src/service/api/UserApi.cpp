/*
 * Sends the four account requests, each through its own constant operation row; log-in, log-out
 * and refresh are POSTs, login status is a GET, and all four send the caller's User-Agent.
 */
#include "service/api/UserApi.h"

#include "service/api/ApiOperation.h"

namespace org::openapitools::client::api
{

namespace
{

// class, operation, method, path, path parameter, body, body parameter, User-Agent argument
const ApiOperation userLoginRow { _XPLATSTR ("UserApi"), _XPLATSTR ("userLogin"), _XPLATSTR ("POST"), _XPLATSTR ("/user/login"), nullptr, ApiOperation::Body::requiredModel, _XPLATSTR ("userLoginInfo"), true };
const ApiOperation userLogoutRow { _XPLATSTR ("UserApi"), _XPLATSTR ("userLogout"), _XPLATSTR ("POST"), _XPLATSTR ("/user/logout"), nullptr, ApiOperation::Body::none, nullptr, true };
const ApiOperation userLoginstatusRow { _XPLATSTR ("UserApi"), _XPLATSTR ("userLoginstatus"), _XPLATSTR ("GET"), _XPLATSTR ("/user/loginstatus"), nullptr, ApiOperation::Body::none, nullptr, true };
// Unlike userLogout, this row's body kind is jsonNull rather than none, although no body parameter
// is named and no model is passed.
const ApiOperation userRefreshRow { _XPLATSTR ("UserApi"), _XPLATSTR ("userRefresh"), _XPLATSTR ("POST"), _XPLATSTR ("/user/refresh"), nullptr, ApiOperation::Body::jsonNull, nullptr, true };

} // namespace

UserApi::UserApi (std::shared_ptr<ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

UserApi::~UserApi() = default;

pplx::task<std::shared_ptr<model::User>> UserApi::userLogin (utility::string_t userAgent, std::shared_ptr<model::UserLoginInfo> userLoginInfo) const
{
    // The log-in info is the required body model; 0 fills the unused path-parameter slot.
    return userLoginRow.send<std::shared_ptr<model::User>> (m_ApiClient, { userAgent, 0, userLoginInfo });
}

pplx::task<void> UserApi::userLogout (utility::string_t userAgent) const
{
    // The task carries no value; it only completes or fails.
    return userLogoutRow.send<void> (m_ApiClient, { userAgent, 0, nullptr });
}

pplx::task<std::shared_ptr<model::UserLoginStatus>> UserApi::userLoginstatus (utility::string_t userAgent) const
{
    return userLoginstatusRow.send<std::shared_ptr<model::UserLoginStatus>> (m_ApiClient, { userAgent, 0, nullptr });
}

pplx::task<std::shared_ptr<model::RefreshResponse>> UserApi::userRefresh (utility::string_t userAgent) const
{
    // nullptr fills the body slot, as the row names no body parameter.
    return userRefreshRow.send<std::shared_ptr<model::RefreshResponse>> (m_ApiClient, { userAgent, 0, nullptr });
}

} // namespace org::openapitools::client::api
