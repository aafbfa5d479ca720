#include "service/api/NewsApi.h"

#include "service/api/ApiOperation.h"

namespace org::openapitools::client::api
{

namespace
{

// class, operation, method, path, path parameter, body, body parameter, User-Agent argument
const ApiOperation getNewsRow { _XPLATSTR ("NewsApi"), _XPLATSTR ("getNews"), _XPLATSTR ("GET"), _XPLATSTR ("/news"), nullptr, ApiOperation::Body::none, nullptr, true };

} // namespace

NewsApi::NewsApi (std::shared_ptr<ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

NewsApi::~NewsApi() = default;

pplx::task<std::shared_ptr<model::News>> NewsApi::getNews (utility::string_t userAgent) const
{
    return getNewsRow.send<std::shared_ptr<model::News>> (m_ApiClient, { userAgent, 0, nullptr });
}

} // namespace org::openapitools::client::api
