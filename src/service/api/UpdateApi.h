#pragma once

#include "service/api/ApiClient.h"
#include "service/model/SoftwareUpdate.h"

#include <cpprest/details/basic_types.h>
#include <pplx/pplxtasks.h>

#include <cstdint>
#include <memory>

namespace org::openapitools::client::api
{

/// The newest software version on offer.
/// Thread contract: holds nothing but the client, so any number of threads may call it at
/// once; a call's task keeps the client alive and does not need this object.
class UpdateApi
{
public:
    explicit UpdateApi (std::shared_ptr<ApiClient> apiClient);
    virtual ~UpdateApi();

    pplx::task<std::shared_ptr<model::SoftwareUpdate>> getUpdate (utility::string_t userAgent) const;

protected:
    std::shared_ptr<ApiClient> m_ApiClient;
};

} // namespace org::openapitools::client::api
