/*
 * Builds one HTTP request per call from an operation's path, method and parameter maps. It sends
 * the request through a size-bounded transport made from the shared configuration and turns a size
 * refusal into a ReplyTooLargeException. The body follows a precedence: multipart when there are
 * file parameters, else the given body, else form parameters as a JSON object or as URL-encoded
 * text. Query parameters are appended to the path, and the configuration's User-Agent is added
 * unless a header parameter already set one.
 */
#include "service/api/ApiClient.h"

#include "service/api/BoundedHttpTransport.h"
#include "service/model/ApiException.h"
#include "service/model/ModelBase.h"
#include "service/model/MultipartFormData.h"

#include <cpprest/json.h>
#include <cpprest/uri_builder.h>

#include <sstream>
#include <stdexcept>
#include <vector>

namespace org::openapitools::client::api
{

namespace
{

// Compared exactly against the caller's content type, so a variant with parameters or another case
// does not match.
const utility::string_t kMultipartFormData = _XPLATSTR ("multipart/form-data");
const utility::string_t kJson = _XPLATSTR ("application/json");
const utility::string_t kUrlEncoded = _XPLATSTR ("application/x-www-form-urlencoded");

void setBytes (web::http::http_request& request, const std::string& bytes, const utility::string_t& contentType)
{
    // A byte vector, not the string: the library's string-body paths read a char buffer
    // through an unsigned-char stream, which the undefined-behaviour sanitiser rejects.
    std::vector<unsigned char> data (bytes.begin(), bytes.end());
    // The length goes along with the stream so that the request carries a known content length.
    const auto length = static_cast<utility::size64_t> (data.size());
    request.set_body (concurrency::streams::bytestream::open_istream (std::move (data)), length, contentType);
}

// Any body type serialises itself through writeTo; the bytes are collected as one string.
std::string writtenBody (model::IHttpBody& body)
{
    std::stringstream data;
    body.writeTo (data);
    return data.str();
}

utility::string_t tooLargeMessage (BoundedHttpTransport::ReplyOverflow::Part part, const utility::string_t& method, const utility::string_t& path)
{
    // Method and path name the operation in the message, for example "The reply to GET /news".
    const utility::string_t reply = _XPLATSTR ("The reply to ") + method + _XPLATSTR (" ") + path;
    if (part == BoundedHttpTransport::ReplyOverflow::Part::header)
        return reply + _XPLATSTR (" has a header larger than the 64 KiB a reply's header may have");
    return reply + _XPLATSTR (" is larger than the 8 MiB a reply may have");
}

} // namespace

ApiClient::ApiClient (std::shared_ptr<const ApiConfiguration> configuration)
    : m_Configuration (std::move (configuration))
{
    // Every later call reads the configuration without a null check, so a missing one is refused
    // here.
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
    // All three request-description checks run before anything is built, so a refused call sends
    // nothing.
    if (postBody && ! formParams.empty())
        throw ApiException (400, _XPLATSTR ("Cannot have body and form params"), nullptr);
    if (postBody && ! fileParams.empty())
        throw ApiException (400, _XPLATSTR ("Cannot have body and file params"), nullptr);
    if (! postBody && ! fileParams.empty() && contentType != kMultipartFormData)
        throw ApiException (400, _XPLATSTR ("Operations with file parameters must be called with multipart/form-data"), nullptr);

    // A fresh transport per call means no connection state is shared between concurrent calls.
    const BoundedHttpTransport transport (web::uri (m_Configuration->getBaseUrl()), m_Configuration->getHttpConfig(), { maximumHeaderSize, maximumReplySize });

    web::http::http_request request;
    // Header parameters go in first so that a caller-supplied User-Agent suppresses the default
    // below.
    for (const auto& [name, value] : headerParams)
        request.headers().add (name, value);

    if (! fileParams.empty())
    {
        // Form parameters become plain parts of the same multipart form as the files; the boundary
        // generated by the form goes into the content type.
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
        // Each form parameter becomes a JSON string member; with no form parameters no body is set
        // at all.
        web::json::value form = web::json::value::object();
        for (const auto& [name, value] : formParams)
            form[name] = web::json::value::string (value);
        if (! formParams.empty())
            setBytes (request, utility::conversions::to_utf8string (form.serialize()), kJson);
    }
    else if (! formParams.empty())
    {
        // Encoded through a URI query builder with encoding on, giving name=value pairs joined by
        // "&".
        web::uri_builder form;
        for (const auto& [name, value] : formParams)
            form.append_query (name, value, true);
        setBytes (request, utility::conversions::to_utf8string (form.query()), kUrlEncoded);
    }

    // The path stays relative; the transport resolves it against the base URL.
    web::uri_builder uri (web::uri { path });
    for (const auto& [name, value] : queryParams)
        uri.append_query (name, value, true);
    request.set_request_uri (uri.to_uri());

    request.set_method (method);

    if (! request.headers().has (web::http::header_names::user_agent))
        request.headers().add (web::http::header_names::user_agent, m_Configuration->getUserAgent());

    return transport.send (request, m_Configuration->getCancellationToken())
        .then ([method, path] (pplx::task<web::http::http_response> reply) {
            try
            {
                return reply.get();
            }
            catch (const BoundedHttpTransport::ReplyOverflow& overflow)
            {
                // Only a size overflow is translated; any other failure passes out of the task
                // unchanged.
                throw ReplyTooLargeException (overflow.status(), tooLargeMessage (overflow.part(), method, path));
            }
        });
}

utility::string_t ApiClient::parameterToString (int64_t value)
{
    // Stream formatting gives plain decimal digits, for example -42 becomes "-42".
    std::stringstream text;
    text << value;
    return utility::conversions::to_string_t (text.str());
}

} // namespace org::openapitools::client::api
