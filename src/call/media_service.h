#pragma once
// Call media between participants. The peer form carries frames over QUIC (lib/p2p) to every
// connected peer; the loopback form, used without a desktop session, keeps sent frames in one
// local queue. Every operation runs on the UI thread and none of them waits on the network.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "call/media_allow_list.h"
#include "call/media_frame.h"

namespace chat {

struct MediaServiceOptions {
    // Addresses to bind; empty: ORVO_P2P_BIND, else every interface.
    std::vector<std::string> bind_addrs;
};

class MediaService {
public:
    static constexpr std::string_view kProtocol = "orvo-chat-media/0";
    static constexpr std::string_view kLoopbackTicket = "sim://local";
    static constexpr std::size_t kQueueCapacity = 128;
    static constexpr std::size_t kDrainLimit = 64;

    // The loopback form when neither DBUS_SESSION_BUS_ADDRESS nor WAYLAND_DISPLAY is set,
    // else the peer form.
    static std::unique_ptr<MediaService> create();
    static std::unique_ptr<MediaService> create_loopback();
    // The peer form; the loopback form when the runtime or the endpoint cannot start.
    static std::unique_ptr<MediaService> create_peer(MediaServiceOptions options = {});
    ~MediaService();  // ends every task and connection before returning
    MediaService(const MediaService&) = delete;
    MediaService& operator=(const MediaService&) = delete;

    bool is_loopback() const;
    // The ticket text peers connect to; computed once at creation.
    const std::string& local_ticket() const;
    // Our endpoint id (empty in the loopback form).
    const std::string& endpoint_id() const;

    // Starts sending to the peer of `ticket`. False for our own ticket and for a ticket that
    // does not parse; true (and nothing new) when already connected.
    bool connect(const std::string& ticket);
    void enable_kind(MediaKind kind);
    void disable_kind(MediaKind kind);
    void subscribe(const std::string& user_id, MediaKind kind);
    // Encodes once and offers the bytes to every peer's queue; a full queue drops the frame for
    // that peer, a closed one removes the peer. False only for an invalid frame (or, in the
    // loopback form, a full queue).
    bool send(const MediaFrame& frame);
    // Up to 64 received frames, oldest first.
    std::vector<MediaFrame> drain();

    // Incoming media is accepted only from these endpoints, and only under the named sender.
    // The calls code sets it at every peer sync from the participants' tickets.
    void set_allowed_peers(std::vector<AllowedPeer> peers);
    // Accept every endpoint and sender (hand-run tools only).
    void allow_any_peer(bool any);

    const std::vector<MediaKind>& enabled_kinds() const { return m_enabled; }
    const std::vector<std::pair<std::string, MediaKind>>& subscriptions() const { return m_subscriptions; }
    std::size_t peer_count() const;
    bool has_peer(const std::string& ticket) const;
    // Frames waiting to be drained (never more than 128).
    std::size_t pending_frames() const;

private:
    struct Peer;
    MediaService() = default;

    std::vector<MediaKind> m_enabled;
    std::vector<std::pair<std::string, MediaKind>> m_subscriptions;
    std::unique_ptr<Peer> m_peer;              // the peer form's runtime, endpoint and queues
    std::vector<MediaFrame> m_loopback_queue;  // the loopback form's frames
    std::string m_ticket;
};

// The endpoint id named by a ticket (empty when it does not parse).
std::string media_ticket_endpoint_id(const std::string& ticket);

}  // namespace chat
