/*
 * Builds and destroys the compensations group, which only keeps the shared client it is given.
 */
#include "service/api/CompensationsApi.h"

namespace org::openapitools::client::api
{

CompensationsApi::CompensationsApi (std::shared_ptr<ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

CompensationsApi::~CompensationsApi() = default;

} // namespace org::openapitools::client::api
