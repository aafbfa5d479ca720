/*
 * Turns one operation row and its arguments into an HTTP exchange and checks the reply. exchange()
 * validates a required body, fills the path parameter, adds Accept and User-Agent to the default
 * headers, builds a JSON body and calls ApiClient::callApi. Its continuation reports the status to
 * the client's response handler and fails on an error status or a non-JSON content type; otherwise
 * it yields the reply text that send() parses.
 */
#include "service/api/ApiOperation.h"

#include "service/model/ApiException.h"
#include "service/model/JsonBody.h"

#include <cpprest/base_uri.h>

#include <boost/algorithm/string/replace.hpp>

#include <sstream>

namespace org::openapitools::client::api
{

namespace
{

// Sent as Accept and as the request's content type, and looked for inside the reply's
// Content-Type.
const utility::string_t kJson = _XPLATSTR ("application/json");

std::shared_ptr<std::istream> asStream (const std::vector<unsigned char>& bytes)
{
    return std::make_shared<std::stringstream> (std::string (bytes.begin(), bytes.end()));
}

} // namespace

pplx::task<utility::string_t> ApiOperation::exchange (const std::shared_ptr<ApiClient>& client, const Arguments& arguments) const
{
    // A string copy, captured by the continuation for its error messages.
    const utility::string_t operation = name;

    // Thrown before any task exists, so the caller sees it at once, with status 400 and no reply
    // body.
    if (body == Body::requiredModel && ! arguments.body)
        throw ApiException (400, utility::string_t (_XPLATSTR ("Missing required parameter '")) + bodyParameter + _XPLATSTR ("' when calling ") + className + _XPLATSTR ("->") + operation, nullptr);

    const std::shared_ptr<const ApiConfiguration> configuration = client->getConfiguration();

    utility::string_t requestPath = path;
    // Every "{name}" is replaced by the encoded value: path "/a/{id}" with pathParameter "id" and
    // pathValue 42 becomes "/a/42".
    if (pathParameter != nullptr)
        boost::replace_all (requestPath,
                            utility::string_t (_XPLATSTR ("{")) + pathParameter + _XPLATSTR ("}"),
                            web::uri::encode_uri (ApiClient::parameterToString (arguments.pathValue)));

    std::map<utility::string_t, utility::string_t> headerParams = configuration->getDefaultHeaders();
    const std::map<utility::string_t, utility::string_t> queryParams;
    const std::map<utility::string_t, utility::string_t> formParams;
    const std::map<utility::string_t, std::shared_ptr<model::HttpContent>> fileParams;

    const utility::string_t replyType = kJson;
    // Overrides any default Accept header; a User-Agent argument likewise overrides a default
    // header of that name.
    headerParams[_XPLATSTR ("Accept")] = replyType;
    if (userAgentParameter)
        headerParams[_XPLATSTR ("User-Agent")] = arguments.userAgent;

    const utility::string_t requestType = kJson;

    std::shared_ptr<model::IHttpBody> requestBody;
    if (body == Body::requiredModel)
        requestBody = std::make_shared<model::JsonBody> (model::ModelBase::toJson (arguments.body));
    else if (body == Body::jsonNull)
        requestBody = std::make_shared<model::JsonBody> (web::json::value::null());

    pplx::task<web::http::http_response> reply = client->callApi (requestPath, method, queryParams, requestBody, headerParams, formParams, fileParams, requestType);

    // The continuation keeps the client (and so its observer) alive, not this row's owner.
    return reply.then ([client, operation, replyType] (web::http::http_response response) -> pplx::task<utility::string_t> {
        const int status = response.status_code();
        if (const auto& observer = client->getResponseHandler())
            observer (status, response.headers());

        // For 404 the task fails with ApiException(404, "error calling <name>: " + reason phrase),
        // whose stream holds the reply body.
        if (status >= 400)
        {
            const utility::string_t message = _XPLATSTR ("error calling ") + operation + _XPLATSTR (": ") + response.reason_phrase();
            return response.extract_vector().then ([status, message] (const std::vector<unsigned char>& bytes) -> utility::string_t {
                throw ApiException (status, message, asStream (bytes));
            });
        }

        const web::http::http_headers& headers = response.headers();
        const auto contentType = headers.find (web::http::header_names::content_type);
        // A reply without Content-Type passes; "application/json; charset=utf-8" passes as a
        // substring match, while "text/html" fails with 500.
        if (contentType != headers.end() && contentType->second.find (replyType) == utility::string_t::npos)
        {
            const utility::string_t message = _XPLATSTR ("error calling ") + operation + _XPLATSTR (": unexpected response type: ") + contentType->second;
            return response.extract_vector().then ([message] (const std::vector<unsigned char>& bytes) -> utility::string_t {
                throw ApiException (500, message, asStream (bytes));
            });
        }

        return response.extract_string();
    });
}

} // namespace org::openapitools::client::api
