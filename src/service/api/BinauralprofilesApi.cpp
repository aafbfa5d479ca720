/*
 * Exposes the service's one GET /binauralprofiles operation as a row sent through
 * ApiOperation::send, which parses the JSON array reply into BinauralProfile models.
 */
#include "service/api/BinauralprofilesApi.h"

#include "service/api/ApiOperation.h"

namespace org::openapitools::client::api
{

namespace
{

// class, operation, method, path, path parameter, body, body parameter, User-Agent argument
const ApiOperation findAllBinauralProfilesRow { _XPLATSTR ("BinauralprofilesApi"), _XPLATSTR ("findAllBinauralProfiles"), _XPLATSTR ("GET"), _XPLATSTR ("/binauralprofiles"), nullptr, ApiOperation::Body::none, nullptr, true };

} // namespace

BinauralprofilesApi::BinauralprofilesApi (std::shared_ptr<ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

BinauralprofilesApi::~BinauralprofilesApi() = default;

pplx::task<std::vector<std::shared_ptr<model::BinauralProfile>>> BinauralprofilesApi::findAllBinauralProfiles (utility::string_t userAgent) const
{
    // The path value 0 and the null body go unused, since the row has no path parameter and
    // Body::none; userAgent becomes the User-Agent header.
    return findAllBinauralProfilesRow.send<std::vector<std::shared_ptr<model::BinauralProfile>>> (m_ApiClient, { userAgent, 0, nullptr });
}

} // namespace org::openapitools::client::api
