#pragma once

#include "support/LoopbackHttpPort.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace test_support
{

/// A content service gone wrong: a port on 127.0.0.1 that answers every HTTP request with
/// status 200, a JSON content type and a body of `bodyBytes` filler bytes, sent as fast as the
/// client takes them. With `announceLength` the reply says how long it is; without, it is sent
/// chunked, so only what arrives can tell a client it is too large. A client that stops
/// reading and closes ends the reply early; the port counts what it managed to send.
/// Thread contract: any thread may read the counts; the object is made and dropped by one.
class EndlessReplyPort : public LoopbackHttpPort
{
public:
    explicit EndlessReplyPort (std::uint64_t bodyBytes, bool announceLength = true);
    ~EndlessReplyPort();
    EndlessReplyPort (const EndlessReplyPort&) = delete;
    EndlessReplyPort& operator= (const EndlessReplyPort&) = delete;

    /// Body bytes handed to the network so far, over all replies.
    std::uint64_t bodyBytesSent() const;

private:
    struct Connection;

    const std::uint64_t m_BodyBytes;
    const bool m_AnnounceLength;
    std::atomic<std::uint64_t> m_Sent { 0 };
};

} // namespace test_support
