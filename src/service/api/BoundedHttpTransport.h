#pragma once

#include <cpprest/base_uri.h>
#include <cpprest/http_client.h>
#include <cpprest/http_msg.h>
#include <pplx/pplxcancellation_token.h>
#include <pplx/pplxtasks.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace org::openapitools::client::api
{

/// The HTTP/1.1 exchange beneath ApiClient: sends one request to the base URL's host and reads
/// its reply within bounds. The HTTP library's own client reads a reply's header block into a
/// buffer with no limit (a server whose headers never ended grew a host by gigabytes until the
/// time limit) and offers no setting for one, so the exchange is our own, on the library's
/// request and reply types: the whole header block, status line and the empty line that ends it
/// included, may take `Limits::header` bytes and the body `Limits::body`. A reply past either
/// fails at once with ReplyOverflow; its connection is closed and what it took is freed.
///
/// What the library's client did and this does too: the settings' time limit, here for the whole
/// exchange from the host's lookup to the reply's last byte; the server's certificate checked
/// (unless the settings switch that off) against the system's trusted authorities, and the URL's
/// host against the certificate, the host name sent for the server's choice of certificate
/// (SNI); a redirect is an answer like any other, never followed; the host's name looked up
/// by the system, as the library's client did (the facade looks it up first on threads of its
/// own, see NameLookup, and hands over only names that resolve); no proxy (the library's
/// client on this system read none from the settings or the environment). Each request has a
/// connection of its own, which ends with the reply.
///
/// Thread contract: a transport is made for one base URL and settings and is not changed
/// afterwards; send may be called on any thread, several at once, and returns at once. Every
/// exchange runs on one thread of the client's own, which the first request starts and which
/// lives as long as the process; the task's continuations run on the HTTP library's task threads.
/// Cancelling the token (on any thread) only asks the exchange to end and does not wait for it;
/// the task then fails soon after. What is left of an ended exchange (a name lookup the system
/// cannot interrupt) ends on its own and touches nothing of the caller's.
class BoundedHttpTransport
{
public:
    struct Limits
    {
        std::size_t header;
        std::uint64_t body;
    };

    /// A reply that passed one of the limits, with the status from its status line (0 when the
    /// status line itself was not read to its end).
    class ReplyOverflow final : public std::runtime_error
    {
    public:
        enum class Part
        {
            header,
            body
        };

        ReplyOverflow (Part part, int status);

        Part part() const noexcept { return m_Part; }
        int status() const noexcept { return m_Status; }

    private:
        Part m_Part;
        int m_Status;
    };

    /// Throws std::invalid_argument for a base URL that is not "http" or "https" or names no host.
    BoundedHttpTransport (const web::uri& baseUrl, const web::http::client::http_client_config& settings, Limits limits);

    /// Sends the request's method, its URI below the base URL, its headers and its body. The task
    /// gives the reply with its status, reason phrase, headers as the server sent them and its
    /// whole body, ready to be read. It fails with ReplyOverflow for a reply over a limit (a
    /// body whose announced length is over it included), and with web::http::http_exception for
    /// everything else: no address, no connection, a refused certificate, a reply that is no
    /// HTTP, the time limit, or the token's cancellation.
    pplx::task<web::http::http_response> send (const web::http::http_request& request, const pplx::cancellation_token& token) const;

private:
    const web::uri m_BaseUrl;
    const web::http::client::http_client_config m_Settings;
    const Limits m_Limits;
    const bool m_Secure;
    /// The host as looked up and checked against the certificate: an IPv6 address without brackets.
    const std::string m_Host;
    const std::string m_Port;
    const std::string m_HostHeader;
};

} // namespace org::openapitools::client::api
