#pragma once

// The window's link to its teammates' copies of the workspace: the sync server client when a
// server URL is set (ORVO_CHAT_SYNC_SERVER, else the store's metadata) and direct peer sync
// with the peers the store knows. The application polls it at the start of every update; the
// network runs on its own threads and wakes the frame loop, so a remote change shows in the
// next frame. Joining runs in the background the same way and ends by adopting the remote
// document (the local one is kept as a backup file beside the store).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <p2p/endpoint.h>
#include <orvo_ui/result.h>

#include "actions/bus/automation_request.h"

namespace orvo_ui::persist {
class Store;
}

namespace chat {

struct TeammateSyncOptions {
    // Wins over the URL kept in the store; empty: use the stored one.
    std::string env_server;
    p2p::EndpointConfig endpoint;
    // Called from network threads when something arrived (wakes the frame loop).
    std::function<void()> wake;
    std::chrono::milliseconds join_timeout{std::chrono::minutes(2)};
    std::chrono::milliseconds server_backoff_min{200};
    std::chrono::milliseconds server_backoff_max{10000};
};

// The live window's options: ORVO_CHAT_SYNC_SERVER, the default bind addresses, the frame
// loop's wake-up.
TeammateSyncOptions live_sync_options();

class TeammateSync {
public:
    explicit TeammateSync(TeammateSyncOptions options);
    ~TeammateSync();
    TeammateSync(const TeammateSync&) = delete;
    TeammateSync& operator=(const TeammateSync&) = delete;

    // Never waits. Starts the links the first time, applies what arrived, sends what local edits
    // need, and finishes a join. True when the store's document changed or was replaced.
    bool poll(orvo_ui::persist::Store& store);

    // "automerge:<id>", a line break, then a new peer-to-peer invite text (peer sync starts
    // listening if it was not yet).
    orvo_ui::Result<std::string> invite();
    // Starts joining through an invite text or an "automerge:<id>" URL; the outcome shows in
    // status_text(). Refused when the text is neither or a join is already running.
    orvo_ui::Status join(std::string_view invite_or_url);
    // Sets ("ws://…", "wss://…") or clears ("" or "none") the stored server URL and restarts the
    // server link; answers with what is in effect.
    orvo_ui::Result<std::string> set_server(std::string_view url);
    // The server URL in effect (the environment's, else the stored one); empty when none.
    std::string server_url() const;

    // What the link is doing, for the quick switcher ("Joining…", "Joined …", errors).
    const std::string& status_text() const;
    bool joining() const;
    bool server_in_sync() const;

    // The bus requests that reach sync (invite, sync-server); others are not its business.
    orvo_ui::Result<std::string> answer(const AutomationRequest& request);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace chat
