/*
 * Builds the client's error on the library's http_exception, adding a shared reply stream.
 */
#include "service/model/ApiException.h"

namespace org::openapitools::client::api
{

ApiException::ApiException (int errorCode, const utility::string_t& message, std::shared_ptr<std::istream> content)
    : web::http::http_exception (errorCode, message), m_Content (std::move (content))
{
}

// The defaulted copy shares one stream between copies, since only the pointer is copied.
ApiException::ApiException (const ApiException& other) = default;

ApiException::~ApiException() = default;

std::shared_ptr<std::istream> ApiException::getContent() const { return m_Content; }

const std::map<utility::string_t, utility::string_t>& ApiException::getHeaders() const { return m_Headers; }

} // namespace org::openapitools::client::api
