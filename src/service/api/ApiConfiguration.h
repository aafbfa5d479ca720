#pragma once

#include <cpprest/details/basic_types.h>
#include <cpprest/http_client.h>
#include <pplx/pplxcancellation_token.h>

#include <chrono>
#include <map>
#include <mutex>

namespace org::openapitools::client::api
{

/// What every request to the content service shares: the base URL, the default headers, the
/// HTTP client settings, the client description sent as "User-Agent" and the token that
/// ends every outstanding request when its source is cancelled.
///
/// Redirects are never followed (so no request, and no bearer token in it, is ever sent to a
/// host other than the base URL's) and server certificates are always checked.
///
/// Thread contract: every getter and setter may be called from any thread. The default
/// headers change while other threads build requests (a new access token), so all text
/// fields and the token are read and written under one lock, and readers get copies.
class ApiConfiguration
{
public:
    ApiConfiguration();
    virtual ~ApiConfiguration();

    utility::string_t getBaseUrl() const;
    void setBaseUrl (const utility::string_t& baseUrl);

    utility::string_t getUserAgent() const;
    void setUserAgent (const utility::string_t& userAgent);

    /// A copy of the default headers, taken as a whole under the lock.
    std::map<utility::string_t, utility::string_t> getDefaultHeaders() const;
    /// Adds the header or replaces its value (names compare exactly, case included).
    void setDefaultHeader (const utility::string_t& name, const utility::string_t& value);
    void removeDefaultHeader (const utility::string_t& name);

    /// Kept for the service's key-based schemes; no operation of this client sends one.
    std::map<utility::string_t, utility::string_t> getApiKeys() const;

    /// A copy of the HTTP client settings: a time limit of 30 s per request unless set below,
    /// certificate validation on, no redirects.
    web::http::client::http_client_config getHttpConfig() const;
    /// The time limit of each later request, for the whole exchange: from the host's lookup
    /// to the reply's last byte (see BoundedHttpTransport).
    void setRequestTimeout (std::chrono::milliseconds timeout);

    /// pplx::cancellation_token::none() until a token is set.
    pplx::cancellation_token getCancellationToken() const;
    void setCancellationToken (const pplx::cancellation_token& token);

private:
    mutable std::mutex m_Lock;
    utility::string_t m_BaseUrl;
    std::map<utility::string_t, utility::string_t> m_DefaultHeaders;
    std::map<utility::string_t, utility::string_t> m_ApiKeys;
    web::http::client::http_client_config m_HttpConfig;
    utility::string_t m_UserAgent;
    pplx::cancellation_token m_CancellationToken;
};

} // namespace org::openapitools::client::api
