/*
 * Declares the connection object an endpoint builds with make_client or make_server and then feeds
 * with datagrams through on_packet. Outgoing packets are assembled by flush into m_txbuf and leave
 * through send_packet, while arm_timer and on_timer follow ngtcp2's expiry. Stream data is kept
 * per stream id in m_send and m_recv, and callers waiting to open or accept streams are queued
 * until the connection can serve them. A client must call start after make_client, and the
 * handshake handler reports the outcome of the handshake.
 */
#pragma once
// One QUIC connection (client or server side) driven on its endpoint's strand: ngtcp2 state,
// the GnuTLS session, stream buffers with flow control, the expiry timer and the handlers of
// pending operations. Every member function runs on the strand.
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <sys/socket.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>

#include "asio_types.h"
#include "identity.h"
#include "p2p/connection.h"
#include "p2p/endpoint.h"

namespace p2p::detail {

class EndpointImpl;
struct UdpSocket;

using p2p::kCloseEndpointGone;
using p2p::kCloseNormal;
using p2p::kCloseRefused;

// Holds an address of any family in sockaddr_storage; size is the length actually in use and stays
// zero until filled, and get() gives the view that socket calls take.
struct SockAddr {
    sockaddr_storage storage{};
    socklen_t size = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

// Must be owned by a shared_ptr, because enable_shared_from_this only works for objects that
// already have one.
class QuicConnection : public TlsPeer, public std::enable_shared_from_this<QuicConnection> {
public:
    using HandshakeHandler = std::function<void(std::shared_ptr<QuicConnection>, std::optional<Error>)>;

    // Returns a failure Result instead of a connection when setup fails; expected_id becomes
    // m_expected_id, and protocol is the only one the client offers.
    static Result<std::shared_ptr<QuicConnection>> make_client(const std::shared_ptr<EndpointImpl>& endpoint,
                                                               std::shared_ptr<UdpSocket> socket, SockAddr remote,
                                                               std::string expected_id, std::string protocol);
    // The header of the peer's first packet carries the connection ids the server answers to;
    // protocols lists every protocol the server is willing to select.
    static Result<std::shared_ptr<QuicConnection>> make_server(const std::shared_ptr<EndpointImpl>& endpoint,
                                                               std::shared_ptr<UdpSocket> socket, SockAddr remote,
                                                               const ngtcp2_pkt_hd& header,
                                                               const std::vector<std::string>& protocols);
    ~QuicConnection() override;

    // Runs once, when the handshake completes or fails.
    void set_handshake_handler(HandshakeHandler handler) { m_handshake_handler = std::move(handler); }
    void start();  // client: sends the first flight
    void on_packet(const SockAddr& remote, const std::uint8_t* data, std::size_t size);
    // Ends the connection: fails everything pending with `error`; sends CONNECTION_CLOSE with
    // `close` when given.
    void terminate(Error error, const ngtcp2_connection_close_error* close);
    void close_with(Error error, std::uint64_t app_code);

    bool is_closed() const { return m_closed; }
    const std::string& remote_id() const { return m_remote_id; }
    const std::string& protocol() const { return m_protocol; }
    Strand& strand() { return m_strand; }

    // Operations behind the public handles (already on the strand).
    void open_uni(std::function<void(Result<SendStream>)> done);
    // The handler waits in m_accepts while m_incoming has no unaccepted peer stream to hand over.
    void accept_uni(std::function<void(Result<RecvStream>)> done);
    void write(std::int64_t stream_id, std::vector<SharedBytes> data, std::function<void(Status)> done);
    void finish(std::int64_t stream_id, std::function<void(Status)> done);
    // Completes with exactly count bytes or with an error; the read in progress lives in
    // RecvState::want, out and read_done.
    void read_exact(std::int64_t stream_id, std::size_t count, std::function<void(Result<Bytes>)> done);
    void on_closed(std::function<void(Error)> done);

    // TlsPeer
    ngtcp2_conn* quic_conn() override { return m_conn; }
    bool accept_peer_key(const std::string& endpoint_id) override;

private:
    // Offsets are absolute stream offsets. For example, chunks_base 100 with unacknowledged chunks
    // of 40 and 60 bytes covers the range 100 to 200, so queued_end is 200.
    struct SendState {
        std::deque<SharedBytes> chunks;  // written but not yet acknowledged
        std::uint64_t chunks_base = 0;   // stream offset of chunks.front()
        std::uint64_t queued_end = 0;
        std::uint64_t sent = 0;
        std::uint64_t acked = 0;
        // Each write's completion handler is paired with the stream offset it waits for.
        std::deque<std::pair<std::uint64_t, std::function<void(Status)>>> writes;
        bool fin_requested = false;
        bool fin_sent = false;
        std::function<void(Status)> finish_done;
    };
    // Bytes before head have already been consumed; failure records why the stream ended
    // abnormally.
    struct RecvState {
        Bytes buffer;  // received, not yet consumed
        std::size_t head = 0;
        bool fin = false;
        std::optional<Error> failure;
        // The number of bytes still missing for the pending read_exact; out collects the bytes
        // gathered so far.
        std::size_t want = 0;
        Bytes out;
        std::function<void(Result<Bytes>)> read_done;
    };

    QuicConnection(const std::shared_ptr<EndpointImpl>& endpoint, std::shared_ptr<UdpSocket> socket, SockAddr remote,
                   bool server);
    Status init_tls(const std::vector<std::string>& protocols);
    ngtcp2_path path();

    void flush();
    void schedule_flush();
    void arm_timer();
    void on_timer();
    void send_packet(const std::uint8_t* data, std::size_t size);
    void handshake_done(std::optional<Error> error);
    void feed_reads(std::int64_t id, RecvState& state);
    void consume(std::int64_t id, std::size_t amount);
    void finish_writes(SendState& state);
    // Fills at most max entries of vecs and reports the byte total through total.
    std::size_t gather(SendState& state, ngtcp2_vec* vecs, std::size_t max, std::size_t& total);
    void record_sent(SendState& state, std::size_t amount);
    void deliver_incoming();
    void apply_credits();
    void grant_open_uni();
    Error read_error(int rv);
    // Queues f on the strand instead of running it inline, so it runs after the current handler
    // returns.
    template <class F>
    void post(F&& f) { asio::post(m_strand, std::forward<F>(f)); }

    // ngtcp2 callbacks
    static int on_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t offset,
                                   const std::uint8_t* data, std::size_t size, void* user, void*);
    static int on_acked(ngtcp2_conn*, std::int64_t id, std::uint64_t offset, std::uint64_t size, void* user, void*);
    static int on_stream_open(ngtcp2_conn*, std::int64_t id, void* user);
    static int on_stream_close(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t code, void* user,
                               void*);
    static int on_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t code, void* user, void*);
    static int on_handshake_completed(ngtcp2_conn*, void* user);
    static int on_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t size, void* user);
    static int on_remove_connection_id(ngtcp2_conn*, const ngtcp2_cid* cid, void* user);
    static ngtcp2_callbacks callbacks(bool server);
    ngtcp2_settings settings(const EndpointConfig& config);
    std::size_t max_packet_size() const;
    ngtcp2_transport_params transport_params(const EndpointConfig& config);

    // Weak, so a connection does not keep its endpoint alive.
    std::weak_ptr<EndpointImpl> m_endpoint;
    std::shared_ptr<Identity> m_identity;
    Strand m_strand;
    std::shared_ptr<UdpSocket> m_socket;
    SockAddr m_local;
    SockAddr m_remote;
    asio::ip::udp::endpoint m_remote_endpoint;
    bool m_server;
    ngtcp2_conn* m_conn = nullptr;
    gnutls_session_t m_tls = nullptr;
    // Lets the ngtcp2 crypto helpers find this connection's ngtcp2_conn from inside the TLS
    // session.
    ngtcp2_crypto_conn_ref m_conn_ref{};
    asio::steady_timer m_timer;
    bool m_timer_armed = false;
    // Deadline in ngtcp2's nanosecond timestamps, as last set on m_timer.
    ngtcp2_tstamp m_timer_expiry = 0;
    bool m_flush_posted = false;

    std::string m_expected_id;  // client: the id from the ticket
    std::string m_remote_id;
    std::string m_protocol;
    bool m_established = false;
    bool m_closed = false;
    bool m_auth_failed = false;
    std::optional<Error> m_close_error;
    HandshakeHandler m_handshake_handler;

    std::map<std::int64_t, SendState> m_send;
    std::map<std::int64_t, RecvState> m_recv;
    std::deque<std::int64_t> m_incoming;  // peer streams not yet accepted
    // Stream ids are kept here after the peer's data has been read to its end.
    std::set<std::int64_t> m_ended;       // peer streams read to their end
    std::deque<std::function<void(Result<RecvStream>)>> m_accepts;
    std::deque<std::function<void(Result<SendStream>)>> m_opens;
    std::vector<std::function<void(Error)>> m_closed_handlers;
    std::uint64_t m_pending_conn_credit = 0;  // consumed bytes to return as MAX_DATA after a read
    // The per-stream counterpart of m_pending_conn_credit, keyed by stream id.
    std::map<std::int64_t, std::uint64_t> m_pending_stream_credit;
    std::vector<std::uint8_t> m_txbuf;
};

}  // namespace p2p::detail
