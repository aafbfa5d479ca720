#include "service/api/BoundedHttpTransport.h"

#include <cpprest/containerstream.h>
#include <cpprest/uri_builder.h>
#include <pplx/pplx.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/vector_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <openssl/ssl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace org::openapitools::client::api
{

namespace
{

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

using Strand = net::strand<net::io_context::executor_type>;
using Plain = beast::tcp_stream;
using Secure = beast::ssl_stream<beast::tcp_stream>;
using Limits = BoundedHttpTransport::Limits;
using ReplyOverflow = BoundedHttpTransport::ReplyOverflow;

/// The event loop of every exchange in the process, on a thread of its own, made with the first
/// request. Not the HTTP library's pool: that pool's Asio is compiled into the library, ours into
/// this module, and the two keep their per-thread state apart, so our operations on its threads
/// found none (a crash inside the plug-in, where the module's symbols stay its own). Never
/// destroyed: an exchange that a closing instance left behind may still end on it. Stopped, and
/// its thread joined, when the process exits or the module is unloaded, before the HTTP
/// library's statics go: an exchange ending then would let go of its task, and with it of the
/// library's scheduler, while that is being destroyed; what is still under way is dropped.
net::io_context& eventLoop()
{
    struct Loop
    {
        // Asio's set-up of OpenSSL is shared by every TLS context and torn down with the last of
        // them. An exchange left on the loop may let go of its context while the process exits
        // and runs its static destructors, Asio's own reference among them; this context, never
        // freed, keeps that set-up for the life of the process, so the two never meet.
        ssl::context keepsOpenSslSetUp { ssl::context::tls_client };
        net::io_context context { 1 };
        std::thread thread;
    };
    static Loop* const loop = [] {
        static Loop* made = new Loop;
        made->thread = std::thread ([context = &made->context] {
            const auto busy = net::make_work_guard (*context);
            // Every step catches what it throws; should anything escape, the loop goes on.
            for (;;)
            {
                try
                {
                    context->run();
                    return;
                }
                catch (...)
                {
                }
            }
        });
        // The scheduler exists before the handler is registered, so the handler runs before the
        // scheduler is destroyed (exit handlers run in the reverse order of their making).
        pplx::get_ambient_scheduler();
        std::atexit (+[] {
            made->context.stop();
            if (made->thread.get_id() == std::this_thread::get_id())
                made->thread.detach();
            else if (made->thread.joinable())
                made->thread.join();
        });
        return made;
    }();
    return loop->context;
}

bool isSecure (const web::uri& baseUrl)
{
    if (baseUrl.scheme() == "https")
        return true;
    if (baseUrl.scheme() == "http")
        return false;
    throw std::invalid_argument ("The service's URL must begin with http or https");
}

std::string hostOf (const web::uri& baseUrl)
{
    auto host = baseUrl.host();
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr (1, host.size() - 2);
    if (host.empty())
        throw std::invalid_argument ("The service's URL names no host");
    return host;
}

int portOf (const web::uri& baseUrl)
{
    return baseUrl.port() > 0 ? baseUrl.port() : (isSecure (baseUrl) ? 443 : 80);
}

std::string hostHeaderOf (const web::uri& baseUrl)
{
    const int defaultPort = isSecure (baseUrl) ? 443 : 80;
    if (baseUrl.port() <= 0 || baseUrl.port() == defaultPort)
        return baseUrl.host();
    return baseUrl.host() + ":" + std::to_string (baseUrl.port());
}

bool isAddress (const std::string& host)
{
    boost::system::error_code notAnAddress;
    net::ip::make_address (host, notAnAddress);
    return ! notAnAddress;
}

/// A name or value that would end its line early, and so smuggle text into the request's head.
bool breaksTheLine (const std::string& text)
{
    return text.find_first_of (std::string ("\r\n\0", 3)) != std::string::npos;
}

std::string bodyOf (const web::http::http_request& request)
{
    const auto& body = request.body();
    if (! body.is_valid())
        return {};
    // An in-memory stream (ApiClient builds every body before sending): this does not wait.
    concurrency::streams::container_buffer<std::vector<uint8_t>> bytes;
    body.read_to_end (bytes).get();
    return std::string (bytes.collection().begin(), bytes.collection().end());
}

/// The request's head and body as they go on the wire: its headers (the framing ones are ours),
/// the base URL's host, and a connection that ends with the reply.
http::request<http::string_body> wireRequest (const web::http::http_request& request, const web::uri& baseUrl, const std::string& hostHeader)
{
    http::request<http::string_body> message;
    message.version (11);
    message.method_string (request.method());
    auto target = web::uri_builder (baseUrl).append (request.request_uri()).to_uri().resource().to_string();
    message.target (target.empty() ? std::string ("/") : target);
    for (const auto& [name, value] : request.headers())
    {
        if (breaksTheLine (name) || breaksTheLine (value))
            throw web::http::http_exception (std::make_error_code (std::errc::invalid_argument), "A request header holds a character that would end its line");
        const auto field = http::string_to_field (name);
        if (field == http::field::content_length || field == http::field::transfer_encoding || field == http::field::connection || field == http::field::host)
            continue;
        message.insert (name, value);
    }
    message.set (http::field::host, hostHeader);
    message.set (http::field::connection, "close");
    message.body() = bodyOf (request);
    // A Content-Length for every body, and for a POST or PUT without one; none for a bare GET.
    message.prepare_payload();
    return message;
}

std::error_code standardCode (const beast::error_code& code)
{
    if (code.category() == boost::system::system_category() || code.category() == boost::system::generic_category())
        return { code.value(), std::system_category() };
    return std::make_error_code (std::errc::io_error);
}

/// One request's exchange. Every step runs on the strand, so the members need no lock; each
/// pending operation holds the exchange, which goes with the last of them. Once finished, the
/// task is settled and the steps still under way find nothing more to do.
template <class Stream>
class Exchange final : public std::enable_shared_from_this<Exchange<Stream>>
{
public:
    static constexpr bool secure = std::is_same_v<Stream, Secure>;

    Exchange (const Strand& strandToUse,
              std::string hostToUse,
              std::string portToUse,
              http::request<http::string_body> requestToSend,
              std::chrono::milliseconds timeLimitToKeep,
              Limits limitsToKeep,
              const pplx::cancellation_token& cancellation,
              std::shared_ptr<ssl::context> tlsContext,
              bool verifyPeer)
        : strand (strandToUse),
          host (std::move (hostToUse)),
          port (std::move (portToUse)),
          tls (std::move (tlsContext)),
          resolver (strand),
          deadline (strand),
          request (std::move (requestToSend)),
          // The header may fill the buffer twice over before the parser finds it too long; a
          // body leaves it as it arrives.
          buffer (2 * limitsToKeep.header + 64 * 1024),
          timeLimit (timeLimitToKeep),
          limits (limitsToKeep),
          token (cancellation)
    {
        reply.header_limit (static_cast<std::uint32_t> (std::min<std::size_t> (limits.header, UINT32_MAX)));
        reply.body_limit (limits.body);
        // Stays 0 unless the status line is read.
        reply.get().result (0u);

        if constexpr (secure)
        {
            stream.emplace (strand, *tls);
            if (verifyPeer)
            {
                stream->set_verify_mode (ssl::verify_peer);
                stream->set_verify_callback (ssl::host_name_verification (host));
            }
            else
            {
                stream->set_verify_mode (ssl::verify_none);
            }
            // Server name indication takes host names only.
            if (! isAddress (host) && SSL_set_tlsext_host_name (stream->native_handle(), host.c_str()) != 1)
                throw web::http::http_exception ("The service's host name cannot be sent for TLS");
        }
        else
        {
            stream.emplace (strand);
        }
    }

    pplx::task<web::http::http_response> start()
    {
        auto settled = pplx::create_task (done);
        net::dispatch (strand, [self = this->shared_from_this()] { self->step ([&] { self->begin(); }); });
        return settled;
    }

private:
    template <class Step>
    void step (Step&& work) noexcept
    {
        try
        {
            work();
        }
        catch (...)
        {
            if (! finished)
                end (std::current_exception());
        }
    }

    void begin()
    {
        if (token.is_cancelable())
        {
            // Registered on the strand, so that the registration is in place before anything can
            // end the exchange. The callback runs on the cancelling thread (the message thread
            // when an instance closes) and only hands the news to the strand.
            registration = token.register_callback ([weak = this->weak_from_this(), s = strand] {
                net::post (s, [weak] {
                    if (auto self = weak.lock())
                        self->step ([&] { self->fail (std::errc::operation_canceled, "The request was cancelled"); });
                });
            });
            registered = true;
        }

        deadline.expires_after (timeLimit);
        deadline.async_wait ([self = this->shared_from_this()] (const beast::error_code& code) {
            if (! code)
                self->step ([&] { self->fail (std::errc::timed_out, "The request took longer than its time limit"); });
        });

        resolver.async_resolve (host, port, onSuccess ("No address for the service's host", &Exchange::resolved));
    }

    /// The completion handler of an operation whose every failure ends the exchange with
    /// `failure`: once the exchange has finished it does nothing, otherwise it goes on with
    /// `next` and what the operation gave.
    template <class... Results>
    auto onSuccess (const char* failure, void (Exchange::*next) (const Results&...))
    {
        return [self = this->shared_from_this(), failure, next] (const beast::error_code& code, const Results&... results) {
            self->step ([&] {
                if (self->finished)
                    return;
                if (code)
                    return self->fail (code, failure);
                ((*self).*next) (results...);
            });
        };
    }

    void resolved (const tcp::resolver::results_type& addresses)
    {
        beast::get_lowest_layer (*stream).async_connect (addresses, onSuccess ("No connection to the service", &Exchange::connected));
    }

    void connected (const tcp::endpoint&)
    {
        if constexpr (secure)
            stream->async_handshake (ssl::stream_base::client, onSuccess ("The TLS handshake with the service failed", &Exchange::send));
        else
            send();
    }

    void send()
    {
        http::async_write (*stream, request, onSuccess ("The request could not be sent", &Exchange::sent));
    }

    void sent (const std::size_t&)
    {
        http::async_read_header (*stream, buffer, reply, [self = this->shared_from_this()] (const beast::error_code& error, std::size_t headerBytes) {
            self->step ([&] { self->headerRead (error, headerBytes); });
        });
    }

    void headerRead (const beast::error_code& code, std::size_t headerBytes)
    {
        if (finished)
            return;
        if (code == http::error::header_limit || code == http::error::buffer_overflow)
            return overflow (ReplyOverflow::Part::header);
        if (code == http::error::body_limit) // the announced length
            return overflow (ReplyOverflow::Part::body);
        if (code)
            return fail (code, "The reply's header could not be read");
        // The parser's limit leaves out the status line; the bound is for the whole block.
        if (headerBytes > limits.header)
            return overflow (ReplyOverflow::Part::header);
        if (reply.is_done())
            return succeed();
        http::async_read (*stream, buffer, reply, [self = this->shared_from_this()] (const beast::error_code& error, std::size_t) {
            self->step ([&] { self->bodyRead (error); });
        });
    }

    void bodyRead (const beast::error_code& code)
    {
        if (finished)
            return;
        if (code == http::error::body_limit || code == http::error::buffer_overflow)
            return overflow (ReplyOverflow::Part::body);
        if (code)
            return fail (code, "The reply's body could not be read");
        succeed();
    }

    void succeed()
    {
        auto& message = reply.get();
        web::http::http_response response (static_cast<web::http::status_code> (message.result_int()));
        response.set_reason_phrase (std::string (message.reason()));
        auto body = std::move (message.body());
        const auto size = body.size();
        response.set_body (std::move (body));
        // The headers as the server sent them, not those that setting the body adds.
        response.headers().clear();
        for (const auto& field : message)
            response.headers().add (std::string (field.name_string()), std::string (field.value()));
        // A reply made here rather than by the library's client is complete only once told so;
        // until then reading its body would wait for ever.
        response._get_impl()->_complete (size);
        end ({});
        done.set (response);
    }

    void overflow (ReplyOverflow::Part part)
    {
        end (std::make_exception_ptr (ReplyOverflow (part, reply.get().result_int())));
    }

    void fail (const beast::error_code& code, const std::string& what)
    {
        end (std::make_exception_ptr (web::http::http_exception (standardCode (code), what + ": " + code.message())));
    }

    void fail (std::errc code, const std::string& what)
    {
        end (std::make_exception_ptr (web::http::http_exception (std::make_error_code (code), what)));
    }

    /// Settles the task (with the failure, or as set already) and stops what is under way: the
    /// operations still pending end at once with operation_aborted and release the exchange.
    void end (const std::exception_ptr& failure)
    {
        finished = true;
        if (registered)
            token.deregister_callback (registration);
        registered = false;
        deadline.cancel();
        resolver.cancel();
        beast::get_lowest_layer (*stream).close();
        if (failure)
            done.set_exception (failure);
    }

    const Strand strand;
    const std::string host;
    const std::string port;
    const std::shared_ptr<ssl::context> tls; // before the stream, which uses it
    tcp::resolver resolver;
    net::steady_timer deadline;
    std::optional<Stream> stream;
    http::request<http::string_body> request;
    beast::flat_buffer buffer;
    http::response_parser<http::vector_body<unsigned char>> reply;
    const std::chrono::milliseconds timeLimit;
    const Limits limits;
    const pplx::cancellation_token token;
    pplx::cancellation_token_registration registration;
    bool registered = false;
    bool finished = false;
    pplx::task_completion_event<web::http::http_response> done;
};

} // namespace

BoundedHttpTransport::ReplyOverflow::ReplyOverflow (Part part, int status)
    : std::runtime_error (part == Part::header ? "reply header over its bound" : "reply body over its bound"), m_Part (part), m_Status (status)
{
}

BoundedHttpTransport::BoundedHttpTransport (const web::uri& baseUrl, const web::http::client::http_client_config& settings, Limits limits)
    : m_BaseUrl (baseUrl),
      m_Settings (settings),
      m_Limits (limits),
      m_Secure (isSecure (baseUrl)),
      m_Host (hostOf (baseUrl)),
      m_Port (std::to_string (portOf (baseUrl))),
      m_HostHeader (hostHeaderOf (baseUrl))
{
    // The library makes its task scheduler on first use without a guard, so two threads sending
    // their first requests at once race on it. The loop's one-time set-up makes the scheduler, and
    // every thread that builds a transport passes through that set-up before its first task.
    eventLoop();
}

pplx::task<web::http::http_response> BoundedHttpTransport::send (const web::http::http_request& request, const pplx::cancellation_token& token) const
{
    try
    {
        auto message = wireRequest (request, m_BaseUrl, m_HostHeader);
        const auto timeLimit = m_Settings.timeout<std::chrono::milliseconds>();
        const auto strand = net::make_strand (eventLoop());

        if (! m_Secure)
            return std::make_shared<Exchange<Plain>> (strand, m_Host, m_Port, std::move (message), timeLimit, m_Limits, token, nullptr, false)->start();

        const bool verify = m_Settings.validate_certificates();
        auto context = std::make_shared<ssl::context> (ssl::context::tls_client);
        SSL_CTX_set_min_proto_version (context->native_handle(), TLS1_2_VERSION);
        if (verify)
            context->set_default_verify_paths();
        return std::make_shared<Exchange<Secure>> (strand, m_Host, m_Port, std::move (message), timeLimit, m_Limits, token, std::move (context), verify)->start();
    }
    catch (const web::http::http_exception&)
    {
        return pplx::task_from_exception<web::http::http_response> (std::current_exception());
    }
    catch (const std::exception& e)
    {
        return pplx::task_from_exception<web::http::http_response> (web::http::http_exception (e.what()));
    }
}

} // namespace org::openapitools::client::api
