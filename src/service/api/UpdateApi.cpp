/*
 * Asks for the newest software version through one constant GET operation row on /update/software,
 * sending the caller's User-Agent.
 */
#include "service/api/UpdateApi.h"

#include "service/api/ApiOperation.h"

namespace org::openapitools::client::api
{

namespace
{

// class, operation, method, path, path parameter, body, body parameter, User-Agent argument
const ApiOperation getUpdateRow { _XPLATSTR ("UpdateApi"), _XPLATSTR ("getUpdate"), _XPLATSTR ("GET"), _XPLATSTR ("/update/software"), nullptr, ApiOperation::Body::none, nullptr, true };

} // namespace

UpdateApi::UpdateApi (std::shared_ptr<ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

UpdateApi::~UpdateApi() = default;

pplx::task<std::shared_ptr<model::SoftwareUpdate>> UpdateApi::getUpdate (utility::string_t userAgent) const
{
    // No path parameter or body: 0 and nullptr fill those slots, and the reply is read as a
    // SoftwareUpdate.
    return getUpdateRow.send<std::shared_ptr<model::SoftwareUpdate>> (m_ApiClient, { userAgent, 0, nullptr });
}

} // namespace org::openapitools::client::api
