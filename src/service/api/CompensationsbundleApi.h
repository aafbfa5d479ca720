#pragma once

#include "service/api/ApiClient.h"
#include "service/model/HeadphoneCompensationsBundle.h"

#include <cpprest/details/basic_types.h>
#include <pplx/pplxtasks.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace org::openapitools::client::api
{

/// The headphone-compensation bundles on offer.
/// Thread contract: holds nothing but the client, so any number of threads may call it at
/// once; a call's task keeps the client alive and does not need this object.
class CompensationsbundleApi
{
public:
    explicit CompensationsbundleApi (std::shared_ptr<ApiClient> apiClient);
    virtual ~CompensationsbundleApi();

    pplx::task<std::vector<std::shared_ptr<model::HeadphoneCompensationsBundle>>> findCompensationsBundle (utility::string_t userAgent) const;

protected:
    std::shared_ptr<ApiClient> m_ApiClient;
};

} // namespace org::openapitools::client::api
