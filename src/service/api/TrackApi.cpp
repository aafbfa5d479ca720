/*
 * Posts one usage event through a constant operation row whose body kind is requiredModel and
 * whose body parameter is named trackEvent.
 */
#include "service/api/TrackApi.h"

#include "service/api/ApiOperation.h"

namespace org::openapitools::client::api
{

namespace
{

// class, operation, method, path, path parameter, body, body parameter, User-Agent argument
const ApiOperation trackEventRow { _XPLATSTR ("TrackApi"), _XPLATSTR ("trackEvent"), _XPLATSTR ("POST"), _XPLATSTR ("/track"), nullptr, ApiOperation::Body::requiredModel, _XPLATSTR ("trackEvent"), true };

} // namespace

TrackApi::TrackApi (std::shared_ptr<ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

TrackApi::~TrackApi() = default;

pplx::task<std::shared_ptr<model::TrackResponse>> TrackApi::trackEvent (utility::string_t userAgent, std::shared_ptr<model::TrackEvent> trackEvent) const
{
    // The event model goes in the body slot and its pointer stays shared with the caller; 0 fills
    // the unused path-parameter slot.
    return trackEventRow.send<std::shared_ptr<model::TrackResponse>> (m_ApiClient, { userAgent, 0, trackEvent });
}

} // namespace org::openapitools::client::api
