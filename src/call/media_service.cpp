/*
 * Builds and drives the media service in one of two forms, chosen by whether a Peer is present. In
 * the peer form the UI thread touches only queues: send pushes shared encoded bytes into one
 * OutboundQueue per connected ticket, and drain pops from the InboundQueue that accept handlers
 * fill. The allow list is shared with those handlers. In the loopback form, send and drain share
 * one local vector, and the connect and allow-list calls do nothing.
 */
#include "call/media_service.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "call/media_peer_tasks.h"
#include "p2p/endpoint.h"
#include "p2p/runtime.h"

namespace chat {

struct MediaService::Peer {
    std::unique_ptr<p2p::Runtime> runtime;
    std::shared_ptr<p2p::Endpoint> endpoint;
    std::shared_ptr<InboundQueue> inbound = std::make_shared<InboundQueue>(kQueueCapacity);
    std::shared_ptr<MediaAllowList> allow = std::make_shared<MediaAllowList>();
    std::map<std::string, std::shared_ptr<OutboundQueue>> peers;

    // The outbound queues are closed so their tasks can finish their streams, and the inbound
    // queue is abandoned so handlers' pushes report closed. Only then are the endpoint and runtime
    // released.
    ~Peer() {
        for (auto& [ticket, queue] : peers) queue->close();
        inbound->abandon();
        if (endpoint) endpoint->close();
        endpoint.reset();
        runtime.reset();  // stops the workers; unfinished tasks are dropped with the context
    }
};

namespace {
bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr;
}
}  // namespace

std::unique_ptr<MediaService> MediaService::create() {
    // Either variable being set, even to an empty value, selects the peer form.
    if (!env_set("DBUS_SESSION_BUS_ADDRESS") && !env_set("WAYLAND_DISPLAY")) return create_loopback();
    return create_peer();
}

std::unique_ptr<MediaService> MediaService::create_loopback() {
    std::unique_ptr<MediaService> service(new MediaService());
    service->m_ticket = std::string(kLoopbackTicket);
    return service;
}

std::unique_ptr<MediaService> MediaService::create_peer(MediaServiceOptions options) {
    auto peer = std::make_unique<Peer>();
    try {
        // Any exception from starting the runtime falls back to the loopback form instead of
        // failing creation.
        peer->runtime = std::make_unique<p2p::Runtime>(2);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chat: media runtime failed (%s); calls stay local\n", e.what());
        return create_loopback();
    }
    p2p::EndpointConfig config;
    config.bind_addrs = std::move(options.bind_addrs);
    auto endpoint = p2p::Endpoint::bind(*peer->runtime, config);
    if (!endpoint) {
        std::fprintf(stderr, "chat: media endpoint failed (%s); calls stay local\n", endpoint.error().message.c_str());
        return create_loopback();
    }
    peer->endpoint = endpoint.value();
    // The accept callback holds only weak pointers, so it keeps neither queue alive. Once the Peer
    // is gone, new connections are closed as endpoint-gone.
    peer->endpoint->accept(std::string(kProtocol), [inbound = std::weak_ptr<InboundQueue>(peer->inbound),
                                                   allow = std::weak_ptr<const MediaAllowList>(peer->allow)](
                                                      p2p::Connection connection) {
        auto queue = inbound.lock();
        auto allowed = allow.lock();
        if (!queue || !allowed) return connection.close(p2p::kCloseEndpointGone);
        start_media_accept_handler(std::move(connection), std::move(queue), std::move(allowed));
    });
    std::unique_ptr<MediaService> service(new MediaService());
    service->m_ticket = p2p::to_ticket(peer->endpoint->addr());
    service->m_peer = std::move(peer);
    return service;
}

MediaService::~MediaService() = default;

bool MediaService::is_loopback() const { return m_peer == nullptr; }

const std::string& MediaService::local_ticket() const { return m_ticket; }

const std::string& MediaService::endpoint_id() const {
    static const std::string kNone;
    return m_peer ? m_peer->endpoint->id() : kNone;
}

bool MediaService::connect(const std::string& ticket) {
    // The loopback form has nothing to connect to, so every ticket counts as connected.
    if (!m_peer) return true;
    if (ticket == m_ticket) return false;
    if (m_peer->peers.count(ticket)) return true;
    auto addr = p2p::parse_ticket(ticket);
    if (!addr) return false;
    // A different ticket text that parses to our own endpoint id is refused as well.
    if (addr.value().id == m_peer->endpoint->id()) return false;  // our own key under another spelling
    auto queue = std::make_shared<OutboundQueue>(kQueueCapacity);
    start_media_outbound_task(m_peer->endpoint, addr.value(), queue);
    // Peers are keyed by ticket text, which is what has_peer and the duplicate check above look
    // up.
    m_peer->peers.emplace(ticket, std::move(queue));
    return true;
}

void MediaService::enable_kind(MediaKind kind) {
    if (std::find(m_enabled.begin(), m_enabled.end(), kind) == m_enabled.end()) m_enabled.push_back(kind);
}

void MediaService::disable_kind(MediaKind kind) { std::erase(m_enabled, kind); }

void MediaService::subscribe(const std::string& user_id, MediaKind kind) {
    std::pair<std::string, MediaKind> entry{user_id, kind};
    if (std::find(m_subscriptions.begin(), m_subscriptions.end(), entry) == m_subscriptions.end())
        m_subscriptions.push_back(std::move(entry));
}

bool MediaService::send(const MediaFrame& frame) {
    if (!m_peer) {
        // The loopback form checks validity itself, because it stores frames without encoding
        // them.
        if (!is_valid_media_frame(frame) || m_loopback_queue.size() >= kQueueCapacity) return false;
        m_loopback_queue.push_back(frame);
        return true;
    }
    auto encoded = encode_media_frame(frame);
    if (!encoded) return false;
    auto shared = std::make_shared<const p2p::Bytes>(std::move(*encoded));
    for (auto it = m_peer->peers.begin(); it != m_peer->peers.end();) {
        // A full queue does not report closed, so the frame is simply lost for that peer. A closed
        // queue means its task ended; erasing it lets a later connect start a new task.
        if (it->second->try_push(shared) == orvo_base::PushResult::closed) it = m_peer->peers.erase(it);
        else ++it;
    }
    // Returns true even when no peers are connected.
    return true;
}

std::vector<MediaFrame> MediaService::drain() {
    std::vector<MediaFrame> frames;
    if (!m_peer) {
        // With 100 frames queued, this call returns the oldest 64 and the next call returns the
        // remaining 36.
        std::size_t count = std::min(kDrainLimit, m_loopback_queue.size());
        frames.assign(std::make_move_iterator(m_loopback_queue.begin()),
                      std::make_move_iterator(m_loopback_queue.begin() + static_cast<std::ptrdiff_t>(count)));
        m_loopback_queue.erase(m_loopback_queue.begin(), m_loopback_queue.begin() + static_cast<std::ptrdiff_t>(count));
        return frames;
    }
    while (frames.size() < kDrainLimit) {
        auto frame = m_peer->inbound->try_pop();
        if (!frame) break;
        frames.push_back(std::move(*frame));
    }
    return frames;
}

void MediaService::set_allowed_peers(std::vector<AllowedPeer> peers) {
    // The loopback form receives from no endpoint, so there is nothing to filter.
    if (m_peer) m_peer->allow->set(std::move(peers));
}

void MediaService::allow_any_peer(bool any) {
    if (m_peer) m_peer->allow->allow_any(any);
}

std::size_t MediaService::peer_count() const { return m_peer ? m_peer->peers.size() : 0; }

bool MediaService::has_peer(const std::string& ticket) const { return m_peer && m_peer->peers.count(ticket) > 0; }

std::size_t MediaService::pending_frames() const {
    return m_peer ? m_peer->inbound->size() : m_loopback_queue.size();
}

std::string media_ticket_endpoint_id(const std::string& ticket) {
    auto addr = p2p::parse_ticket(ticket);
    return addr ? addr.value().id : std::string();
}

}  // namespace chat
