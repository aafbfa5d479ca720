/*
 * Stores the settings shared by every request behind one mutex: each getter copies its field out
 * and each setter writes it under that lock, so a reader gets a whole value even while another
 * thread changes it. The HTTP settings are built once in the constructor.
 */
#include "service/api/ApiConfiguration.h"

namespace org::openapitools::client::api
{

namespace
{

// Starts from the library's default settings and changes only redirects and certificate checks;
// called once, from the constructor.
web::http::client::http_client_config makeHttpConfig()
{
    web::http::client::http_client_config config;
    // The library would follow a redirect to any origin, turn a POST into a GET and send
    // every header there, "Authorization" included.
    config.set_max_redirects (0);
    // BoundedHttpTransport reads this flag: when it is on, the transport loads the default trust
    // store and checks the server's certificate and host name.
    config.set_validate_certificates (true);
    return config;
}

} // namespace

// With the none token, is_cancelable() is false, so an exchange registers no cancellation
// callback.
ApiConfiguration::ApiConfiguration()
    : m_HttpConfig (makeHttpConfig()), m_CancellationToken (pplx::cancellation_token::none())
{
}

ApiConfiguration::~ApiConfiguration() = default;

utility::string_t ApiConfiguration::getBaseUrl() const
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    return m_BaseUrl;
}

void ApiConfiguration::setBaseUrl (const utility::string_t& baseUrl)
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    m_BaseUrl = baseUrl;
}

utility::string_t ApiConfiguration::getUserAgent() const
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    return m_UserAgent;
}

void ApiConfiguration::setUserAgent (const utility::string_t& userAgent)
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    m_UserAgent = userAgent;
}

std::map<utility::string_t, utility::string_t> ApiConfiguration::getDefaultHeaders() const
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    return m_DefaultHeaders;
}

// std::map's operator[] inserts a missing name or overwrites the value of an existing one.
void ApiConfiguration::setDefaultHeader (const utility::string_t& name, const utility::string_t& value)
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    m_DefaultHeaders[name] = value;
}

void ApiConfiguration::removeDefaultHeader (const utility::string_t& name)
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    m_DefaultHeaders.erase (name);
}

std::map<utility::string_t, utility::string_t> ApiConfiguration::getApiKeys() const
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    return m_ApiKeys;
}

web::http::client::http_client_config ApiConfiguration::getHttpConfig() const
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    return m_HttpConfig;
}

// Changes only the stored settings; a copy already taken through getHttpConfig keeps its old
// limit.
void ApiConfiguration::setRequestTimeout (std::chrono::milliseconds timeout)
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    m_HttpConfig.set_timeout (timeout);
}

pplx::cancellation_token ApiConfiguration::getCancellationToken() const
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    return m_CancellationToken;
}

void ApiConfiguration::setCancellationToken (const pplx::cancellation_token& token)
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    m_CancellationToken = token;
}

} // namespace org::openapitools::client::api
