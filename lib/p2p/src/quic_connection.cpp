/*
 * Runs one QUIC connection over ngtcp2 and GnuTLS on the endpoint's strand. make_client and
 * make_server create the ngtcp2 connection and its TLS session, then register their connection ids
 * with the endpoint. The endpoint feeds datagrams to on_packet, and flush turns queued stream
 * data, acks and control frames into UDP packets, with arm_timer and on_timer driving ngtcp2's
 * timeouts. Only unidirectional streams carry data: SendState keeps written chunks until the peer
 * acks them, and RecvState buffers arriving bytes for read_exact. Completion handlers are posted
 * rather than called inline. terminate is the one teardown path, and the public handles at the end
 * post every call onto the strand.
 */
#include "quic_connection.h"

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

#include "endpoint_impl.h"

namespace p2p::detail {

namespace {

// A flush that reaches this many packets stops and reschedules itself.
constexpr std::size_t kMaxPacketsPerFlush = 64;
// Peers on the same host: loopback carries 64 KiB datagrams, so large packets cut the per-packet
// cost; everything else stays within the usual path MTU.
constexpr std::size_t kLoopbackPacketSize = 16384;
// One buffer per STREAM frame: ngtcp2 0.12 can leak a frame chain that was built from more
// buffers than its pool threshold once the frame is split for retransmission (ngtcp2 issue
// 1244), so multi-buffer writes are joined into one chunk and handed over one at a time.
constexpr std::size_t kMaxGather = 1;

// Uses the steady clock in nanoseconds; arm_timer turns ngtcp2's expiry back into a steady_clock
// time point on the same scale.
ngtcp2_tstamp now_ns() {
    return static_cast<ngtcp2_tstamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void random_bytes(std::uint8_t* data, std::size_t size) { (void)gnutls_rnd(GNUTLS_RND_RANDOM, data, size); }

ngtcp2_cid random_cid(std::size_t size) {
    ngtcp2_cid cid{};
    cid.datalen = size;
    random_bytes(cid.data, size);
    return cid;
}

// ngtcp2's randomness hook, fed from the GnuTLS generator.
void rand_cb(std::uint8_t* dest, std::size_t size, const ngtcp2_rand_ctx*) { random_bytes(dest, size); }

// The constructor stores user_data as a TlsPeer pointer, so it is read back through TlsPeer;
// verify_peer relies on the same cast.
ngtcp2_conn* conn_of_ref(ngtcp2_crypto_conn_ref* ref) { return static_cast<TlsPeer*>(ref->user_data)->quic_conn(); }

// The user pointer handed to ngtcp2 at creation is the QuicConnection itself (conn.get()).
QuicConnection* self_of(void* user) { return static_cast<QuicConnection*>(user); }

// Bit 0x2 of a QUIC stream id marks it unidirectional: ids 2 and 3 are, ids 0 and 1 are not.
bool is_uni(std::int64_t id) { return (id & 0x2) != 0; }

Error closed_error() { return Error{Errc::closed, "connection closed"}; }

}  // namespace

QuicConnection::QuicConnection(const std::shared_ptr<EndpointImpl>& endpoint, std::shared_ptr<UdpSocket> socket,
                               SockAddr remote, bool server)
    : m_endpoint(endpoint),
      m_identity(endpoint->identity),
      m_strand(endpoint->strand),
      m_socket(std::move(socket)),
      m_local(m_socket->local_addr),
      m_remote(remote),
      m_server(server),
      m_timer(endpoint->strand) {
    // m_remote_endpoint must be filled before m_txbuf is sized, because max_packet_size reads its
    // address.
    m_remote_endpoint.resize(remote.size);
    std::memcpy(m_remote_endpoint.data(), remote.get(), remote.size);
    m_txbuf.resize(max_packet_size());
    m_conn_ref.get_conn = conn_of_ref;
    m_conn_ref.user_data = static_cast<TlsPeer*>(this);
}

QuicConnection::~QuicConnection() {
    if (m_conn) ngtcp2_conn_del(m_conn);
    if (m_tls) gnutls_deinit(m_tls);
}

// The path points into m_local and m_remote, so it is only valid while this object lives.
ngtcp2_path QuicConnection::path() {
    ngtcp2_path result{};
    result.local.addr = m_local.get();
    result.local.addrlen = m_local.size;
    result.remote.addr = m_remote.get();
    result.remote.addrlen = m_remote.size;
    return result;
}

// A server only processes a client's Initial, while a client creates its Initial and handles
// Retry. The rest is shared, with stream and id events routed to the static members below.
ngtcp2_callbacks QuicConnection::callbacks(bool server) {
    ngtcp2_callbacks cb{};
    if (server) cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    else {
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    cb.rand = rand_cb;
    cb.get_new_connection_id = on_new_connection_id;
    cb.remove_connection_id = on_remove_connection_id;
    cb.handshake_completed = on_handshake_completed;
    cb.recv_stream_data = on_recv_stream_data;
    cb.acked_stream_data_offset = on_acked;
    cb.stream_open = on_stream_open;
    cb.stream_close = on_stream_close;
    cb.stream_reset = on_stream_reset;
    return cb;
}

// A loopback peer gets 16 KiB packets; any other peer gets ngtcp2's path-MTU-discovery payload
// size.
std::size_t QuicConnection::max_packet_size() const {
    return m_remote_endpoint.address().is_loopback() ? kLoopbackPacketSize : NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE;
}

ngtcp2_settings QuicConnection::settings(const EndpointConfig& config) {
    ngtcp2_settings settings;
    ngtcp2_settings_default(&settings);
    // True only for loopback: shaping and PMTUD are turned off so the large size applies from the
    // first packet.
    if (max_packet_size() > NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE) {
        settings.max_tx_udp_payload_size = max_packet_size();
        settings.no_tx_udp_payload_size_shaping = 1;
        settings.no_pmtud = 1;
    }
    settings.initial_ts = now_ns();
    // The configured milliseconds become ngtcp2 nanoseconds, so 5000 ms gives 5,000,000,000.
    settings.handshake_timeout = static_cast<ngtcp2_duration>(config.handshake_timeout.count()) * NGTCP2_MILLISECONDS;
    settings.max_window = 24 * 1024 * 1024;
    settings.max_stream_window = 16 * 1024 * 1024;
    return settings;
}

ngtcp2_transport_params QuicConnection::transport_params(const EndpointConfig& config) {
    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    // The peer may open no bidirectional streams and four unidirectional ones at first, each with
    // a 2 MiB window inside a 4 MiB connection window.
    params.initial_max_streams_bidi = 0;
    params.initial_max_streams_uni = 4;
    params.initial_max_stream_data_uni = 2 * 1024 * 1024;
    params.initial_max_data = 4 * 1024 * 1024;
    params.max_idle_timeout = static_cast<ngtcp2_duration>(config.idle_timeout.count()) * NGTCP2_MILLISECONDS;
    params.disable_active_migration = 1;
    return params;
}

Result<std::shared_ptr<QuicConnection>> QuicConnection::make_client(const std::shared_ptr<EndpointImpl>& endpoint,
                                                                    std::shared_ptr<UdpSocket> socket, SockAddr remote,
                                                                    std::string expected_id, std::string protocol) {
    // expected_id is checked later in accept_peer_key, and protocol is the only ALPN the client
    // offers.
    std::shared_ptr<QuicConnection> conn(new QuicConnection(endpoint, std::move(socket), remote, false));
    conn->m_expected_id = std::move(expected_id);
    conn->m_protocol = protocol;
    ngtcp2_cid dcid = random_cid(kCidLength);
    ngtcp2_cid scid = random_cid(kCidLength);
    auto cb = callbacks(false);
    auto settings = conn->settings(endpoint->config);
    auto params = conn->transport_params(endpoint->config);
    auto path = conn->path();
    int rv = ngtcp2_conn_client_new(&conn->m_conn, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings, &params,
                                    nullptr, conn.get());
    if (rv != 0) return Error{Errc::protocol, std::string("QUIC client: ") + ngtcp2_strerror(rv)};
    auto tls = conn->init_tls({protocol});
    if (!tls) return *tls.error;
    // Only the client's own source id is registered; the random destination id is one the server
    // chooses and replaces.
    endpoint->register_cid(scid, conn);
    return conn;
}

Result<std::shared_ptr<QuicConnection>> QuicConnection::make_server(const std::shared_ptr<EndpointImpl>& endpoint,
                                                                    std::shared_ptr<UdpSocket> socket, SockAddr remote,
                                                                    const ngtcp2_pkt_hd& header,
                                                                    const std::vector<std::string>& protocols) {
    std::shared_ptr<QuicConnection> conn(new QuicConnection(endpoint, std::move(socket), remote, true));
    ngtcp2_cid scid = random_cid(kCidLength);
    auto cb = callbacks(true);
    auto settings = conn->settings(endpoint->config);
    auto params = conn->transport_params(endpoint->config);
    // The client's first destination id has to be echoed in the server's transport parameters.
    params.original_dcid = header.dcid;
    auto path = conn->path();
    int rv = ngtcp2_conn_server_new(&conn->m_conn, &header.scid, &scid, &path, header.version, &cb, &settings, &params,
                                    nullptr, conn.get());
    if (rv != 0) return Error{Errc::protocol, std::string("QUIC server: ") + ngtcp2_strerror(rv)};
    auto tls = conn->init_tls(protocols);
    if (!tls) return *tls.error;
    endpoint->register_cid(scid, conn);
    // Packets from the client keep using its original destination id until it learns the server's,
    // so that id must route here as well.
    endpoint->register_cid(header.dcid, conn);
    return conn;
}

Status QuicConnection::init_tls(const std::vector<std::string>& protocols) {
    // m_conn_ref is a member, so it lives exactly as long as the session that points to it.
    auto session = m_identity->make_session(m_server, protocols, &m_conn_ref);
    if (!session) return {session.error()};
    m_tls = session.value();
    ngtcp2_conn_set_tls_native_handle(m_conn, m_tls);
    return Status::success();
}

// On a client, this first flush sends the Initial packet.
void QuicConnection::start() { flush(); }

void QuicConnection::on_packet(const SockAddr& remote, const std::uint8_t* data, std::size_t size) {
    if (m_closed) return;
    // Callbacks run inside read_pkt may terminate the connection, and the endpoint's forget then
    // drops its reference; self keeps this object alive until return.
    auto self = shared_from_this();
    SockAddr from = remote;
    ngtcp2_path p = path();
    // The path records the address the datagram really came from, not only the one stored at
    // creation.
    p.remote.addr = from.get();
    p.remote.addrlen = from.size;
    ngtcp2_pkt_info info{};
    int rv = ngtcp2_conn_read_pkt(m_conn, &p, &info, data, size, now_ns());
    // A callback may already have terminated the connection during the read.
    if (m_closed) return;
    if (rv != 0) {
        // The peer sent CONNECTION_CLOSE, so nothing is sent back. Its application code
        // kCloseRefused maps to Errc::refused, the same code Connection::close sends.
        if (rv == NGTCP2_ERR_DRAINING) {
            ngtcp2_connection_close_error received{};
            ngtcp2_conn_get_connection_close_error(m_conn, &received);
            bool refused = received.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION &&
                           received.error_code == kCloseRefused;
            terminate(refused ? Error{Errc::refused, "refused by peer"} : Error{Errc::closed, "closed by peer"},
                      nullptr);
        } else if (rv == NGTCP2_ERR_DROP_CONN) {
            terminate(closed_error(), nullptr);
        } else if (rv == NGTCP2_ERR_CRYPTO) {
            ngtcp2_connection_close_error close{};
            ngtcp2_connection_close_error_set_transport_error_tls_alert(&close, ngtcp2_conn_get_tls_alert(m_conn),
                                                                        nullptr, 0);
            terminate(m_auth_failed ? Error{Errc::auth_failed, "peer key does not match the ticket id"}
                                    : Error{Errc::protocol, "TLS handshake failed"},
                      &close);
        } else {
            ngtcp2_connection_close_error close{};
            ngtcp2_connection_close_error_set_transport_error_liberr(&close, rv, nullptr, 0);
            terminate(Error{Errc::protocol, std::string("QUIC: ") + ngtcp2_strerror(rv)}, &close);
        }
        return;
    }
    // A read can bring new stream credit, so waiting open requests are retried before the batched
    // flush answers the peer.
    grant_open_uni();
    schedule_flush();
}

void QuicConnection::close_with(Error error, std::uint64_t app_code) {
    ngtcp2_connection_close_error close{};
    ngtcp2_connection_close_error_set_application_error(&close, app_code, nullptr, 0);
    terminate(std::move(error), &close);
}

// Idempotent through m_closed, which is set first so that nested calls from handlers return at
// once. A CONNECTION_CLOSE is written only when a close reason is given and the connection isn't
// already closing or draining.
void QuicConnection::terminate(Error error, const ngtcp2_connection_close_error* close) {
    if (m_closed) return;
    auto self = shared_from_this();
    m_closed = true;
    m_close_error = error;
    if (close && m_conn && !ngtcp2_conn_is_in_closing_period(m_conn) && !ngtcp2_conn_is_in_draining_period(m_conn)) {
        ngtcp2_path_storage ps;
        ngtcp2_path_storage_zero(&ps);
        ngtcp2_pkt_info info{};
        auto n = ngtcp2_conn_write_connection_close(m_conn, &ps.path, &info, m_txbuf.data(), m_txbuf.size(), close, now_ns());
        if (n > 0) send_packet(m_txbuf.data(), static_cast<std::size_t>(n));
    }
    m_timer.cancel();
    // A connection that never finished its handshake reports the error to the handshake handler.
    if (!m_established) handshake_done(error);
    m_handshake_handler = nullptr;
    // Pending writes and finishes fail with the close error; their send states are dropped at the
    // end.
    for (auto& [id, state] : m_send) {
        for (auto& [end, done] : state.writes) post([done = std::move(done), error] { done(Status{error}); });
        if (state.finish_done) post([done = std::move(state.finish_done), error] { done(Status{error}); });
    }
    // Bytes that already arrived stay readable: a peer may close right after its data was
    // acknowledged, before our reader got to it. Reads fail once the buffered bytes run out.
    std::vector<std::int64_t> ids;
    // Streams still waiting for data get the close error, but those that already saw FIN keep
    // ending normally.
    for (auto& [id, state] : m_recv) {
        if (!state.fin && !state.failure) state.failure = error;
        ids.push_back(id);
    }
    for (auto id : ids) {
        auto it = m_recv.find(id);
        // feed_reads may erase the stream, hence the second lookup.
        if (it != m_recv.end()) feed_reads(id, it->second);
        it = m_recv.find(id);
        // A fully drained stream with no reader waiting can never yield more, so its state goes.
        if (it != m_recv.end() && it->second.head == it->second.buffer.size() && !it->second.read_done)
            m_recv.erase(it);
    }
    // Incoming streams whose state was erased can't be read, so they are not handed to accept_uni;
    // the rest still are.
    std::erase_if(m_incoming, [this](std::int64_t id) { return m_recv.count(id) == 0; });
    deliver_incoming();
    for (auto& done : m_accepts) post([done = std::move(done), error] { done(error); });
    for (auto& done : m_opens) post([done = std::move(done), error] { done(error); });
    for (auto& done : m_closed_handlers) post([done = std::move(done), error] { done(error); });
    m_send.clear();
    m_accepts.clear();
    m_opens.clear();
    m_closed_handlers.clear();
    // self keeps this object alive while the endpoint drops its reference.
    if (auto endpoint = m_endpoint.lock()) endpoint->forget(self);
}

// Sends synchronously and ignores errors; QUIC's own loss recovery resends what a failed send
// dropped.
void QuicConnection::send_packet(const std::uint8_t* data, std::size_t size) {
    boost::system::error_code ec;
    m_socket->socket.send_to(asio::buffer(data, size), m_remote_endpoint, 0, ec);
}

// Flow-control credit from bytes the reader consumed is batched and handed to ngtcp2 once per
// flush, not per read.
void QuicConnection::apply_credits() {
    for (auto& [id, amount] : m_pending_stream_credit) ngtcp2_conn_extend_max_stream_offset(m_conn, id, amount);
    m_pending_stream_credit.clear();
    if (m_pending_conn_credit > 0) ngtcp2_conn_extend_max_offset(m_conn, m_pending_conn_credit);
    m_pending_conn_credit = 0;
}

// Walks the queued chunks from chunks_base and skips bytes already sent. With chunks_base 100,
// chunks of 50 and 30 and sent 120, the first vector starts 20 bytes into the first chunk with 30
// bytes; with max 1 the loop stops there, leaving total 30.
std::size_t QuicConnection::gather(SendState& state, ngtcp2_vec* vecs, std::size_t max, std::size_t& total) {
    std::size_t count = 0;
    std::uint64_t offset = state.chunks_base;
    total = 0;
    for (const auto& chunk : state.chunks) {
        std::uint64_t end = offset + chunk->size();
        if (end > state.sent) {
            std::size_t start = static_cast<std::size_t>(std::max(state.sent, offset) - offset);
            vecs[count].base = const_cast<std::uint8_t*>(chunk->data() + start);
            vecs[count].len = chunk->size() - start;
            total += vecs[count].len;
            if (++count == max) break;
        }
        offset = end;
    }
    return count;
}

void QuicConnection::record_sent(SendState& state, std::size_t amount) {
    state.sent += amount;
    finish_writes(state);
}

// A write completes once ngtcp2 has taken every byte up to its end offset, not when the peer acks
// it; writes are kept in end-offset order.
void QuicConnection::finish_writes(SendState& state) {
    while (!state.writes.empty() && state.writes.front().first <= state.sent) {
        post([done = std::move(state.writes.front().second)] { done(Status::success()); });
        state.writes.pop_front();
    }
}

// Each turn picks the first stream with unsent bytes or a pending FIN and not yet skipped, and
// offers one buffer of it. With no such stream, stream_id -1 lets ngtcp2 write only acks and
// control frames.
void QuicConnection::flush() {
    if (m_closed) return;
    apply_credits();
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info info{};
    ngtcp2_tstamp ts = now_ns();
    std::size_t packets = 0;
    std::set<std::int64_t> skipped;
    for (;;) {
        SendState* stream = nullptr;
        std::int64_t stream_id = -1;
        for (auto& [id, state] : m_send) {
            if (skipped.count(id)) continue;
            if (state.sent < state.queued_end || (state.fin_requested && !state.fin_sent)) {
                stream = &state;
                stream_id = id;
                break;
            }
        }
        ngtcp2_vec vecs[kMaxGather];
        std::size_t count = 0;
        std::size_t total = 0;
        std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_NONE;
        if (stream) {
            // MORE lets ngtcp2 ask for further stream data to fill the same packet, signalled by
            // NGTCP2_ERR_WRITE_MORE.
            flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
            count = gather(*stream, vecs, kMaxGather, total);
            // FIN rides along only if this buffer holds the last queued bytes; with nothing left
            // to send, total 0 gives a FIN-only frame.
            if (stream->fin_requested && stream->sent + total == stream->queued_end) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
        }
        ngtcp2_ssize accepted = -1;
        auto n = ngtcp2_conn_writev_stream(m_conn, &ps.path, &info, m_txbuf.data(), m_txbuf.size(), &accepted, flags,
                                           stream_id, vecs, count, ts);
        if (stream && accepted >= 0) {
            record_sent(*stream, static_cast<std::size_t>(accepted));
            // FIN counts as sent only when ngtcp2 took every byte it was attached to.
            if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && stream->sent == stream->queued_end) stream->fin_sent = true;
        }
        if (n < 0) {
            if (n == NGTCP2_ERR_WRITE_MORE) continue;
            if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
                n == NGTCP2_ERR_STREAM_NOT_FOUND) {
                // A stream shut for writing or gone can take no more data, so its writes fail and
                // it is marked fully sent so it is never picked again. A blocked stream is only
                // skipped for this flush.
                if (n != NGTCP2_ERR_STREAM_DATA_BLOCKED && stream) {
                    Error error{Errc::closed, "stream stopped by peer"};
                    for (auto& [end, done] : stream->writes) post([done = std::move(done), error] { done(Status{error}); });
                    stream->writes.clear();
                    stream->sent = stream->queued_end;
                    stream->fin_sent = true;
                }
                skipped.insert(stream_id);
                continue;
            }
            ngtcp2_connection_close_error close{};
            ngtcp2_connection_close_error_set_transport_error_liberr(&close, static_cast<int>(n), nullptr, 0);
            terminate(Error{Errc::protocol, std::string("QUIC: ") + ngtcp2_strerror(static_cast<int>(n))}, &close);
            return;
        }
        // Zero means ngtcp2 has nothing more to send right now.
        if (n == 0) break;
        send_packet(m_txbuf.data(), static_cast<std::size_t>(n));
        if (++packets >= kMaxPacketsPerFlush) {
            schedule_flush();  // let received packets in before writing more
            break;
        }
    }
    // ngtcp2 needs the send time for pacing before the next expiry is read.
    ngtcp2_conn_update_pkt_tx_time(m_conn, ts);
    arm_timer();
}

// Coalesces the writes and packets handled in one turn of the strand into full packets.
void QuicConnection::schedule_flush() {
    // At most one flush is queued at a time.
    if (m_flush_posted || m_closed) return;
    m_flush_posted = true;
    // A weak pointer stops a queued flush from keeping a closed connection alive.
    post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->m_flush_posted = false;
            self->flush();
        }
    });
}

void QuicConnection::arm_timer() {
    if (m_closed) return;
    ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(m_conn);
    // UINT64_MAX means ngtcp2 has nothing timed.
    if (expiry == UINT64_MAX) {
        if (m_timer_armed) m_timer.cancel();
        m_timer_armed = false;
        return;
    }
    // Re-arming for the same expiry would only cancel and restart the wait.
    if (m_timer_armed && expiry == m_timer_expiry) return;
    m_timer_armed = true;
    m_timer_expiry = expiry;
    // Setting a new expiry cancels any earlier wait, whose handler then sees operation_aborted and
    // returns.
    m_timer.expires_at(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(expiry)));
    m_timer.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
        if (ec == asio::error::operation_aborted) return;
        if (auto self = weak.lock()) self->on_timer();
    });
}

void QuicConnection::on_timer() {
    m_timer_armed = false;
    if (m_closed) return;
    int rv = ngtcp2_conn_handle_expiry(m_conn, now_ns());
    if (rv != 0) {
        // Idle and handshake timeouts close without writing a close packet.
        if (rv == NGTCP2_ERR_IDLE_CLOSE) terminate(Error{Errc::timeout, "idle time-out"}, nullptr);
        else if (rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) terminate(Error{Errc::timeout, "handshake timed out"}, nullptr);
        else {
            ngtcp2_connection_close_error close{};
            ngtcp2_connection_close_error_set_transport_error_liberr(&close, rv, nullptr, 0);
            terminate(Error{Errc::protocol, std::string("QUIC: ") + ngtcp2_strerror(rv)}, &close);
        }
        return;
    }
    // After expiry ngtcp2 may have retransmissions or probes ready.
    flush();
}

void QuicConnection::handshake_done(std::optional<Error> error) {
    if (!m_handshake_handler) return;
    // The handler runs once: it is moved out and cleared, so a second call does nothing.
    post([handler = std::move(m_handshake_handler), self = shared_from_this(), error] { handler(self, error); });
    m_handshake_handler = nullptr;
}

bool QuicConnection::accept_peer_key(const std::string& endpoint_id) {
    // Only a client checks the key against the expected id; a server takes any key the TLS layer
    // accepted and records it.
    if (!m_server && endpoint_id != m_expected_id) {
        m_auth_failed = true;
        return false;
    }
    m_remote_id = endpoint_id;
    return true;
}

// ---- streams ----

void QuicConnection::open_uni(std::function<void(Result<SendStream>)> done) {
    if (m_closed) return post([done = std::move(done), error = *m_close_error] { done(error); });
    m_opens.push_back(std::move(done));
    // Before the handshake the request only waits; on_packet retries it after every datagram.
    if (m_established) grant_open_uni();
    flush();
}

// Serves open requests in order until ngtcp2 refuses because the peer's stream limit is used up.
// m_send[id] creates the empty send state that write and finish look up.
void QuicConnection::grant_open_uni() {
    while (!m_opens.empty() && m_established && !m_closed) {
        std::int64_t id = -1;
        if (ngtcp2_conn_open_uni_stream(m_conn, &id, nullptr) != 0) return;  // wait for stream credit
        m_send[id];
        post([done = std::move(m_opens.front()), stream = SendStream(shared_from_this(), id)] { done(stream); });
        m_opens.pop_front();
    }
}

void QuicConnection::accept_uni(std::function<void(Result<RecvStream>)> done) {
    // After close, streams that arrived earlier are still handed out before the error.
    if (m_closed && m_incoming.empty()) return post([done = std::move(done), error = *m_close_error] { done(error); });
    m_accepts.push_back(std::move(done));
    deliver_incoming();
}

void QuicConnection::deliver_incoming() {
    while (!m_accepts.empty() && !m_incoming.empty()) {
        std::int64_t id = m_incoming.front();
        m_incoming.pop_front();
        post([done = std::move(m_accepts.front()), stream = RecvStream(shared_from_this(), id)] { done(stream); });
        m_accepts.pop_front();
    }
}

void QuicConnection::write(std::int64_t stream_id, std::vector<SharedBytes> data, std::function<void(Status)> done) {
    if (m_closed) return post([done = std::move(done), error = *m_close_error] { done(Status{error}); });
    auto it = m_send.find(stream_id);
    if (it == m_send.end() || it->second.fin_requested)
        return post([done = std::move(done)] { done(Status::failure(Errc::closed, "stream is finished")); });
    auto& state = it->second;
    std::uint64_t before = state.queued_end;
    // Several buffers are joined into one chunk because flush hands ngtcp2 one buffer per frame.
    if (data.size() > 1) {
        std::size_t total = 0;
        for (const auto& chunk : data) total += chunk ? chunk->size() : 0;
        auto joined = std::make_shared<Bytes>();
        joined->reserve(total);
        for (const auto& chunk : data)
            if (chunk) joined->insert(joined->end(), chunk->begin(), chunk->end());
        data.assign(1, std::move(joined));
    }
    for (auto& chunk : data) {
        if (!chunk || chunk->empty()) continue;
        // chunks_base tracks the offset of the first chunk still held; with none held it restarts
        // at queued_end.
        if (state.chunks.empty()) state.chunks_base = state.queued_end;
        state.queued_end += chunk->size();
        state.chunks.push_back(std::move(chunk));
    }
    // A write that adds no bytes, because all its chunks are null or empty, completes at once.
    if (state.queued_end == before) return post([done = std::move(done)] { done(Status::success()); });
    // With queued_end 100 and a 40-byte write, the entry is recorded at 140 and completes once
    // sent reaches 140.
    state.writes.emplace_back(state.queued_end, std::move(done));
    schedule_flush();
}

void QuicConnection::finish(std::int64_t stream_id, std::function<void(Status)> done) {
    if (m_closed) return post([done = std::move(done), error = *m_close_error] { done(Status{error}); });
    auto it = m_send.find(stream_id);
    if (it == m_send.end() || it->second.fin_requested)
        return post([done = std::move(done)] { done(Status::failure(Errc::closed, "stream is finished")); });
    // From now on write and finish fail with "stream is finished"; flush sends the FIN after any
    // queued bytes.
    it->second.fin_requested = true;
    it->second.finish_done = std::move(done);
    schedule_flush();
}

void QuicConnection::read_exact(std::int64_t stream_id, std::size_t count, std::function<void(Result<Bytes>)> done) {
    auto it = m_recv.find(stream_id);
    // A stream with no state is either ended or lost to the close, and the error says which.
    if (it == m_recv.end()) {
        Error error = m_closed ? *m_close_error : Error{Errc::end_of_stream, "stream has ended"};
        return post([done = std::move(done), error] { done(error); });
    }
    auto& state = it->second;
    // One read per stream at a time; a second is rejected rather than queued.
    if (state.read_done)
        return post([done = std::move(done)] { done(Error{Errc::invalid_argument, "a read is already pending"}); });
    state.want = count;
    state.out.clear();
    state.out.reserve(count);
    state.read_done = std::move(done);
    feed_reads(stream_id, state);
    // Reading frees flow-control credit, which the flush then reports to the peer.
    schedule_flush();
}

void QuicConnection::consume(std::int64_t id, std::size_t amount) {
    if (amount == 0) return;
    // Credit opens both the stream and the connection window and is applied by apply_credits at
    // the next flush.
    m_pending_stream_credit[id] += amount;
    m_pending_conn_credit += amount;
}

// Copies up to the bytes still wanted from the buffer's head, and completes the read once want
// bytes are gathered. A count of 0 completes immediately with no bytes.
void QuicConnection::feed_reads(std::int64_t id, RecvState& state) {
    if (!state.read_done) return;
    std::size_t available = state.buffer.size() - state.head;
    std::size_t take = std::min(state.want - state.out.size(), available);
    state.out.insert(state.out.end(), state.buffer.begin() + static_cast<std::ptrdiff_t>(state.head),
                     state.buffer.begin() + static_cast<std::ptrdiff_t>(state.head + take));
    state.head += take;
    consume(id, take);
    if (state.head == state.buffer.size()) {
        state.buffer.clear();
        state.head = 0;
    } else if (state.head >= 65536 && state.head * 2 >= state.buffer.size()) {
        // Consumed bytes must not pile up in front of a buffer that never quite empties.
        state.buffer.erase(state.buffer.begin(), state.buffer.begin() + static_cast<std::ptrdiff_t>(state.head));
        state.head = 0;
    }
    if (state.out.size() == state.want) {
        post([done = std::move(state.read_done), bytes = std::move(state.out)]() mutable { done(std::move(bytes)); });
        state.read_done = nullptr;
        state.out = {};
        return;
    }
    // Bytes gathered so far are discarded with the error. The state is erased and the id kept in
    // m_ended so later data isn't taken for a new stream.
    if (state.fin || state.failure) {
        Error error = state.failure ? *state.failure
                                    : Error{Errc::end_of_stream, "stream ended after " + std::to_string(state.out.size()) +
                                                                     " of " + std::to_string(state.want) + " bytes"};
        post([done = std::move(state.read_done), error] { done(error); });
        state.read_done = nullptr;
        state.out = {};
        m_recv.erase(id);
        m_ended.insert(id);
    }
}

void QuicConnection::on_closed(std::function<void(Error)> done) {
    if (m_closed) return post([done = std::move(done), error = *m_close_error] { done(error); });
    m_closed_handlers.push_back(std::move(done));
}

// ---- ngtcp2 callbacks ----

int QuicConnection::on_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t,
                                        const std::uint8_t* data, std::size_t size, void* user, void*) {
    auto* self = self_of(user);
    auto it = self->m_recv.find(id);
    if (it == self->m_recv.end() && is_uni(id) && !self->m_ended.count(id)) {
        on_stream_open(nullptr, id, user);  // opened implicitly by a later stream of the peer
        it = self->m_recv.find(id);
    }
    if (it == self->m_recv.end()) {
        // A stream whose reader has gone: keep flow control moving.
        self->consume(id, size);
        return 0;
    }
    auto& state = it->second;
    state.buffer.insert(state.buffer.end(), data, data + size);
    if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) state.fin = true;
    self->feed_reads(id, state);
    return 0;
}

// Advances the acked offset and drops chunks the peer now holds in full. With chunks_base 0,
// chunks of 50 and 30 and acked 60, the first chunk goes and chunks_base becomes 50.
int QuicConnection::on_acked(ngtcp2_conn*, std::int64_t id, std::uint64_t offset, std::uint64_t size, void* user,
                             void*) {
    auto* self = self_of(user);
    auto it = self->m_send.find(id);
    if (it == self->m_send.end()) return 0;
    auto& state = it->second;
    state.acked = std::max(state.acked, offset + size);
    while (!state.chunks.empty() && state.chunks_base + state.chunks.front()->size() <= state.acked) {
        state.chunks_base += state.chunks.front()->size();
        state.chunks.pop_front();
    }
    return 0;
}

// Only unidirectional streams are tracked; each new one queues for accept_uni.
int QuicConnection::on_stream_open(ngtcp2_conn*, std::int64_t id, void* user) {
    auto* self = self_of(user);
    if (!is_uni(id)) return 0;
    self->m_recv[id];
    self->m_incoming.push_back(id);
    self->deliver_incoming();
    return 0;
}

// On the send side, pending writes and the finish succeed on a clean close and fail if an
// application error code came with it. On the receive side the stream ends, with a reset error if
// it closed before FIN.
int QuicConnection::on_stream_close(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t code, void* user,
                                    void*) {
    auto* self = self_of(user);
    bool error_set = (flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET) != 0;
    if (auto it = self->m_send.find(id); it != self->m_send.end()) {
        auto& state = it->second;
        Status status = error_set ? Status::failure(Errc::closed, "stream reset (code " + std::to_string(code) + ")")
                                  : Status::success();
        for (auto& [end, done] : state.writes) self->post([done = std::move(done), status] { done(status); });
        if (state.finish_done) self->post([done = std::move(state.finish_done), status] { done(status); });
        self->m_send.erase(it);
    }
    if (auto it = self->m_recv.find(id); it != self->m_recv.end()) {
        auto& state = it->second;
        if (error_set && !state.fin) state.failure = Error{Errc::closed, "stream reset by peer"};
        state.fin = true;
        self->feed_reads(id, state);
    }
    return 0;
}

// A reset fails the pending read even when FIN had already arrived.
int QuicConnection::on_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t, void* user, void*) {
    auto* self = self_of(user);
    if (auto it = self->m_recv.find(id); it != self->m_recv.end()) {
        it->second.failure = Error{Errc::closed, "stream reset by peer"};
        self->feed_reads(id, it->second);
    }
    return 0;
}

int QuicConnection::on_handshake_completed(ngtcp2_conn*, void* user) {
    auto* self = self_of(user);
    // Returning failure aborts the connection; a successful handshake needs both the peer's key
    // from accept_peer_key and an agreed ALPN protocol.
    if (self->m_remote_id.empty()) return NGTCP2_ERR_CALLBACK_FAILURE;  // the peer presented no key
    if (auto proto = selected_protocol(self->m_tls)) self->m_protocol = *proto;
    else return NGTCP2_ERR_CALLBACK_FAILURE;
    self->m_established = true;
    self->handshake_done(std::nullopt);
    return 0;
}

// Each new id gets a random value and reset token and is registered, so packets sent to it reach
// this connection.
int QuicConnection::on_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t size,
                                         void* user) {
    auto* self = self_of(user);
    *cid = random_cid(size);
    random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
    if (auto endpoint = self->m_endpoint.lock()) endpoint->register_cid(*cid, self->shared_from_this());
    return 0;
}

int QuicConnection::on_remove_connection_id(ngtcp2_conn*, const ngtcp2_cid* cid, void* user) {
    auto* self = self_of(user);
    if (auto endpoint = self->m_endpoint.lock()) endpoint->unregister_cid(*cid);
    return 0;
}

}  // namespace p2p::detail

// ---- public handles ----

namespace p2p {

using detail::asio::post;

namespace {
Error invalid_handle() { return Error{Errc::closed, "invalid handle"}; }
}  // namespace

void SendStream::write(SharedBytes data, std::function<void(Status)> done) {
    write(std::vector<SharedBytes>{std::move(data)}, std::move(done));
}

void SendStream::write(std::vector<SharedBytes> data, std::function<void(Status)> done) {
    // An empty handle calls done inline, not on the strand.
    if (!m_conn) return done(Status{invalid_handle()});
    // The lambda holds the connection's shared_ptr, so the connection outlives the post.
    post(m_conn->strand(), [conn = m_conn, id = m_id, data = std::move(data), done = std::move(done)]() mutable {
        conn->write(id, std::move(data), std::move(done));
    });
}

void SendStream::finish(std::function<void(Status)> done) {
    if (!m_conn) return done(Status{invalid_handle()});
    post(m_conn->strand(), [conn = m_conn, id = m_id, done = std::move(done)]() mutable { conn->finish(id, std::move(done)); });
}

void RecvStream::read_exact(std::size_t count, std::function<void(Result<Bytes>)> done) {
    if (!m_conn) return done(invalid_handle());
    post(m_conn->strand(), [conn = m_conn, id = m_id, count, done = std::move(done)]() mutable {
        conn->read_exact(id, count, std::move(done));
    });
}

const std::string& Connection::remote_id() const {
    static const std::string kNone;
    // An empty handle yields a shared empty string.
    return m_conn ? m_conn->remote_id() : kNone;
}

const std::string& Connection::protocol() const {
    static const std::string kNone;
    return m_conn ? m_conn->protocol() : kNone;
}

void Connection::open_uni(std::function<void(Result<SendStream>)> done) {
    if (!m_conn) return done(invalid_handle());
    post(m_conn->strand(), [conn = m_conn, done = std::move(done)]() mutable { conn->open_uni(std::move(done)); });
}

void Connection::accept_uni(std::function<void(Result<RecvStream>)> done) {
    if (!m_conn) return done(invalid_handle());
    post(m_conn->strand(), [conn = m_conn, done = std::move(done)]() mutable { conn->accept_uni(std::move(done)); });
}

void Connection::close(std::uint64_t app_error_code, std::string reason) {
    // Closing an empty handle does nothing.
    if (!m_conn) return;
    post(m_conn->strand(), [conn = m_conn, app_error_code, reason = std::move(reason)] {
        // kCloseRefused reports as refused locally too, so both ends see the same kind of error.
        conn->close_with(Error{app_error_code == detail::kCloseRefused ? Errc::refused : Errc::closed,
                               reason.empty() ? "closed locally" : reason},
                         app_error_code);
    });
}

void Connection::on_closed(std::function<void(Error)> done) {
    if (!m_conn) return done(invalid_handle());
    post(m_conn->strand(), [conn = m_conn, done = std::move(done)]() mutable { conn->on_closed(std::move(done)); });
}

}  // namespace p2p
