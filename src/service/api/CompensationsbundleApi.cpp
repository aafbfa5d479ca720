/*
 * Sends the bundle listing through one constant operation row, kept at file scope so that each
 * call reuses it.
 */
#include "service/api/CompensationsbundleApi.h"

#include "service/api/ApiOperation.h"

namespace org::openapitools::client::api
{

namespace
{

// class, operation, method, path, path parameter, body, body parameter, User-Agent argument
const ApiOperation findCompensationsBundleRow { _XPLATSTR ("CompensationsbundleApi"), _XPLATSTR ("findCompensationsBundle"), _XPLATSTR ("GET"), _XPLATSTR ("/compensationsbundle"), nullptr, ApiOperation::Body::none, nullptr, true };

} // namespace

CompensationsbundleApi::CompensationsbundleApi (std::shared_ptr<ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

CompensationsbundleApi::~CompensationsbundleApi() = default;

pplx::task<std::vector<std::shared_ptr<model::HeadphoneCompensationsBundle>>> CompensationsbundleApi::findCompensationsBundle (utility::string_t userAgent) const
{
    // The argument triple fills User-Agent, path parameter and body; 0 and nullptr fill the slots
    // this row does not use, since its path has no parameter and its body kind is none.
    return findCompensationsBundleRow.send<std::vector<std::shared_ptr<model::HeadphoneCompensationsBundle>>> (m_ApiClient, { userAgent, 0, nullptr });
}

} // namespace org::openapitools::client::api
