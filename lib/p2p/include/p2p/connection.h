#pragma once
// An authenticated QUIC connection and its unidirectional streams. All handles are cheap to copy
// and safe to use from any thread; completion handlers run on the endpoint's strand (a runtime
// worker thread) and must not block.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "p2p/result.h"

namespace p2p {

using Bytes = std::vector<std::uint8_t>;

// Application error codes for Connection::close; the peer sees kCloseRefused as Errc::refused.
constexpr std::uint64_t kCloseNormal = 0;
constexpr std::uint64_t kCloseRefused = 1;
constexpr std::uint64_t kCloseEndpointGone = 2;
constexpr std::uint64_t kCloseProtocolError = 3;
using SharedBytes = std::shared_ptr<const Bytes>;

namespace detail {
class QuicConnection;
}

// The sending half of a unidirectional stream.
class SendStream {
public:
    SendStream() = default;
    SendStream(std::shared_ptr<detail::QuicConnection> conn, std::int64_t id) : m_conn(std::move(conn)), m_id(id) {}

    // Queues `data` behind earlier writes; `done` runs once all of it has been handed to QUIC
    // (flow control and congestion allowing). Issue the next write from `done` for back-pressure.
    void write(SharedBytes data, std::function<void(Status)> done);
    // Queues several buffers as one write (for example a length prefix and its record).
    void write(std::vector<SharedBytes> data, std::function<void(Status)> done);
    // Ends the stream; `done` runs when the peer has acknowledged every byte and the end.
    void finish(std::function<void(Status)> done);
    std::int64_t id() const { return m_id; }

private:
    std::shared_ptr<detail::QuicConnection> m_conn;
    std::int64_t m_id = -1;
};

// The receiving half of a unidirectional stream opened by the peer.
class RecvStream {
public:
    RecvStream() = default;
    RecvStream(std::shared_ptr<detail::QuicConnection> conn, std::int64_t id) : m_conn(std::move(conn)), m_id(id) {}

    // Delivers exactly `count` bytes. When the stream ends first the error is Errc::end_of_stream
    // (with no bytes consumed when it ended cleanly at a boundary). One read at a time.
    void read_exact(std::size_t count, std::function<void(Result<Bytes>)> done);
    std::int64_t id() const { return m_id; }

private:
    std::shared_ptr<detail::QuicConnection> m_conn;
    std::int64_t m_id = -1;
};

class Connection {
public:
    Connection() = default;
    explicit Connection(std::shared_ptr<detail::QuicConnection> conn) : m_conn(std::move(conn)) {}

    // The authenticated peer: its endpoint id (64 hex digits).
    const std::string& remote_id() const;
    const std::string& protocol() const;

    // Opens a unidirectional stream, waiting for the peer's stream credit if needed.
    void open_uni(std::function<void(Result<SendStream>)> done);
    // Yields the next unidirectional stream the peer opens.
    void accept_uni(std::function<void(Result<RecvStream>)> done);
    // Closes the connection with an application error code; pending operations fail with closed.
    void close(std::uint64_t app_error_code = 0, std::string reason = {});
    // Runs `done` once the connection has ended, for whatever reason (at once if it already has).
    void on_closed(std::function<void(Error)> done);
    bool valid() const { return m_conn != nullptr; }

private:
    std::shared_ptr<detail::QuicConnection> m_conn;
};

}  // namespace p2p
