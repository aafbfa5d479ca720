#pragma once

#include "service/api/ApiClient.h"

#include <cpprest/details/basic_types.h>
#include <pplx/pplxtasks.h>

#include <cstdint>
#include <memory>

namespace org::openapitools::client::api
{

/// The group of single headphone compensations; the program uses none of its operations.
/// Thread contract: holds nothing but the client, so any number of threads may call it at
/// once; a call's task keeps the client alive and does not need this object.
class CompensationsApi
{
public:
    explicit CompensationsApi (std::shared_ptr<ApiClient> apiClient);
    virtual ~CompensationsApi();

protected:
    std::shared_ptr<ApiClient> m_ApiClient;
};

} // namespace org::openapitools::client::api
