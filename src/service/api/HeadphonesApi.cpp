/*
 * Sends the two headphone-emulation requests, each through its own constant operation row that
 * names the class, operation, method and path.
 */
#include "service/api/HeadphonesApi.h"

#include "service/api/ApiOperation.h"

namespace org::openapitools::client::api
{

namespace
{

// class, operation, method, path, path parameter, body, body parameter, User-Agent argument
const ApiOperation findAllHeadphoneEmulationsRow { _XPLATSTR ("HeadphonesApi"), _XPLATSTR ("findAllHeadphoneEmulations"), _XPLATSTR ("GET"), _XPLATSTR ("/headphoneEmulations"), nullptr, ApiOperation::Body::none, nullptr, true };
// Its path carries {headphoneId}, named as the path parameter, and its User-Agent flag is false,
// unlike the listing row's.
const ApiOperation downloadHeadphoneEmulationDataRow { _XPLATSTR ("HeadphonesApi"), _XPLATSTR ("downloadHeadphoneEmulationData"), _XPLATSTR ("GET"), _XPLATSTR ("/headphoneEmulations/id/{headphoneId}/download"), _XPLATSTR ("headphoneId"), ApiOperation::Body::none, nullptr, false };

} // namespace

HeadphonesApi::HeadphonesApi (std::shared_ptr<ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

HeadphonesApi::~HeadphonesApi() = default;

pplx::task<std::vector<std::shared_ptr<model::HeadphoneEmulationPreview>>> HeadphonesApi::findAllHeadphoneEmulations (utility::string_t userAgent) const
{
    // The id slot is 0 because the listing path has no parameter.
    return findAllHeadphoneEmulationsRow.send<std::vector<std::shared_ptr<model::HeadphoneEmulationPreview>>> (m_ApiClient, { userAgent, 0, nullptr });
}

pplx::task<std::shared_ptr<model::ContentDownloadLink>> HeadphonesApi::downloadHeadphoneEmulationData (int64_t headphoneId) const
{
    // No User-Agent is taken, so an empty string fills that slot; headphoneId is the path value
    // and no body is sent.
    return downloadHeadphoneEmulationDataRow.send<std::shared_ptr<model::ContentDownloadLink>> (m_ApiClient, { {}, headphoneId, nullptr });
}

} // namespace org::openapitools::client::api
