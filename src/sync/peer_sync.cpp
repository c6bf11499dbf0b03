/*
 * Syncs one document with peers over a p2p endpoint. Handlers on the transport's side run a signed
 * hello/accept handshake on each connection and push up, message and down events into
 * SharedState's bounded queue. poll drains that queue on the owner's side: it applies incoming
 * sync messages to the document, writes outgoing ones, saves the peer book and redials. Handlers
 * read the document id, tickets, known ids and invite secrets from SharedState under its mutex,
 * and the owner refreshes them through share_book when the book changes. start must succeed before
 * any other call, and poll has to run for anything to be applied or dialled.
 */
#include "sync/peer_sync.h"

#include <nlohmann/json.hpp>
#include <p2p/endpoint_addr.h>
#include <p2p/runtime.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include <orvo_base/bounded_queue.h>
#include "sync/peer_book.h"
#include "sync/repo_message.h"
#include "sync/sync_link.h"

namespace chat::sync {

namespace {

using Clock = std::chrono::steady_clock;
using orvo_base::Result;
using orvo_base::Status;

// A frame is a 4-byte big-endian length, one kind byte, then the body; the length counts the kind
// byte.
enum FrameKind : uint8_t { kHello = 1, kAccept = 2, kSync = 3 };
// The frame limit until the handshake succeeds; after that the reader's limit is raised to
// kMaxEnvelopeBytes.
constexpr size_t kMaxHandshakeFrame = 16384;
// poll closes a link once more than this many of its writes are still pending.
constexpr int kMaxOutstandingWrites = 64;
constexpr size_t kEventCapacity = 256;

// Both sides sign, and invitees also MAC, these fields joined by "|". The role names the message,
// and dialer and listener are endpoint ids, so a signature made for one role, endpoint pair,
// document or identity does not verify for another.
Bytes transcript(std::string_view role, std::string_view dialer, std::string_view listener, std::string_view doc,
                 std::string_view identity) {
    std::string text = std::string(kPeerSyncProtocol) + "|" + std::string(role) + "|" + std::string(dialer) + "|" +
                       std::string(listener) + "|" + std::string(doc) + "|" + std::string(identity);
    return Bytes(text.begin(), text.end());
}

Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One connection's sending side; usable from any thread.
struct LinkIo : std::enable_shared_from_this<LinkIo> {
    // There is one LinkIo per connection, shared by the handshake handlers, the up event and the
    // owner's OwnerLink.
    p2p::Connection connection;
    p2p::SendStream send;
    // Counts writes not yet completed; poll compares it with kMaxOutstandingWrites.
    std::atomic<int> outstanding{0};
    std::atomic<bool> closed{false};

    void write_frame(FrameKind kind, const Bytes& body) {
        // E.g. a 10-byte body gives length 11 and head bytes 00 00 00 0B, followed by the kind.
        uint32_t length = static_cast<uint32_t>(body.size() + 1);
        auto head = std::make_shared<const Bytes>(Bytes{static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                                                        static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                                                        static_cast<uint8_t>(kind)});
        auto data = std::make_shared<const Bytes>(body);
        ++outstanding;
        // The completion callback lowers outstanding whatever the status, and it keeps this LinkIo
        // alive until the write finishes.
        send.write(std::vector<p2p::SharedBytes>{head, data}, [self = shared_from_this()](p2p::Status) { --self->outstanding; });
    }
    void close(uint64_t code, std::string reason) {
        // Set before closing so poll stops writing to the link before its down event arrives.
        closed = true;
        connection.close(code, std::move(reason));
    }
};

// One message from the handlers to the owner; which fields are filled depends on kind.
struct PeerEvent {
    enum class Kind { up, message, down };
    Kind kind = Kind::message;
    // 0 when a dial failed before any connection existed.
    uint64_t link = 0;
    std::string dial_key;  // the dial this link came from; empty for accepted links
    std::string peer_id;
    std::string peer_ticket;
    // True when an invite allowed the link: either an accepted peer that was not known, or a dial
    // made with an invite secret.
    bool learned_by_invite = false;
    // Set only on up events; the owner keeps it in OwnerLink.
    std::shared_ptr<LinkIo> io;
    Bytes bytes;
    std::string reason;
};

}  // namespace

// What the transport's handlers share with the owner.
struct SharedState {
    // Guards document_id, endpoint_id, own_ticket, known_ids and invite_secrets; the queue, wake
    // and the atomics are used without it.
    std::mutex mutex;
    std::string document_id;
    std::string endpoint_id;
    std::string own_ticket;
    SyncIdentity identity;
    std::vector<std::string> known_ids;
    std::vector<Key32> invite_secrets;
    orvo_base::BoundedQueue<PeerEvent> events{kEventCapacity};
    std::function<void()> wake;
    // Link numbers start at 1; 0 is used for dials that failed before connecting.
    std::atomic<uint64_t> next_link{1};
    // Counts refused hellos; refused_peers reads it.
    std::atomic<size_t> refused{0};

    bool is_known(const std::string& id) {
        std::lock_guard lock(mutex);
        return std::find(known_ids.begin(), known_ids.end(), id) != known_ids.end();
    }
    bool invite_proof_matches(std::span<const uint8_t> message, std::span<const uint8_t> proof) {
        std::lock_guard lock(mutex);
        bool match = false;
        // Every secret is tried without stopping at a match, and each comparison runs in constant
        // time, so the time taken does not depend on which secret matched.
        for (const Key32& secret : invite_secrets) match |= equal_in_constant_time(hmac_sha256(secret, message), proof);
        return match;
    }
    void push(PeerEvent event) {
        // wake is called on the pushing thread, and only when the event was stored.
        if (events.try_push(std::move(event)) == orvo_base::PushResult::pushed && wake) wake();
    }
};

namespace {

// Reads frames off `stream` until it ends; `on_frame` returns false to stop.
void read_frames(std::shared_ptr<SharedState> shared, p2p::RecvStream stream, std::shared_ptr<std::atomic<size_t>> max_frame,
                 std::function<bool(uint8_t, Bytes)> on_frame, std::function<void(std::string)> on_end) {
    // Reads the 4-byte head, then exactly that many bytes, and hands kind and body to on_frame. It
    // starts over while on_frame returns true. The limit is loaded for each frame, so a handler
    // can raise it mid-stream.
    stream.read_exact(4, [=](p2p::Result<Bytes> head) mutable {
        if (!head) return on_end(head.error().message);
        const Bytes& h = head.value();
        size_t length = (size_t{h[0]} << 24) | (size_t{h[1]} << 16) | (size_t{h[2]} << 8) | h[3];
        // Zero is refused because every frame holds at least its kind byte.
        if (length == 0 || length > max_frame->load()) return on_end("a frame of " + std::to_string(length) + " bytes");
        stream.read_exact(length, [=](p2p::Result<Bytes> body) mutable {
            if (!body) return on_end(body.error().message);
            Bytes bytes = std::move(body.value());
            uint8_t kind = bytes[0];
            bytes.erase(bytes.begin());
            if (on_frame(kind, std::move(bytes))) read_frames(shared, stream, max_frame, on_frame, on_end);
        });
    });
}

std::optional<nlohmann::json> parse_object(const Bytes& bytes) {
    auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

std::string text_field(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

void log(const std::string& text) { std::fprintf(stderr, "sync: peer: %s\n", text.c_str()); }

// Accepted connections: a proven hello gets our accept, anything else is refused.
void serve_connection(std::shared_ptr<SharedState> shared, p2p::Connection connection) {
    // Runs for each accepted connection. It reads the dialer's hello and checks the document, the
    // signature, and either a known id or an invite proof. It then answers with a signed accept on
    // a stream of its own.
    auto io = std::make_shared<LinkIo>();
    io->connection = connection;
    uint64_t link = shared->next_link++;
    // Set only after the accept is queued, so on_closed reports down only for links the owner was
    // told are up.
    auto up = std::make_shared<std::atomic<bool>>(false);
    connection.on_closed([shared, link, up](p2p::Error error) {
        if (up->load()) shared->push({PeerEvent::Kind::down, link, {}, {}, {}, false, nullptr, {}, error.message});
    });
    // Only one incoming unidirectional stream is read per connection.
    connection.accept_uni([shared, io, link, up, connection](p2p::Result<p2p::RecvStream> stream) mutable {
        if (!stream) return;
        auto max_frame = std::make_shared<std::atomic<size_t>>(kMaxHandshakeFrame);
        auto authenticated = std::make_shared<bool>(false);
        read_frames(
            shared, stream.value(), max_frame,
            [shared, io, link, up, max_frame, authenticated, connection](uint8_t kind, Bytes body) mutable {
                if (*authenticated) {
                    // After the handshake, frames other than sync are ignored and reading goes on.
                    if (kind != kSync) return true;
                    shared->push({PeerEvent::Kind::message, link, {}, {}, {}, false, nullptr, std::move(body), {}});
                    return true;
                }
                // Counts the refusal, logs the first 16 characters of the remote id, closes the
                // connection and returns false to stop reading.
                auto refuse = [&](const std::string& why) {
                    ++shared->refused;
                    log("refused " + connection.remote_id().substr(0, 16) + "…: " + why);
                    io->close(p2p::kCloseRefused, "not allowed");
                    return false;
                };
                // The first frame must be a hello whose body is a JSON object.
                auto hello = kind == kHello ? parse_object(body) : std::nullopt;
                if (!hello) return refuse("no hello");
                std::string doc = text_field(*hello, "doc");
                std::string id = text_field(*hello, "id");
                std::string ticket = text_field(*hello, "ticket");
                auto signature = from_hex(text_field(*hello, "sig"));
                std::string document_id, endpoint_id, own_ticket;
                {
                    std::lock_guard lock(shared->mutex);
                    document_id = shared->document_id;
                    endpoint_id = shared->endpoint_id;
                    own_ticket = shared->own_ticket;
                }
                if (doc != document_id) return refuse("another document");
                // The dialer signed with itself as dialer and this endpoint as listener, so the
                // remote id comes first here.
                Bytes signed_part = transcript("hello", connection.remote_id(), endpoint_id, doc, id);
                // The signature is checked against the id the hello claims.
                if (!signature || !verify_signature(id, signed_part, *signature)) return refuse("bad signature");
                // A known id needs only the signature. An unknown one must also bring an HMAC of
                // the invite transcript under one of this side's invite secrets.
                bool known = shared->is_known(id);
                if (!known) {
                    auto proof = from_hex(text_field(*hello, "proof"));
                    if (!proof || !shared->invite_proof_matches(transcript("invite", connection.remote_id(), endpoint_id, doc, id), *proof))
                        return refuse("not invited");
                }
                // An unusable ticket is cleared, and remember never overwrites a ticket with an
                // empty one.
                if (ticket.empty() || !p2p::parse_ticket(ticket)) ticket.clear();
                *authenticated = true;
                // Raised only now, so a peer that has not yet proven itself can send frames of at
                // most kMaxHandshakeFrame bytes.
                max_frame->store(kMaxEnvelopeBytes);
                // The accept goes on a stream this side opens. up is set and the up event pushed
                // only once that stream exists, with !known as learned_by_invite.
                connection.open_uni([shared, io, link, up, id, ticket, known, doc, own_ticket,
                                     remote = connection.remote_id(), endpoint_id](p2p::Result<p2p::SendStream> send) {
                    if (!send) return;
                    io->send = send.value();
                    nlohmann::json accept = {{"id", shared->identity.id()},
                                             {"ticket", own_ticket},
                                             {"sig", to_hex(shared->identity.sign(
                                                         transcript("accept", remote, endpoint_id, doc, shared->identity.id())))}};
                    io->write_frame(kAccept, to_bytes(accept.dump()));
                    up->store(true);
                    shared->push({PeerEvent::Kind::up, link, {}, id, ticket, !known, io, {}, {}});
                });
                return true;
            },
            [](std::string) {});
    });
}

}  // namespace

struct PeerSync::Impl {
    // Owner-side state of one live link, keyed by link number in links.
    struct OwnerLink {
        std::string peer_id;
        std::string dial_key;
        std::shared_ptr<LinkIo> io;
        SyncLink sync;
        bool in_sync = false;
    };
    // Redial state per dial key: next is the earliest retry, and backoff doubles per failure
    // within the configured bounds.
    struct Dial {
        std::string ticket;
        std::optional<Key32> invite_secret;
        bool in_progress = false;
        bool linked = false;
        Clock::time_point next{};
        std::chrono::milliseconds backoff{0};
    };

    orvo_ui::persist::Store* store = nullptr;
    PeerSyncOptions options;
    PeerBook book;
    std::shared_ptr<SharedState> shared = std::make_shared<SharedState>();
    std::shared_ptr<p2p::Endpoint> endpoint;
    std::map<uint64_t, OwnerLink> links;
    std::map<std::string, Dial> dials;  // by peer id, or "join" for the pending invite
    size_t failed_dials = 0;

    // Copies known ids and invite secrets into SharedState so handlers see the current book.
    void share_book() {
        std::lock_guard lock(shared->mutex);
        shared->known_ids.clear();
        for (const KnownPeer& peer : book.peers) shared->known_ids.push_back(peer.id);
        shared->invite_secrets = book.invite_secrets;
    }

    void save_book() {
        // A failed save is only logged; the in-memory book is still shared and dialled.
        if (auto st = save_peer_book(*store, book); !st) log("cannot save the known peers: " + st.error());
        share_book();
        refresh_dials();
    }

    void refresh_dials() {
        // Known peers with a ticket get a dial, or a new ticket on their existing dial, which
        // keeps its schedule. Peer dials are never removed here; only "join" follows book.joining.
        for (const KnownPeer& peer : book.peers) {
            if (peer.ticket.empty()) continue;
            Dial& dial = dials[peer.id];
            dial.ticket = peer.ticket;
        }
        if (book.joining) {
            Dial& dial = dials["join"];
            dial.ticket = book.joining->ticket;
            dial.invite_secret = book.joining->secret;
        } else {
            dials.erase("join");
        }
    }

    bool peer_linked(const std::string& peer_id) const {
        for (const auto& [id, link] : links)
            if (link.peer_id == peer_id) return true;
        return false;
    }

    void start_dial(const std::string& key, Dial& dial) {
        // An unparseable ticket parks the dial at time_point::max, so poll never retries it, and
        // the dial is not marked in progress.
        auto addr = p2p::parse_ticket(dial.ticket);
        if (!addr) {
            dial.next = Clock::time_point::max();
            return;
        }
        dial.in_progress = true;
        auto shared_state = shared;
        std::optional<Key32> secret = dial.invite_secret;
        // A known peer's dial must be answered by that id. A join dial accepts any id, since the
        // inviter is not known yet.
        std::string expected = key == "join" ? std::string{} : key;
        endpoint->connect(addr.value(), kPeerSyncProtocol, [shared_state, key, secret, expected](p2p::Result<p2p::Connection> result) {
            if (!result) {
                // Link 0 with the dial key lets poll back off this dial even though no link was
                // made.
                shared_state->push({PeerEvent::Kind::down, 0, key, {}, {}, false, nullptr, {}, result.error().message});
                return;
            }
            dial_handshake(shared_state, result.value(), key, secret, expected);
        });
    }

    static void dial_handshake(std::shared_ptr<SharedState> shared, p2p::Connection connection, std::string key,
                               std::optional<Key32> secret, std::string expected) {
        // The dialling side sends a signed hello, adding an invite proof when there is a secret,
        // then waits for the listener's accept on a stream the listener opens.
        auto io = std::make_shared<LinkIo>();
        io->connection = connection;
        uint64_t link = shared->next_link++;
        // Unlike accepted links, a dialled link reports down even when the handshake never
        // finished, so the dial is backed off either way.
        connection.on_closed([shared, link, key](p2p::Error error) {
            shared->push({PeerEvent::Kind::down, link, key, {}, {}, false, nullptr, {}, error.message});
        });
        connection.open_uni([shared, io, link, key, secret, expected, connection](p2p::Result<p2p::SendStream> send) mutable {
            if (!send) return io->close(p2p::kCloseNormal, "no stream");
            io->send = send.value();
            std::string doc, endpoint_id, own_ticket;
            {
                std::lock_guard lock(shared->mutex);
                doc = shared->document_id;
                endpoint_id = shared->endpoint_id;
                own_ticket = shared->own_ticket;
            }
            const std::string& me = shared->identity.id();
            nlohmann::json hello = {{"doc", doc},
                                    {"id", me},
                                    {"ticket", own_ticket},
                                    {"sig", to_hex(shared->identity.sign(transcript("hello", endpoint_id, connection.remote_id(), doc, me)))}};
            // The proof is an HMAC of the invite transcript with this endpoint as dialer; the
            // secret itself is not sent.
            if (secret) hello["proof"] = to_hex(hmac_sha256(*secret, transcript("invite", endpoint_id, connection.remote_id(), doc, me)));
            io->write_frame(kHello, to_bytes(hello.dump()));
            connection.accept_uni([shared, io, link, key, expected, connection, doc, endpoint_id,
                                   by_invite = secret.has_value()](p2p::Result<p2p::RecvStream> stream) mutable {
                if (!stream) return;
                auto max_frame = std::make_shared<std::atomic<size_t>>(kMaxHandshakeFrame);
                auto accepted = std::make_shared<bool>(false);
                read_frames(
                    shared, stream.value(), max_frame,
                    [=](uint8_t kind, Bytes body) mutable {
                        if (*accepted) {
                            if (kind == kSync) shared->push({PeerEvent::Kind::message, link, key, {}, {}, false, nullptr, std::move(body), {}});
                            return true;
                        }
                        auto answer = kind == kAccept ? parse_object(body) : std::nullopt;
                        std::string id = answer ? text_field(*answer, "id") : std::string{};
                        auto signature = answer ? from_hex(text_field(*answer, "sig")) : std::nullopt;
                        // The accept must be signed by the id it names, over the transcript with
                        // this side as dialer. When a peer was expected, the id must be that peer.
                        bool good = answer && signature &&
                                    verify_signature(id, transcript("accept", endpoint_id, connection.remote_id(), doc, id), *signature) &&
                                    (expected.empty() || id == expected);
                        if (!good) {
                            log("the peer's answer did not prove who it is; closing");
                            io->close(p2p::kCloseRefused, "bad accept");
                            return false;
                        }
                        std::string ticket = text_field(*answer, "ticket");
                        // An unparseable ticket is cleared so remember keeps any ticket it already
                        // had.
                        if (!p2p::parse_ticket(ticket)) ticket.clear();
                        *accepted = true;
                        max_frame->store(kMaxEnvelopeBytes);
                        shared->push({PeerEvent::Kind::up, link, key, id, ticket, by_invite, io, {}, {}});
                        return true;
                    },
                    [](std::string) {});
            });
        });
    }
};

PeerSync::PeerSync(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

PeerSync::~PeerSync() {
    m_impl->shared->events.abandon();
    if (m_impl->endpoint) m_impl->endpoint->close();
}

Result<std::unique_ptr<PeerSync>> PeerSync::start(orvo_ui::persist::Store& store, p2p::Runtime& runtime,
                                                  PeerSyncOptions options) {
    using R = Result<std::unique_ptr<PeerSync>>;
    auto impl = std::make_unique<Impl>();
    impl->store = &store;
    impl->options = std::move(options);
    auto book = load_peer_book(store);
    if (!book) return R::failure(book.error());
    impl->book = std::move(book.value());
    // The same key and ports as last time, so the ticket our peers remember still reaches us.
    p2p::EndpointConfig config = impl->options.endpoint;
    // A secret key given in the options wins over the stored seed.
    if (config.secret_key.empty()) config.secret_key.assign(impl->book.endpoint_key.begin(), impl->book.endpoint_key.end());
    // try_emplace keeps ports given in the options over remembered ones.
    for (const auto& [address, port] : impl->book.endpoint_ports) config.preferred_ports.try_emplace(address, port);
    auto endpoint = p2p::Endpoint::bind(runtime, config);
    if (!endpoint) return R::failure("cannot start peer-to-peer sync: " + endpoint.error().message);
    impl->endpoint = std::move(endpoint.value());
    auto ports = impl->endpoint->bound_ports();
    // Ports that differ from the remembered ones are saved; a failure is only logged.
    if (ports != impl->book.endpoint_ports) {
        impl->book.endpoint_ports = std::move(ports);
        if (auto st = save_peer_book(store, impl->book); !st) log("cannot keep the endpoint's ports: " + st.error());
    }
    {
        std::lock_guard lock(impl->shared->mutex);
        impl->shared->document_id = impl->options.document_id;
        impl->shared->endpoint_id = impl->endpoint->id();
        impl->shared->own_ticket = p2p::to_ticket(impl->endpoint->addr());
        impl->shared->identity = impl->book.identity;
        impl->shared->wake = impl->options.wake;
    }
    // Handlers get the book before accept is registered, so the first incoming hello already sees
    // known ids, invite secrets and the document id.
    impl->share_book();
    impl->refresh_dials();
    auto shared = impl->shared;
    impl->endpoint->accept(kPeerSyncProtocol, [shared](p2p::Connection connection) { serve_connection(shared, connection); });
    return R(std::unique_ptr<PeerSync>(new PeerSync(std::move(impl))));
}

Result<std::string> PeerSync::create_invite() {
    Invite invite;
    invite.ticket = ticket();
    invite.document_id = m_impl->options.document_id;
    invite.secret = random_key32();
    auto& secrets = m_impl->book.invite_secrets;
    secrets.push_back(invite.secret);
    // Keeps at most 32 secrets: pushing the 33rd erases the oldest.
    if (secrets.size() > kMaxInviteSecrets) secrets.erase(secrets.begin());
    if (auto st = save_peer_book(*m_impl->store, m_impl->book); !st) {
        // A failed save removes only the new secret from the book.
        secrets.pop_back();
        return Result<std::string>::failure(st.error());
    }
    // From here on, hellos carrying a proof for the new secret are accepted.
    m_impl->share_book();
    return format_invite(invite);
}

Status PeerSync::join(const Invite& invite) {
    if (invite.document_id != m_impl->options.document_id)
        return Status::failure("the invite is for another document (" + invite.document_id + ")");
    // Replaces any pending join; the dial starts on a later poll.
    m_impl->book.joining = PendingJoin{invite.ticket, invite.secret};
    if (auto st = save_peer_book(*m_impl->store, m_impl->book); !st) return st;
    m_impl->refresh_dials();
    return Status::ok();
}

bool PeerSync::poll(automerge::Document& doc) {
    Impl& impl = *m_impl;
    bool changed = false;
    bool book_changed = false;
    // Drains every queued event first, then sends outgoing sync messages, then starts the dials
    // that are due.
    while (auto event = impl.shared->events.try_pop()) {
        switch (event->kind) {
            case PeerEvent::Kind::up: {
                Impl::OwnerLink link{event->peer_id, event->dial_key, event->io, {}, false};
                impl.links.emplace(event->link, std::move(link));
                // Accepted links carry no dial key; a dialled link resets its dial's backoff.
                if (!event->dial_key.empty()) {
                    Impl::Dial& dial = impl.dials[event->dial_key];
                    dial.in_progress = false;
                    dial.linked = true;
                    dial.backoff = std::chrono::milliseconds(0);
                }
                // This is how an invited peer becomes known: its id and ticket are remembered and
                // later shared with the handlers.
                book_changed |= impl.book.remember(event->peer_id, event->peer_ticket);
                // A linked join clears the pending join. Saving the book then drops the "join"
                // dial through refresh_dials.
                if (event->dial_key == "join") {
                    impl.book.joining.reset();
                    book_changed = true;
                }
                log("linked with " + event->peer_id.substr(0, 16) + "…");
                break;
            }
            case PeerEvent::Kind::message: {
                auto it = impl.links.find(event->link);
                // Messages for links already removed are dropped.
                if (it == impl.links.end()) break;
                bool moved = false;
                if (auto st = it->second.sync.receive(doc, event->bytes, moved); !st) {
                    log("a sync message from " + it->second.peer_id.substr(0, 16) + "… did not apply (" + st.error().message +
                        "); closing the link");
                    // The link stays in links until its down event arrives.
                    it->second.io->close(p2p::kCloseProtocolError, "bad sync message");
                }
                changed |= moved;
                break;
            }
            case PeerEvent::Kind::down: {
                impl.links.erase(event->link);
                if (!event->dial_key.empty()) {
                    // Counts each down of a dialled link, including one that was up before.
                    ++impl.failed_dials;
                    auto it = impl.dials.find(event->dial_key);
                    if (it != impl.dials.end()) {
                        Impl::Dial& dial = it->second;
                        dial.in_progress = false;
                        dial.linked = false;
                        // Backoff starts at 0, so the first failure waits redial_min; e.g. with 1
                        // s and 60 s the waits are 1, 2, 4, 8, 16, 32, then 60 s.
                        dial.backoff = std::clamp(dial.backoff * 2, impl.options.redial_min, impl.options.redial_max);
                        dial.next = Clock::now() + dial.backoff;
                    }
                }
                break;
            }
        }
    }
    // Saved once per poll, however many events changed the book.
    if (book_changed) impl.save_book();

    for (auto& [id, link] : impl.links) {
        if (link.io->closed) continue;
        while (auto out = link.sync.next(doc)) {
            // Checked before each write: once more than 64 writes are pending, the link is closed
            // and the rest of its messages are not sent.
            if (link.io->outstanding > kMaxOutstandingWrites) {
                link.io->close(p2p::kCloseNormal, "peer too slow");
                break;
            }
            link.io->write_frame(kSync, *out);
        }
        // in_sync is refreshed only here, so links() and in_sync() report the state as of the last
        // poll.
        link.in_sync = link.sync.in_sync(doc);
    }
    auto now = Clock::now();
    for (auto& [key, dial] : impl.dials) {
        // A dial that is in progress or linked waits for its down event; the others wait until
        // next.
        if (dial.in_progress || dial.linked || now < dial.next) continue;
        // A peer already linked, e.g. because it dialled this side, is not dialled as well.
        if (key != "join" && impl.peer_linked(key)) continue;
        impl.start_dial(key, dial);
    }
    // True only when a received message changed the document.
    return changed;
}

std::vector<PeerLinkStatus> PeerSync::links() const {
    std::vector<PeerLinkStatus> result;
    for (const auto& [id, link] : m_impl->links) result.push_back({link.peer_id, link.in_sync});
    return result;
}

bool PeerSync::in_sync() const {
    // With no links, the document counts as not in sync.
    if (m_impl->links.empty()) return false;
    for (const auto& [id, link] : m_impl->links)
        if (!link.in_sync) return false;
    return true;
}

size_t PeerSync::failed_dials() const { return m_impl->failed_dials; }
size_t PeerSync::refused_peers() const { return m_impl->shared->refused.load(); }

std::string PeerSync::ticket() const { return p2p::to_ticket(m_impl->endpoint->addr()); }


}  // namespace chat::sync
