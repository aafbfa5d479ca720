#pragma once

#include "service/api/ApiConfiguration.h"
#include "service/model/ApiException.h"
#include "service/model/HttpContent.h"
#include "service/model/IHttpBody.h"

#include <cpprest/details/basic_types.h>
#include <cpprest/http_msg.h>
#include <pplx/pplxtasks.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace org::openapitools::client::api
{

/// A reply refused for its size (see ApiClient::maximumHeaderSize and maximumReplySize): an
/// ApiException with the reply's status, told apart so that the refusal can be reported.
class ReplyTooLargeException final : public ApiException
{
public:
    ReplyTooLargeException (int status, const utility::string_t& message) : ApiException (status, message, nullptr) {}
};

/// Turns one operation's request description into an HTTP request on the shared
/// configuration, sends it and hands back the task of the reply. Every operation class
/// holds the one client.
///
/// Thread contract: callApi and parameterToString may run on any number of threads at once;
/// a call builds its own transport, request and body and only reads the configuration.
/// Set the response observer before the client is shared.
class ApiClient
{
public:
    using ResponseHandlerType = std::function<void (int, const web::http::http_headers&)>;

    /// The configuration must not be null.
    explicit ApiClient (std::shared_ptr<const ApiConfiguration> configuration);
    virtual ~ApiClient();

    std::shared_ptr<const ApiConfiguration> getConfiguration() const;

    /// Called with the status and headers of every reply before the operation judges it.
    const ResponseHandlerType& getResponseHandler() const;
    void setResponseHandler (const ResponseHandlerType& handler);

    /// The largest reply body taken in. The service's replies are a few hundred kilobytes at
    /// most; a server that sends more (a 3 GiB reply took a host to 2.7 GB) is cut off here.
    static constexpr uint64_t maximumReplySize = 8 * 1024 * 1024;
    /// The largest header block of a reply, its status line and the empty line that ends it
    /// included. The service's are well under a kilobyte; a server whose headers never ended
    /// took a host to 8.9 GB before.
    static constexpr size_t maximumHeaderSize = 64 * 1024;

    /// Sends one request below the base URL through a BoundedHttpTransport made for this call
    /// from the configuration's base URL and HTTP settings (its time limit, certificate checks
    /// and cancellation token). A request description that cannot be sent (a body together with
    /// form or file parameters, file parameters without exactly "multipart/form-data") throws
    /// ApiException with status 400 at once, an invalid URL web::uri_exception and a base URL
    /// that is not "http" or "https" std::invalid_argument; transport failures, cancellation
    /// included, come out of the task as web::http::http_exception. The task ends once the whole
    /// body has arrived, as the reply's body. A header block larger than maximumHeaderSize
    /// fails it with a ReplyTooLargeException carrying the reply's status (0 when even the
    /// status line was longer) and the text "The reply to <method> <path> has a header larger
    /// than the 64 KiB a reply's header may have"; a body larger than maximumReplySize
    /// (announced or sent) with the reply's status and "The reply to <method> <path> is larger
    /// than the 8 MiB a reply may have". Either way no more than the bound was taken in.
    pplx::task<web::http::http_response> callApi (const utility::string_t& path,
                                                  const utility::string_t& method,
                                                  const std::map<utility::string_t, utility::string_t>& queryParams,
                                                  const std::shared_ptr<model::IHttpBody> postBody,
                                                  const std::map<utility::string_t, utility::string_t>& headerParams,
                                                  const std::map<utility::string_t, utility::string_t>& formParams,
                                                  const std::map<utility::string_t, std::shared_ptr<model::HttpContent>>& fileParams,
                                                  const utility::string_t& contentType) const;

    /// Decimal text with a leading "-" for negative values and no digit grouping.
    static utility::string_t parameterToString (int64_t value);

private:
    ResponseHandlerType m_ResponseHandler;
    const std::shared_ptr<const ApiConfiguration> m_Configuration;
};

} // namespace org::openapitools::client::api
