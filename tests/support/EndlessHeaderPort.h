#pragma once

#include "support/LoopbackHttpPort.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace test_support
{

/// A content service gone wrong in its reply's head: a port on 127.0.0.1 that answers every
/// HTTP request with "HTTP/1.1 200 OK", a JSON content type and then header lines of filler.
/// Without a size the lines never end and go out as fast as the client takes them; with one,
/// the header block (status line and the empty line that ends it included) is exactly that many
/// bytes, and a body of "[]" follows.
///
/// For each connection the port notes when the header bytes it sent passed `mark` and when the
/// client went (a write failed), so that a test can tell how soon a client gave up after the
/// mark. A connection that sends no request (a reachability test) is closed when its client goes.
///
/// Thread contract: made and dropped by one thread; every other member may be called from any.
class EndlessHeaderPort : public LoopbackHttpPort
{
public:
    explicit EndlessHeaderPort (std::optional<std::size_t> headerBytes = std::nullopt, std::size_t mark = 64 * 1024);
    ~EndlessHeaderPort();
    EndlessHeaderPort (const EndlessHeaderPort&) = delete;
    EndlessHeaderPort& operator= (const EndlessHeaderPort&) = delete;

    /// Header bytes handed to the network so far, over all replies.
    std::uint64_t headerBytesSent() const;
    /// Clients that went while their reply's head was still being sent.
    int clientsGone() const;
    /// True once at least count clients went, false after the time-out.
    bool waitForClientsGone (int count, std::chrono::milliseconds timeout = std::chrono::seconds (10)) const;
    /// From the last such connection: the time from passing the mark to the client's going;
    /// no value when it went before the mark.
    std::optional<std::chrono::milliseconds> lastGoneAfterMark() const;

private:
    struct Connection;
    void noteGone (std::optional<std::chrono::milliseconds> afterMark);

    const std::optional<std::size_t> m_HeaderBytes;
    const std::size_t m_Mark;
    std::atomic<std::uint64_t> m_Sent { 0 };
    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Changed;
    int m_Gone = 0;
    std::optional<std::chrono::milliseconds> m_LastGoneAfterMark;
};

} // namespace test_support
