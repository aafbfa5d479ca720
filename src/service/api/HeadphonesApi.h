#pragma once

#include "service/api/ApiClient.h"
#include "service/model/ContentDownloadLink.h"
#include "service/model/HeadphoneEmulationPreview.h"

#include <cpprest/details/basic_types.h>
#include <pplx/pplxtasks.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace org::openapitools::client::api
{

/// The headphone emulations: the catalogue of previews and an item's download link.
/// Thread contract: holds nothing but the client, so any number of threads may call it at
/// once; a call's task keeps the client alive and does not need this object.
class HeadphonesApi
{
public:
    explicit HeadphonesApi (std::shared_ptr<ApiClient> apiClient);
    virtual ~HeadphonesApi();

    pplx::task<std::vector<std::shared_ptr<model::HeadphoneEmulationPreview>>> findAllHeadphoneEmulations (utility::string_t userAgent) const;
    pplx::task<std::shared_ptr<model::ContentDownloadLink>> downloadHeadphoneEmulationData (int64_t headphoneId) const;

protected:
    std::shared_ptr<ApiClient> m_ApiClient;
};

} // namespace org::openapitools::client::api
