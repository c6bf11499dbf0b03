/*
 * Keeps the store's document in step with teammates through an optional server link and a peer
 * link, both held by Impl and rebuilt by start_links whenever poll sees a new store or a join
 * ends. poll drives everything from the frame loop. While a join runs, its own links fill a
 * separate document, and finish_join either gives up and restarts the normal links or swaps that
 * document into the store. invite, join and set_server change links between polls and record
 * outcomes in the status text.
 */
#include "app/teammate_sync.h"

#include <p2p/runtime.h>

#include <cstdio>

#include <orvo_ui/frame_scheduler.h>
#include <orvo_ui/persist.h>
#include <orvo_ui/persist/document_id.h>

#include "app/chat_app.h"

#include "sync/invite.h"
#include "sync/peer_book.h"
#include "sync/peer_sync.h"
#include "sync/server_sync.h"
#include "sync/server_url.h"
#include "sync/sync_commands.h"

namespace chat {

namespace {

using Clock = std::chrono::steady_clock;
using orvo_ui::Result;
using orvo_ui::Status;

void log(const std::string& text) { std::fprintf(stderr, "chat: sync: %s\n", text.c_str()); }

}  // namespace

// A join in progress: a document of its own filled by a server link or a peer link for the
// joined document id, adopted by the store once it holds something and is in sync.
struct JoinInProgress {
    std::string document_id;
    // Starts empty; the join counts as having fetched something once this document has heads.
    automerge::Document fetched;
    std::unique_ptr<sync::ServerSync> server;
    std::unique_ptr<sync::PeerSync> peers;
    // Fixed from options.join_timeout when the join starts. It is checked only while neither link
    // counts as done.
    Clock::time_point deadline;
};

struct TeammateSync::Impl {
    TeammateSyncOptions options;
    // Null until the first poll, then whichever store poll was last given.
    orvo_ui::persist::Store* store = nullptr;
    std::string document_id;
    // Created on first use by p2p_runtime, so no runtime exists until peer sync is started.
    std::unique_ptr<p2p::Runtime> runtime;
    std::unique_ptr<sync::ServerSync> server;
    std::string server_started_for;
    std::unique_ptr<sync::PeerSync> peers;
    std::unique_ptr<JoinInProgress> join;
    // The last outcome for the user; each failure or join step overwrites it.
    std::string status;

    p2p::Runtime& p2p_runtime() {
        if (!runtime) runtime = std::make_unique<p2p::Runtime>(1);
        return *runtime;
    }

    // The environment's URL wins. Without a store, or without stored metadata, the result is
    // empty.
    std::string effective_server() const {
        if (!options.env_server.empty()) return options.env_server;
        return store ? store->metadata(sync::kSyncServerMetadataKey).value_or(std::string{}) : std::string{};
    }

    std::unique_ptr<sync::ServerSync> make_server(const std::string& url, const std::string& id) {
        sync::ServerSyncOptions server_options;
        server_options.url = url;
        server_options.document_id = id;
        server_options.backoff_min = options.server_backoff_min;
        server_options.backoff_max = options.server_backoff_max;
        server_options.wake = options.wake;
        return std::make_unique<sync::ServerSync>(std::move(server_options));
    }

    // Dereferences store, which every caller has already checked or set through poll.
    Result<std::unique_ptr<sync::PeerSync>> make_peers(const std::string& id) {
        sync::PeerSyncOptions peer_options;
        peer_options.document_id = id;
        peer_options.endpoint = options.endpoint;
        peer_options.wake = options.wake;
        return sync::PeerSync::start(*store, p2p_runtime(), std::move(peer_options));
    }

    // Always drops the old link first, so an empty or unparsable URL leaves no server link. The
    // parse only gates the start; make_server receives the URL text itself.
    void start_server() {
        server.reset();
        server_started_for.clear();
        std::string url = effective_server();
        if (url.empty()) return;
        if (auto parsed = sync::parse_server_url(url); !parsed) {
            status = "Sync server not used: " + parsed.error();
            log(status);
            return;
        }
        server = make_server(url, document_id);
        server_started_for = url;
    }

    Status start_peers() {
        // An existing peer link is kept, so restarting peers for a new document needs a reset
        // first, as join does.
        if (peers) return Status::ok();
        auto started = make_peers(document_id);
        if (!started) {
            log(started.error());
            return Status::failure(started.error());
        }
        peers = std::move(started.value());
        return Status::ok();
    }

    // A peer book that fails to load counts as no peers.
    bool has_known_peers() {
        auto book = sync::load_peer_book(*store);
        return book && (!book->peers.empty() || book->joining);
    }

    // (Re)starts everything for the store's current document.
    void start_links() {
        // Both links are dropped before the id is read, so a store without a document id ends up
        // with no links at all.
        server.reset();
        peers.reset();
        auto id = store->document_id();
        if (!id) {
            status = "Sync is off: " + id.error();
            log(status);
            return;
        }
        document_id = *id;
        start_server();
        // Peer sync listens here only when the book lists peers or records a join; otherwise
        // invite starts it. A failure is logged by start_peers.
        if (has_known_peers()) (void)start_peers();
    }

    // False while waiting and on every failure; each failure first drops the join and restarts the
    // normal links. True only when the fetched document replaced the store's.
    bool finish_join() {
        JoinInProgress& pending = *join;
        bool fetched_any = !pending.fetched.heads().empty();
        // A link counts as done only when it is in sync and the fetched document has heads, so an
        // empty document is never adopted.
        bool server_done = pending.server && pending.server->status().in_sync && fetched_any;
        bool peers_done = pending.peers && pending.peers->in_sync() && fetched_any;
        // A server that reports the document unavailable before anything arrived ends the join at
        // once, without waiting for the deadline.
        if (pending.server && pending.server->status().unavailable && !fetched_any) {
            status = "The sync server has no workspace " + orvo_ui::persist::document_url(pending.document_id) + ".";
            join.reset();
            start_links();
            return false;
        }
        if (!server_done && !peers_done) {
            if (Clock::now() < pending.deadline) return false;
            status = pending.peers ? "The inviter could not be reached or refused the invite."
                                   : "The workspace could not be fetched from the sync server in time.";
            // A failed peer join also clears the joining entry from the peer book, so
            // has_known_peers no longer starts peer sync for it. The save's result is ignored.
            if (pending.peers) {
                pending.peers.reset();
                if (auto book = sync::load_peer_book(*store); book && book->joining) {
                    book->joining.reset();
                    (void)sync::save_peer_book(*store, *book);
                }
            }
            join.reset();
            start_links();
            return false;
        }
        // The id and document are moved out before join.reset destroys the pending state that
        // holds them.
        std::string id = pending.document_id;
        automerge::Document fetched = std::move(pending.fetched);
        join.reset();  // its links end before the store's document changes
        // On success the result is the backup path, empty when nothing was backed up.
        auto backup = store->replace_document(std::move(fetched));
        if (!backup) {
            status = "Could not adopt the workspace: " + backup.error();
            start_links();
            return false;
        }
        // A failed id update still leaves the document adopted; only the status text differs.
        if (auto st = store->set_document_id(id); !st) status = "Could not keep the workspace id: " + st.error();
        else status = "Joined " + orvo_ui::persist::document_url(id) + ".";
        if (!backup->empty()) status += " The previous workspace is kept in " + backup->string() + ".";
        log(status);
        // The links restart for whatever id the store now reports.
        start_links();
        return true;
    }
};

TeammateSyncOptions live_sync_options() {
    TeammateSyncOptions options;
    options.env_server = sync::server_from_environment();
    options.wake = orvo_ui::frame_scheduler::request_frame;
    return options;
}

// Replaces any previous sync object, whose destructor ends its links. The new one starts its links
// on its first poll, because its store is still null.
void ChatApp::enable_sync(const TeammateSyncOptions& options) { m_sync = std::make_unique<TeammateSync>(options); }

TeammateSync::TeammateSync(TeammateSyncOptions options) : m_impl(std::make_unique<Impl>()) {
    m_impl->options = std::move(options);
}

TeammateSync::~TeammateSync() {
    // Links end before the runtime their endpoints run on.
    m_impl->join.reset();
    m_impl->peers.reset();
    m_impl->server.reset();
}

// The first call, or a call with a different store, drops any join and restarts all links for that
// store. A running join polls its links into its fetched document, not the store's. Only an
// adoption returns early, which skips the normal links for that frame.
bool TeammateSync::poll(orvo_ui::persist::Store& store) {
    Impl& impl = *m_impl;
    if (impl.store != &store) {
        impl.join.reset();
        impl.store = &store;
        impl.start_links();
    }
    bool changed = false;
    if (impl.join) {
        // Results are ignored here; finish_join judges progress from link status and the fetched
        // heads.
        if (impl.join->server) (void)impl.join->server->poll(impl.join->fetched);
        if (impl.join->peers) (void)impl.join->peers->poll(impl.join->fetched);
        if (impl.finish_join()) return true;
    }
    automerge::Document& doc = store.document();
    // |= keeps both links polled even when the first one reports a change.
    if (impl.server) changed |= impl.server->poll(doc);
    if (impl.peers) changed |= impl.peers->poll(doc);
    return changed;
}

// Needs a store whose document id was read. It is refused while a join runs; otherwise it starts
// peer sync if needed, so the invite has a listening link behind it.
Result<std::string> TeammateSync::invite() {
    Impl& impl = *m_impl;
    if (!impl.store || impl.document_id.empty()) return Result<std::string>::failure("the workspace is not open yet");
    if (impl.join) return Result<std::string>::failure("a join is still running");
    if (auto st = impl.start_peers(); !st) return Result<std::string>::failure(st.error());
    auto text = impl.peers->create_invite();
    if (!text) return Result<std::string>::failure("cannot make an invite: " + text.error());
    return orvo_ui::persist::document_url(impl.document_id) + "\n" + *text;
}

// Every refusal before the peer link is paused leaves the current links untouched. The pending
// join is installed only at the end, so poll never sees a half-built one.
Status TeammateSync::join(std::string_view text) {
    Impl& impl = *m_impl;
    if (!impl.store) return Status::failure("the workspace is not open yet");
    if (impl.join) return Status::failure("a join is already running");
    auto pending = std::make_unique<JoinInProgress>();
    pending->deadline = Clock::now() + impl.options.join_timeout;
    // A document URL joins through the server only. The configured server URL is parsed for
    // validation, and make_server receives the raw text.
    if (auto id = orvo_ui::persist::parse_document_url(text)) {
        std::string url = impl.effective_server();
        if (url.empty())
            return Status::failure("joining by workspace URL needs a sync server: set one first, or paste an invite");
        if (auto parsed = sync::parse_server_url(url); !parsed) return Status::failure(parsed.error());
        pending->document_id = *id;
        pending->server = impl.make_server(url, *id);
    } else {
        auto invite = sync::parse_invite(text);
        if (!invite) return Status::failure("not a workspace URL or an invite: " + invite.error());
        // Our endpoint serves one document at a time: the current links pause while joining.
        impl.peers.reset();
        pending->document_id = invite->document_id;
        auto peers = impl.make_peers(invite->document_id);
        // On either failure, peer sync for the current document is started again (its own failure
        // is only logged), so a refused invite does not leave peer sync off.
        if (!peers) {
            (void)impl.start_peers();
            return Status::failure(peers.error());
        }
        if (auto st = (*peers)->join(*invite); !st) {
            (void)impl.start_peers();
            return st;
        }
        pending->peers = std::move(peers.value());
    }
    impl.join = std::move(pending);
    impl.status = "Joining " + orvo_ui::persist::document_url(impl.join->document_id) + "…";
    return Status::ok();
}

// A parse failure writes nothing. Otherwise the metadata is written before any link changes.
// During a join the server link is left alone, and start_links picks up the new value when the
// join ends.
Result<std::string> TeammateSync::set_server(std::string_view url) {
    Impl& impl = *m_impl;
    if (!impl.store) return Result<std::string>::failure("the workspace is not open yet");
    std::optional<std::string> stored;
    // "" and "none" both clear: stored stays empty, so set_metadata receives nullopt.
    if (!url.empty() && url != "none") {
        if (auto parsed = sync::parse_server_url(url); !parsed) return Result<std::string>::failure(parsed.error());
        stored = std::string(url);
    }
    if (auto st = impl.store->set_metadata(sync::kSyncServerMetadataKey, stored); !st)
        return Result<std::string>::failure(st.error());
    if (!impl.join) impl.start_server();
    std::string answer = stored ? "sync server " + *stored : std::string("no sync server");
    // Example: set_server("none") while the environment variable is set answers "no sync server",
    // followed by a note that the environment's URL is in use.
    if (!impl.options.env_server.empty())
        answer += " (ORVO_CHAT_SYNC_SERVER=" + impl.options.env_server + " is used while it is set)";
    impl.status = answer;
    return answer;
}

std::string TeammateSync::server_url() const { return m_impl->effective_server(); }

const std::string& TeammateSync::status_text() const { return m_impl->status; }

bool TeammateSync::joining() const { return m_impl->join != nullptr; }

// False with no server link, as when no URL is set or it failed to parse.
bool TeammateSync::server_in_sync() const { return m_impl->server && m_impl->server->status().in_sync; }

Result<std::string> TeammateSync::answer(const AutomationRequest& request) {
    switch (request.command) {
        case AutomationRequest::Command::Invite: return invite();
        case AutomationRequest::Command::SyncServer:
            // Without a value the request reads the URL in effect, answering "none" for an empty
            // one; with a value it sets the server.
            if (!request.value) {
                std::string url = server_url();
                return url.empty() ? std::string("none") : url;
            }
            return set_server(*request.value);
        default: return Result<std::string>::failure("not a sync request");
    }
}

}  // namespace chat
