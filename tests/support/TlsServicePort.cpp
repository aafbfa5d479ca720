/*
 * Makes a key and certificates with OpenSSL at construction, writes the authority's certificate to
 * a PEM file, and loads the server's certificate and key into the TLS context. It then starts
 * accepting on the loopback. Each accepted socket becomes a Connection that owns itself: it
 * completes the handshake, reads the request head, writes one fixed reply and closes TLS. The
 * request count is atomic, and the host names noted by the SNI callback are guarded by `m_Lock`,
 * because both are updated from the acceptor's handlers.
 */
#include "support/TlsServicePort.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace test_support
{

namespace
{
// Deleters for the unique_ptrs, so keys and certificates are freed on every path, including when
// `check` throws halfway.
struct KeyFree
{
    void operator() (EVP_PKEY* key) const { EVP_PKEY_free (key); }
};
struct CertificateFree
{
    void operator() (X509* certificate) const { X509_free (certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

void check (bool ok, const char* what)
{
    if (! ok)
        throw std::runtime_error (std::string ("test certificate: ") + what);
}

Key newKey()
{
    Key key (EVP_EC_gen ("P-256"));
    check (key != nullptr, "no key");
    return key;
}

// The context is given both issuer and subject so that "hash" can derive the subject key
// identifier and "keyid:always" can take the issuer's. X509_add_ext adds a copy, which is why the
// extension is freed afterwards.
void addExtension (X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx (&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid (nullptr, &context, nid, value);
    check (extension != nullptr, "bad extension");
    X509_add_ext (certificate, extension, -1);
    X509_EXTENSION_free (extension);
}

/// A certificate for the name with the key, valid for a day from an hour ago; an authority's when
/// no issuer is given, else one for a server, signed by the issuer (itself when the issuer's
/// certificate is null and `issuerKey` is its own key).
Certificate newCertificate (const std::string& name, EVP_PKEY* key, bool authority, X509* issuer, EVP_PKEY* issuerKey, long serial)
{
    Certificate certificate (X509_new());
    check (certificate != nullptr, "no certificate");
    // Versions count from zero, so 2 makes an X.509 v3 certificate, which extensions require.
    X509_set_version (certificate.get(), 2);
    ASN1_INTEGER_set (X509_get_serialNumber (certificate.get()), serial);
    // Backdated one hour so that a client whose clock is slightly behind still accepts the
    // certificate.
    X509_gmtime_adj (X509_getm_notBefore (certificate.get()), -3600);
    X509_gmtime_adj (X509_getm_notAfter (certificate.get()), 24 * 3600);
    X509_set_pubkey (certificate.get(), key);
    X509_NAME_add_entry_by_txt (X509_get_subject_name (certificate.get()), "CN", MBSTRING_ASC,
                                reinterpret_cast<const unsigned char*> (name.c_str()), -1, -1, 0);
    // With no issuer, the certificate names itself as issuer and serves as its own issuer for the
    // extensions.
    X509* const signer = issuer != nullptr ? issuer : certificate.get();
    X509_set_issuer_name (certificate.get(), X509_get_subject_name (signer));

    addExtension (certificate.get(), signer, NID_subject_key_identifier, "hash");
    if (authority)
    {
        addExtension (certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension (certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    else
    {
        addExtension (certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension (certificate.get(), signer, NID_ext_key_usage, "serverAuth");
        // The name is also put in the subject alternative name for host name checks, e.g.
        // "localhost" gives "DNS:localhost".
        addExtension (certificate.get(), signer, NID_subject_alt_name, ("DNS:" + name).c_str());
        if (issuer != nullptr)
            addExtension (certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // `issuerKey` is the authority's key when the authority signs, and the server's own key
    // otherwise.
    check (X509_sign (certificate.get(), issuerKey, EVP_sha256()) > 0, "not signed");
    return certificate;
}

void writePem (X509* certificate, const std::filesystem::path& file)
{
    std::unique_ptr<BIO, decltype (&BIO_free)> memory (BIO_new (BIO_s_mem()), &BIO_free);
    check (memory != nullptr && PEM_write_bio_X509 (memory.get(), certificate) == 1, "no PEM");
    char* data = nullptr;
    const long length = BIO_get_mem_data (memory.get(), &data);
    std::ofstream (file, std::ios::binary).write (data, length);
}

// The body "[]" is exactly the 2 bytes that Content-Length announces. Connection: close tells the
// client that nothing follows.
const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]";
} // namespace

/// One client: the handshake, its request's head, the reply, then the TLS close.
struct TlsServicePort::Connection : std::enable_shared_from_this<TlsServicePort::Connection>
{
    Connection (TlsServicePort& owner, boost::asio::ip::tcp::socket socket) : port (owner), stream (std::move (socket), owner.m_Tls) {}

    // Each handler captures `self`. Once the shared_ptr made at the accept is gone, this chain is
    // the only owner, and the Connection ends when its last handler returns.
    void start()
    {
        auto self = shared_from_this();
        stream.async_handshake (boost::asio::ssl::stream_base::server, [self] (const boost::system::error_code& error) {
            // The SNI callback has already run by this point, so a refused certificate still
            // leaves its host name noted.
            if (error)
                return; // the client refused the certificate
            // Only the head up to the blank line is read; any request body is left unread.
            boost::asio::async_read_until (self->stream, self->request, "\r\n\r\n", [self] (const boost::system::error_code& readError, std::size_t) {
                if (readError)
                    return;
                // Counted before the reply is written, so a request whose reply fails to send
                // still counts.
                ++self->port.m_Requests;
                boost::asio::async_write (self->stream, boost::asio::buffer (reply), [self] (const boost::system::error_code& writeError, std::size_t) {
                    if (! writeError)
                        self->stream.async_shutdown ([self] (const boost::system::error_code&) {});
                });
            });
        });
    }

    TlsServicePort& port;
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream;
    boost::asio::streambuf request;
};

TlsServicePort::TlsServicePort (const std::string& certifiedName, Signer signer)
    : m_Tls (boost::asio::ssl::context::tls_server)
{
    const auto authorityKey = newKey();
    // The authority is made for both signers, so `authorityFile` exists even when the server
    // certificate is self-signed.
    const auto authority = newCertificate ("Aurelith test authority", authorityKey.get(), true, nullptr, authorityKey.get(), 1);
    const auto serverKey = newKey();
    const auto server = signer == Signer::testAuthority
        ? newCertificate (certifiedName, serverKey.get(), false, authority.get(), authorityKey.get(), 2)
        : newCertificate (certifiedName, serverKey.get(), false, nullptr, serverKey.get(), 3);

    // The pid and the port keep the file names apart between processes run side by side and
    // between ports in one process.
    m_AuthorityFile = std::filesystem::temp_directory_path()
        / ("aurelith-test-authority-" + std::to_string (::getpid()) + "-" + std::to_string (port()) + ".pem");
    writePem (authority.get(), m_AuthorityFile);

    check (SSL_CTX_use_certificate (m_Tls.native_handle(), server.get()) == 1, "certificate not taken");
    check (SSL_CTX_use_PrivateKey (m_Tls.native_handle(), serverKey.get()) == 1, "key not taken");
    // Noted as the client's greeting arrives, so also for a client that refuses the certificate.
    SSL_CTX_set_tlsext_servername_arg (m_Tls.native_handle(), this);
    // The unary plus turns the captureless lambda into the plain function pointer OpenSSL expects.
    // It always returns OK so that a noted name never fails the handshake. A client that sends no
    // name is not noted.
    SSL_CTX_set_tlsext_servername_callback (m_Tls.native_handle(), +[] (SSL* connection, int*, void* owner) {
        if (const char* name = SSL_get_servername (connection, TLSEXT_NAMETYPE_host_name))
            static_cast<TlsServicePort*> (owner)->noteServerName (name);
        return SSL_TLSEXT_ERR_OK;
    });

    // Started last, so no connection can use the context before its certificate, key and callback
    // are in place.
    m_Acceptor.start ([this] (boost::asio::ip::tcp::socket socket) { std::make_shared<Connection> (*this, std::move (socket))->start(); });
}

TlsServicePort::~TlsServicePort()
{
    std::error_code ignored;
    std::filesystem::remove (m_AuthorityFile, ignored);
}

int TlsServicePort::port() const { return m_Acceptor.port(); }

std::string TlsServicePort::baseUrl (const std::string& host) const
{
    return "https://" + host + ":" + std::to_string (port()) + "/api/v3/aurelith";
}

// Returns a copy taken under the lock, since handshakes on other threads may be appending.
std::vector<std::string> TlsServicePort::serverNames() const
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    return m_ServerNames;
}

void TlsServicePort::noteServerName (const std::string& name)
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    m_ServerNames.push_back (name);
}

} // namespace test_support
