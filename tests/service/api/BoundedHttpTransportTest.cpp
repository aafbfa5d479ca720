// The client's own HTTP exchange: how it checks a server over TLS, against a local TLS port with
// certificates made for the test, and what it refuses to send. The bounds of a reply are tested
// through ApiClient (ApiClientTest), whose texts they carry.

#include "service/api/ApiConfiguration.h"
#include "service/api/BoundedHttpTransport.h"
#include "support/MisbehavingServicePort.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/StandInContentService.h"
#include "support/TlsServicePort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace api = org::openapitools::client::api;
using test_support::TlsServicePort;

namespace
{

bool hostsFileNamesLocalhost()
{
    std::ifstream hosts ("/etc/hosts");
    for (std::string line; std::getline (hosts, line);)
        if (std::regex_search (line, std::regex (R"(^\s*127\.0\.0\.1\s.*\blocalhost\b)")))
            return true;
    return false;
}

/// "ok <status> <body>" or "refused: <what>" for a GET of "/rooms" below the base URL.
std::string outcomeOf (const std::string& baseUrl, const web::http::http_headers& headers = {}, std::chrono::milliseconds timeLimit = std::chrono::seconds (30))
{
    api::ApiConfiguration configuration;
    configuration.setRequestTimeout (timeLimit);
    const api::BoundedHttpTransport transport (web::uri (baseUrl), configuration.getHttpConfig(), { 64 * 1024, 8 * 1024 * 1024 });
    web::http::http_request request (web::http::methods::GET);
    request.set_request_uri (web::uri ("/rooms"));
    for (const auto& [name, value] : headers)
        request.headers().add (name, value);
    try
    {
        const auto reply = transport.send (request, pplx::cancellation_token::none()).get();
        return "ok " + std::to_string (reply.status_code()) + " " + reply.extract_string (true).get();
    }
    catch (const web::http::http_exception& e)
    {
        return std::string ("refused: ") + e.what();
    }
}

} // namespace

TEST (BoundedHttpTransport, TlsServersAreCheckedAgainstTheTrustedAuthoritiesAndTheHostName)
{
    if (! hostsFileNamesLocalhost())
        GTEST_SKIP() << "the hosts file does not name localhost: its lookup would ask a name server";

    struct Case
    {
        const char* what;
        const char* certifiedName;
        TlsServicePort::Signer signer;
        bool authorityTrusted;
        bool accepted;
    };
    const Case cases[] {
        { "the trusted authority's certificate for the host", "localhost", TlsServicePort::Signer::testAuthority, true, true },
        { "the trusted authority's certificate for another host", "elsewhere.example.test", TlsServicePort::Signer::testAuthority, true, false },
        { "a self-signed certificate for the host", "localhost", TlsServicePort::Signer::itself, true, false },
        { "the certificate of an authority the system does not trust", "localhost", TlsServicePort::Signer::testAuthority, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const TlsServicePort service (c.certifiedName, c.signer);
        std::string outcome;
        if (c.authorityTrusted)
        {
            // OpenSSL's default paths: the system's authorities, and this file in place of their bundle.
            const testsupport::ScopedEnvironmentVariable trusted ("SSL_CERT_FILE", service.authorityFile().string());
            outcome = outcomeOf (service.baseUrl ("localhost"));
        }
        else
        {
            outcome = outcomeOf (service.baseUrl ("localhost"));
        }

        if (c.accepted)
        {
            EXPECT_EQ (outcome, "ok 200 []");
            EXPECT_EQ (service.requests(), 1);
        }
        else
        {
            EXPECT_EQ (outcome.rfind ("refused: The TLS handshake with the service failed", 0), 0u) << outcome;
            EXPECT_EQ (service.requests(), 0) << "a request went to a server that was not trusted";
        }
        // The name went out for the server's choice of certificate, whatever came of it.
        EXPECT_EQ (service.serverNames(), std::vector<std::string> { "localhost" });
    }
}

TEST (BoundedHttpTransport, AHeaderThatWouldEndItsLineIsNotSent)
{
    // An access token comes from the service's reply and goes back in every request's header.
    test_support::StandInContentService service;
    for (const auto& value : std::vector<std::string> { "Bearer T1\r\nX-Smuggled: 1", "Bearer T1\nX-Smuggled: 1", std::string ("Bearer T1\0X", 11) })
    {
        web::http::http_headers headers;
        headers.add ("Authorization", value);
        const auto outcome = outcomeOf (service.baseUrl(), headers);
        EXPECT_EQ (outcome.rfind ("refused: A request header holds a character that would end its line", 0), 0u) << outcome;
    }
    EXPECT_TRUE (service.requests().empty());

    web::http::http_headers plain;
    plain.add ("Authorization", "Bearer T1");
    EXPECT_EQ (outcomeOf (service.baseUrl(), plain).rfind ("ok 200 ", 0), 0u);
    ASSERT_EQ (service.requests().size(), 1u);
    EXPECT_EQ (service.requests().front().header ("Authorization"), std::optional<std::string> ("Bearer T1"));
}

TEST (BoundedHttpTransport, TheTimeLimitHoldsForTheWholeExchange)
{
    // A server that keeps sending, however slowly, is still cut off at the limit: the limit is
    // not one per read.
    using test_support::MisbehavingServicePort;
    for (const auto behaviour : { MisbehavingServicePort::Behaviour::silent, MisbehavingServicePort::Behaviour::trickle })
    {
        SCOPED_TRACE (behaviour == MisbehavingServicePort::Behaviour::silent ? "silent" : "a byte a second");
        const MisbehavingServicePort service (behaviour);
        const auto outcome = outcomeOf (service.baseUrl(), {}, std::chrono::milliseconds (2500));
        EXPECT_EQ (outcome, "refused: The request took longer than its time limit");
        EXPECT_EQ (service.requests(), 1);
    }
}
