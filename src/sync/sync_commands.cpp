/*
 * Runs the sync subcommands against an open store. run_sync_command picks a command from the words
 * it is given. Invite, and join by invite text, drive a PeerSync over a local p2p::Runtime; join
 * by document URL drives a ServerSync; sync --once drives either or both. Every wait goes through
 * run_until, which polls a step every 5 ms until the step reports done or context.timeout passes,
 * and flushes the store only when the polled document is the store's own. Join fetches into a
 * separate empty document and hands it to the store only once that document is in sync, so a
 * failed join leaves the local workspace as it was.
 */
#include "sync/sync_commands.h"

#include <p2p/runtime.h>

#include <cstdlib>
#include <ostream>
#include <thread>

#include "orvo_ui/persist/document_id.h"
#include "sync/invite.h"
#include "sync/peer_book.h"
#include "sync/peer_sync.h"
#include "sync/server_sync.h"
#include "sync/server_url.h"

namespace chat::sync {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// Polls until `done` holds or the context's time is up; flushes the store after changes.
bool run_until(CommandContext& context, automerge::Document& doc, const std::function<bool(bool& changed)>& step) {
    auto deadline = Clock::now() + context.timeout;
    for (;;) {
        bool changed = false;
        bool done = step(changed);
        if (changed && &doc == &context.store.document()) {
            // A failed flush is reported but does not stop the loop. Only the store's own document
            // is flushed, so the copy a join fetches into stays unsaved until adopt takes it.
            if (auto st = context.store.flush(); !st) context.err << "cannot save: " << st.error() << "\n";
        }
        if (done) return true;
        // The deadline is checked only after a step, so even a zero timeout gets one poll.
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Prints the store's error and yields nothing when the id cannot be had, so callers only need to
// return 1.
std::optional<std::string> document_id_or_fail(CommandContext& context) {
    auto id = context.store.document_id();
    if (!id) {
        context.err << "cannot keep the document id: " << id.error() << "\n";
        return std::nullopt;
    }
    return *id;
}

// Swaps the fetched document into the store, then records its id. replace_document hands back the
// path of the backup it kept, and an empty path means there is nothing to point the user to.
// Either failure returns 1 with the reason on err.
int adopt(CommandContext& context, automerge::Document fetched, const std::string& document_id) {
    auto backup = context.store.replace_document(std::move(fetched));
    if (!backup) {
        context.err << "cannot adopt the document: " << backup.error() << "\n";
        return 1;
    }
    if (auto st = context.store.set_document_id(document_id); !st) {
        context.err << "cannot keep the document id: " << st.error() << "\n";
        return 1;
    }
    context.out << "joined " << orvo_ui::persist::document_url(document_id) << "\n";
    if (!backup->empty()) context.out << "the previous workspace is kept in " << backup->string() << "\n";
    return 0;
}

// A pending join counts as a known peer too; a peer book that fails to load counts as none.
bool has_known_peers(orvo_ui::persist::Store& store) {
    auto book = load_peer_book(store);
    return book && (!book->peers.empty() || book->joining);
}

}  // namespace

std::string server_from_environment() {
    // A variable that is set but empty gives the same empty string as an unset one, so
    // effective_server_url then falls back to the stored URL.
    const char* value = std::getenv("ORVO_CHAT_SYNC_SERVER");
    return value ? std::string(value) : std::string{};
}

std::string effective_server_url(const CommandContext& context) {
    // The environment wins, so while it is set, sync-server with no argument shows its value even
    // after a different URL was stored.
    if (!context.env_server.empty()) return context.env_server;
    return context.store.metadata(kSyncServerMetadataKey).value_or(std::string{});
}

int command_sync_server(CommandContext& context, std::optional<std::string_view> url) {
    if (!url) {
        std::string current = effective_server_url(context);
        context.out << (current.empty() ? "none" : current) << "\n";
        return 0;
    }
    // "none" and an empty argument both clear the stored URL.
    if (*url == "none" || url->empty()) {
        if (auto st = context.store.set_metadata(kSyncServerMetadataKey, std::nullopt); !st) {
            context.err << st.error() << "\n";
            return 1;
        }
        context.out << "no sync server\n";
        return 0;
    }
    // The text is only validated here; what gets stored is the argument as typed, not the parsed
    // parts.
    if (auto parsed = parse_server_url(*url); !parsed) {
        context.err << parsed.error() << "\n";
        return 1;
    }
    if (auto st = context.store.set_metadata(kSyncServerMetadataKey, std::string(*url)); !st) {
        context.err << st.error() << "\n";
        return 1;
    }
    context.out << "sync server " << *url << "\n";
    return 0;
}

int command_invite(CommandContext& context, bool wait_for_join) {
    auto id = document_id_or_fail(context);
    if (!id) return 1;
    p2p::Runtime runtime;
    PeerSyncOptions options;
    options.document_id = *id;
    options.endpoint = context.endpoint;
    auto peers = PeerSync::start(context.store, runtime, options);
    if (!peers) {
        context.err << peers.error() << "\n";
        return 1;
    }
    auto invite = (*peers)->create_invite();
    if (!invite) {
        context.err << "cannot make an invite: " << invite.error() << "\n";
        return 1;
    }
    // std::endl flushes, so whoever reads out sees the invite before the long wait below starts.
    context.out << orvo_ui::persist::document_url(*id) << "\n" << *invite << std::endl;
    if (!wait_for_join) return 0;
    // The peer count before the wait. A join shows up as one more remembered peer: with 2 before,
    // the wait ends only once the book holds 3.
    size_t known_before = load_peer_book(context.store)->peers.size();
    bool joined = run_until(context, context.store.document(), [&](bool& changed) {
        changed = (*peers)->poll(context.store.document());
        auto book = load_peer_book(context.store);
        // Done once the newcomer is remembered and in sync, or has already left again (it only
        // leaves a join once it is in sync).
        return book && book->peers.size() > known_before && ((*peers)->in_sync() || (*peers)->links().empty());
    });
    if (!joined) {
        context.err << "nobody joined in time; the invite stays valid while this store runs sync\n";
        return 1;
    }
    context.out << "a teammate joined and is in sync\n";
    return 0;
}

int command_join(CommandContext& context, std::string_view text) {
    // A document URL goes through the sync server; anything else is tried as an invite text below.
    if (auto document_id = orvo_ui::persist::parse_document_url(text)) {
        std::string url = effective_server_url(context);
        if (url.empty()) {
            context.err << "joining by document URL needs a sync server: set one with sync-server URL or "
                           "ORVO_CHAT_SYNC_SERVER, or join with an invite text\n";
            return 1;
        }
        automerge::Document fetched;
        ServerSyncOptions options;
        options.url = url;
        options.document_id = *document_id;
        ServerSync sync(options);
        bool unavailable = false;
        // The heads check keeps a server that reports in sync while having sent nothing from
        // counting as a successful fetch.
        bool done = run_until(context, fetched, [&](bool& changed) {
            changed = sync.poll(fetched);
            unavailable = sync.status().unavailable && fetched.heads().empty();
            return unavailable || (sync.status().in_sync && !fetched.heads().empty());
        });
        // Tested before `done` because run_until also returns true when the server reports the
        // document unavailable.
        if (unavailable) {
            context.err << "the sync server has no document " << *document_id << "\n";
            return 1;
        }
        if (!done) {
            context.err << "could not fetch the document from " << url << " in time"
                        << (sync.status().last_error.empty() ? "" : " (" + sync.status().last_error + ")") << "\n";
            return 1;
        }
        return adopt(context, std::move(fetched), *document_id);
    }

    auto invite = parse_invite(text);
    if (!invite) {
        context.err << "not a document URL or an invite: " << invite.error() << "\n";
        return 1;
    }
    automerge::Document fetched;
    p2p::Runtime runtime;
    PeerSyncOptions options;
    options.document_id = invite->document_id;
    options.endpoint = context.endpoint;
    auto peers = PeerSync::start(context.store, runtime, options);
    if (!peers) {
        context.err << peers.error() << "\n";
        return 1;
    }
    if (auto st = (*peers)->join(*invite); !st) {
        context.err << st.error() << "\n";
        return 1;
    }
    bool done = run_until(context, fetched, [&](bool& changed) {
        changed = (*peers)->poll(fetched);
        return (*peers)->in_sync() && !fetched.heads().empty();
    });
    // Clears the pending join in the peer book, so a later sync --once does not start peer sync
    // for a join that never completed. A failed save is ignored.
    if (!done) {
        auto book = load_peer_book(context.store);
        if (book) {
            book->joining.reset();
            (void)save_peer_book(context.store, *book);
        }
        context.err << "the inviter could not be reached or refused the invite\n";
        return 1;
    }
    // The PeerSync started on the store is destroyed before adopt replaces the store's document.
    peers->reset();
    return adopt(context, std::move(fetched), invite->document_id);
}

int command_sync_once(CommandContext& context) {
    auto id = document_id_or_fail(context);
    if (!id) return 1;
    automerge::Document& doc = context.store.document();
    std::string url = effective_server_url(context);
    std::unique_ptr<ServerSync> server;
    if (!url.empty()) {
        // A malformed URL from the environment or the store fails here, before any connection is
        // made.
        if (auto parsed = parse_server_url(url); !parsed) {
            context.err << parsed.error() << "\n";
            return 1;
        }
        ServerSyncOptions options;
        options.url = url;
        options.document_id = *id;
        server = std::make_unique<ServerSync>(std::move(options));
    }
    p2p::Runtime runtime;
    std::unique_ptr<PeerSync> peers;
    size_t known_peers = 0;
    // Peer sync starts only when the book names peers or a pending join. known_peers is the number
    // of links the run must reach before it counts as done.
    if (has_known_peers(context.store)) {
        known_peers = load_peer_book(context.store)->peers.size();
        PeerSyncOptions options;
        options.document_id = *id;
        options.endpoint = context.endpoint;
        auto started = PeerSync::start(context.store, runtime, options);
        if (!started) {
            context.err << started.error() << "\n";
            return 1;
        }
        peers = std::move(started.value());
    }
    if (!server && !peers) {
        context.err << "nothing to sync with: no sync server is set and no peer is known\n";
        return 1;
    }
    // `changed` collects both pollers, so one flush covers changes from either. For example, with
    // 3 known peers, 2 linked and in sync keeps the loop waiting until a third link appears or
    // time runs out.
    bool done = run_until(context, doc, [&](bool& changed) {
        if (server) changed |= server->poll(doc);
        if (peers) changed |= peers->poll(doc);
        bool server_done = !server || server->status().in_sync;
        bool peers_done = !peers || (peers->in_sync() && peers->links().size() >= known_peers);
        return server_done && peers_done;
    });
    // The store is flushed after a timeout too, so whatever was merged before the deadline is
    // kept.
    if (auto st = context.store.flush(); !st) {
        context.err << "cannot save: " << st.error() << "\n";
        return 1;
    }
    if (!done) {
        if (server && !server->status().in_sync)
            context.err << "the sync server " << url << " was not reached in time"
                        << (server->status().last_error.empty() ? "" : " (" + server->status().last_error + ")") << "\n";
        if (peers && !(peers->in_sync() && peers->links().size() >= known_peers))
            context.err << "only " << peers->links().size() << " of " << known_peers << " known peers were reached in time\n";
        return 1;
    }
    context.out << "in sync\n";
    return 0;
}

int run_sync_command(CommandContext& context, std::span<const std::string> args) {
    // Empty args give usage status 2 without printing the usage line.
    if (args.empty()) return 2;
    const std::string& name = args[0];
    // A bare invite waits for a join; --no-wait returns as soon as the invite is printed.
    if (name == "invite" && args.size() == 1) return command_invite(context);
    if (name == "invite" && args.size() == 2 && args[1] == "--no-wait") return command_invite(context, false);
    if (name == "join" && args.size() == 2) return command_join(context, args[1]);
    if (name == "sync" && args.size() == 2 && args[1] == "--once") return command_sync_once(context);
    if (name == "sync-server" && args.size() == 1) return command_sync_server(context, std::nullopt);
    if (name == "sync-server" && args.size() == 2) return command_sync_server(context, args[1]);
    context.err << "usage: invite [--no-wait] | join INVITE | sync --once | sync-server [URL|none]\n";
    return 2;
}

}  // namespace chat::sync
