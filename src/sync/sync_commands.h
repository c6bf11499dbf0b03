#pragma once

// The sync commands of orvo-chatctl, as functions over an open store:
//   invite              print "automerge:<id>", then an invite text, then serve until a
//                       teammate joined through it (or the wait ends)
//   join INVITE         adopt the document of an invite text or an "automerge:<id>" URL (the
//                       latter through the sync server); the local document is kept as a
//                       backup file beside the store
//   sync --once         sync with the sync server and the known peers until nothing is left
//                       to exchange, then return
//   sync-server [URL]   show, set ("ws://..." or "wss://...") or clear ("none") the server URL
// Each returns the process exit status: 0 done, 1 failed (said on `err`), 2 usage.

#include <chrono>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <p2p/endpoint.h>

#include "orvo_ui/persist.h"

namespace chat::sync {

// ORVO_CHAT_SYNC_SERVER, or empty.
std::string server_from_environment();

struct CommandContext {
    orvo_ui::persist::Store& store;
    std::ostream& out;
    std::ostream& err;
    // The value of ORVO_CHAT_SYNC_SERVER (empty when unset); it wins over the stored URL.
    std::string env_server = server_from_environment();
    // How long join, sync --once and invite wait for the other side.
    std::chrono::milliseconds timeout{std::chrono::minutes(2)};
    p2p::EndpointConfig endpoint;
};

// `args` are the words after the program name, e.g. {"sync", "--once"}. Unknown commands give 2.
int run_sync_command(CommandContext& context, std::span<const std::string> args);

int command_invite(CommandContext& context, bool wait_for_join = true);
int command_join(CommandContext& context, std::string_view invite_or_url);
int command_sync_once(CommandContext& context);
int command_sync_server(CommandContext& context, std::optional<std::string_view> url);

// The server URL in effect: ORVO_CHAT_SYNC_SERVER, else the one kept in the store; empty if none.
std::string effective_server_url(const CommandContext& context);

inline constexpr const char* kSyncServerMetadataKey = "sync.server";

}  // namespace chat::sync
