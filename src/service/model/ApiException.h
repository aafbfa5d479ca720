#pragma once

#include <cpprest/http_msg.h>

#include <istream>
#include <map>
#include <memory>

namespace org::openapitools::client::api
{

/// The content-service client's error: an HTTP status (or a status chosen by the thrower),
/// a message, and the reply body it is about, if any.
/// Thread contract: immutable after construction apart from the shared reply stream, which
/// copies share; reading that stream from two threads needs the caller's synchronisation.
class ApiException : public web::http::http_exception
{
public:
    ApiException (int errorCode,
                  const utility::string_t& message,
                  std::shared_ptr<std::istream> content);
    ApiException (const ApiException& other);
    ~ApiException() override;

    std::shared_ptr<std::istream> getContent() const;
    const std::map<utility::string_t, utility::string_t>& getHeaders() const;

protected:
    std::shared_ptr<std::istream> m_Content;
    std::map<utility::string_t, utility::string_t> m_Headers;
};

} // namespace org::openapitools::client::api
