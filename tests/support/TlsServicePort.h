#pragma once

#include "support/LoopbackAcceptor.h"

#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace test_support
{

/// A content service over TLS on 127.0.0.1, for tests of how a client checks the server: it
/// answers every request with status 200 and the JSON body "[]", presenting a certificate made
/// when the port opens, for one host name. The certificate is signed either by a test authority
/// of the port's own, whose certificate lies in a file that a client can be made to trust (for
/// OpenSSL's default paths, the SSL_CERT_FILE environment variable), or by itself.
///
/// Notes the host names that clients sent for the server's choice of certificate (SNI), also
/// from clients that then refuse the certificate, and counts the requests it answered; a client
/// that refuses the certificate ends the handshake and sends none.
///
/// Thread contract: made and dropped by one thread; the other members may be called from any.
class TlsServicePort
{
public:
    enum class Signer
    {
        testAuthority,
        itself
    };

    TlsServicePort (const std::string& certifiedName, Signer signer);
    ~TlsServicePort();
    TlsServicePort (const TlsServicePort&) = delete;
    TlsServicePort& operator= (const TlsServicePort&) = delete;

    int port() const;
    /// "https://<host>:<port>/api/v3/aurelith"
    std::string baseUrl (const std::string& host) const;
    /// The test authority's certificate as PEM, removed with the port.
    const std::filesystem::path& authorityFile() const { return m_AuthorityFile; }

    int requests() const { return m_Requests.load(); }
    std::vector<std::string> serverNames() const;

private:
    struct Connection;
    void noteServerName (const std::string& name);

    boost::asio::ssl::context m_Tls;
    std::filesystem::path m_AuthorityFile;
    std::atomic<int> m_Requests { 0 };
    mutable std::mutex m_Lock;
    std::vector<std::string> m_ServerNames;
    LoopbackAcceptor m_Acceptor;
};

} // namespace test_support
