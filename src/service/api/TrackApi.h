#pragma once

#include "service/api/ApiClient.h"
#include "service/model/TrackEvent.h"
#include "service/model/TrackResponse.h"

#include <cpprest/details/basic_types.h>
#include <pplx/pplxtasks.h>

#include <cstdint>
#include <memory>

namespace org::openapitools::client::api
{

/// Usage events.
/// Thread contract: holds nothing but the client, so any number of threads may call it at
/// once; a call's task keeps the client alive and does not need this object.
class TrackApi
{
public:
    explicit TrackApi (std::shared_ptr<ApiClient> apiClient);
    virtual ~TrackApi();

    pplx::task<std::shared_ptr<model::TrackResponse>> trackEvent (utility::string_t userAgent, std::shared_ptr<model::TrackEvent> trackEvent) const;

protected:
    std::shared_ptr<ApiClient> m_ApiClient;
};

} // namespace org::openapitools::client::api
