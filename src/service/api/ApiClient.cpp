#include "service/api/ApiClient.h"

#include "service/model/ApiException.h"
#include "service/model/ModelBase.h"
#include "service/model/MultipartFormData.h"

#include <cpprest/http_client.h>
#include <cpprest/json.h>
#include <cpprest/producerconsumerstream.h>
#include <cpprest/uri_builder.h>

#include <atomic>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace org::openapitools::client::api
{

namespace
{

const utility::string_t kMultipartFormData = _XPLATSTR ("multipart/form-data");
const utility::string_t kJson = _XPLATSTR ("application/json");
const utility::string_t kUrlEncoded = _XPLATSTR ("application/x-www-form-urlencoded");

void setBytes (web::http::http_request& request, const std::string& bytes, const utility::string_t& contentType)
{
    // A byte vector, not the string: the library's string-body paths read a char buffer
    // through an unsigned-char stream, which the undefined-behaviour sanitiser rejects.
    std::vector<unsigned char> data (bytes.begin(), bytes.end());
    const auto length = static_cast<utility::size64_t> (data.size());
    request.set_body (concurrency::streams::bytestream::open_istream (std::move (data)), length, contentType);
}

std::string writtenBody (model::IHttpBody& body)
{
    std::stringstream data;
    body.writeTo (data);
    return data.str();
}

/// A reply's body in memory, no larger than the bound: a write past it fails, and the HTTP
/// library then abandons the transfer and fails the reply, so an endless or huge answer costs
/// no more than the bound in memory.
class BoundedReplyBuffer final : public concurrency::streams::details::basic_producer_consumer_buffer<uint8_t>
{
public:
    explicit BoundedReplyBuffer (size_t bound) : basic_producer_consumer_buffer (16 * 1024), m_Bound (bound) {}

    bool overflowed() const { return m_Overflowed.load(); }

    /// Everything written so far; call once the body is complete.
    std::vector<unsigned char> takeAll()
    {
        std::vector<unsigned char> bytes (in_avail());
        bytes.resize (_sgetn (bytes.data(), bytes.size()));
        return bytes;
    }

    uint8_t* _alloc (size_t count) override
    {
        // Without a block the library writes through _putn, which keeps the bound.
        return admits (count) ? basic_producer_consumer_buffer::_alloc (count) : nullptr;
    }

protected:
    pplx::task<int_type> _putc (uint8_t byte) override
    {
        if (! admits (1))
            return pplx::task_from_result<int_type> (traits::eof());
        return basic_producer_consumer_buffer::_putc (byte);
    }

    pplx::task<size_t> _putn (const uint8_t* data, size_t count) override
    {
        if (! admits (count))
            return pplx::task_from_exception<size_t> (std::length_error ("reply larger than its bound"));
        return basic_producer_consumer_buffer::_putn (data, count);
    }

private:
    /// Counts what a write would add; only the library's one reading thread writes.
    bool admits (size_t count)
    {
        if (m_Offered + count <= m_Bound)
        {
            m_Offered += count;
            return true;
        }
        m_Overflowed.store (true);
        return false;
    }

    const size_t m_Bound;
    size_t m_Offered = 0;
    std::atomic<bool> m_Overflowed { false };
};

utility::string_t tooLargeMessage (const utility::string_t& method, const utility::string_t& path)
{
    return _XPLATSTR ("The reply to ") + method + _XPLATSTR (" ") + path + _XPLATSTR (" is larger than the 8 MiB a reply may have");
}

} // namespace

ApiClient::ApiClient (std::shared_ptr<const ApiConfiguration> configuration)
    : m_Configuration (std::move (configuration))
{
    if (! m_Configuration)
        throw std::invalid_argument ("ApiClient needs a configuration");
}

ApiClient::~ApiClient() = default;

std::shared_ptr<const ApiConfiguration> ApiClient::getConfiguration() const { return m_Configuration; }

const ApiClient::ResponseHandlerType& ApiClient::getResponseHandler() const { return m_ResponseHandler; }

void ApiClient::setResponseHandler (const ResponseHandlerType& handler) { m_ResponseHandler = handler; }

pplx::task<web::http::http_response> ApiClient::callApi (const utility::string_t& path,
                                                         const utility::string_t& method,
                                                         const std::map<utility::string_t, utility::string_t>& queryParams,
                                                         const std::shared_ptr<model::IHttpBody> postBody,
                                                         const std::map<utility::string_t, utility::string_t>& headerParams,
                                                         const std::map<utility::string_t, utility::string_t>& formParams,
                                                         const std::map<utility::string_t, std::shared_ptr<model::HttpContent>>& fileParams,
                                                         const utility::string_t& contentType) const
{
    if (postBody && ! formParams.empty())
        throw ApiException (400, _XPLATSTR ("Cannot have body and form params"), nullptr);
    if (postBody && ! fileParams.empty())
        throw ApiException (400, _XPLATSTR ("Cannot have body and file params"), nullptr);
    if (! postBody && ! fileParams.empty() && contentType != kMultipartFormData)
        throw ApiException (400, _XPLATSTR ("Operations with file parameters must be called with multipart/form-data"), nullptr);

    web::http::client::http_client client (web::uri (m_Configuration->getBaseUrl()), m_Configuration->getHttpConfig());

    web::http::http_request request;
    for (const auto& [name, value] : headerParams)
        request.headers().add (name, value);

    if (! fileParams.empty())
    {
        model::MultipartFormData form;
        for (const auto& [name, value] : formParams)
            form.add (model::ModelBase::toHttpContent (name, value, utility::string_t()));
        for (const auto& [name, part] : fileParams)
            form.add (model::ModelBase::toHttpContent (name, part));
        setBytes (request, writtenBody (form), kMultipartFormData + _XPLATSTR ("; boundary=") + form.getBoundary());
    }
    else if (postBody)
    {
        setBytes (request, writtenBody (*postBody), contentType);
    }
    else if (contentType == kJson)
    {
        web::json::value form = web::json::value::object();
        for (const auto& [name, value] : formParams)
            form[name] = web::json::value::string (value);
        if (! formParams.empty())
            setBytes (request, utility::conversions::to_utf8string (form.serialize()), kJson);
    }
    else if (! formParams.empty())
    {
        web::uri_builder form;
        for (const auto& [name, value] : formParams)
            form.append_query (name, value, true);
        setBytes (request, utility::conversions::to_utf8string (form.query()), kUrlEncoded);
    }

    web::uri_builder uri (web::uri { path });
    for (const auto& [name, value] : queryParams)
        uri.append_query (name, value, true);
    request.set_request_uri (uri.to_uri());

    request.set_method (method);

    if (! request.headers().has (web::http::header_names::user_agent))
        request.headers().add (web::http::header_names::user_agent, m_Configuration->getUserAgent());

    // The body is collected here, within the bound, and handed on as the reply's body once
    // it is complete: the library's own buffer would take whatever the server sends.
    auto body = std::make_shared<BoundedReplyBuffer> (maximumReplySize);
    request.set_response_stream (concurrency::streams::ostream (concurrency::streams::streambuf<uint8_t> (body)));

    // The client object may go before the reply arrives; the library keeps what the exchange needs.
    return client.request (request, m_Configuration->getCancellationToken())
        .then ([body, method, path] (web::http::http_response response) {
            if (response.headers().content_length() > maximumReplySize)
                throw ReplyTooLargeException (response.status_code(), tooLargeMessage (method, path));

            return response.content_ready().then ([body, method, path, status = response.status_code()] (pplx::task<web::http::http_response> arrived) {
                web::http::http_response complete;
                try
                {
                    complete = arrived.get();
                }
                catch (...)
                {
                    if (body->overflowed())
                        throw ReplyTooLargeException (status, tooLargeMessage (method, path));
                    throw;
                }

                // The body goes back into the reply as if the library had kept it, its headers
                // as the server sent them.
                const bool hadType = complete.headers().has (web::http::header_names::content_type);
                complete.set_body (body->takeAll());
                if (! hadType)
                    complete.headers().remove (web::http::header_names::content_type);
                return complete;
            });
        });
}

utility::string_t ApiClient::parameterToString (int64_t value)
{
    std::stringstream text;
    text << value;
    return utility::conversions::to_string_t (text.str());
}

} // namespace org::openapitools::client::api
