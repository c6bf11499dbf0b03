#pragma once

// One request of the automation interface: what orvo-chatctl takes from its command line and
// what the session bus carries to a running instance.

#include <optional>
#include <string>

namespace chat {

struct AutomationRequest {
    enum class Command { Dump, Apply, Resources, Invoke, Search, Invite, SyncServer };

    Command command = Command::Dump;
    std::string action_json;           // Apply: a ChatAction as JSON
    std::string resource_id;           // Invoke
    std::string action_id;             // Invoke
    std::optional<std::string> value;  // Invoke: the text parameter "value"; SyncServer: the URL to set
    std::string query;                 // Search

    static AutomationRequest dump() { return {Command::Dump}; }
    static AutomationRequest resources() { return {Command::Resources}; }
    static AutomationRequest apply(std::string action_json) {
        AutomationRequest r{Command::Apply};
        r.action_json = std::move(action_json);
        return r;
    }
    static AutomationRequest invoke(std::string resource_id, std::string action_id,
                                    std::optional<std::string> value = std::nullopt) {
        AutomationRequest r{Command::Invoke};
        r.resource_id = std::move(resource_id);
        r.action_id = std::move(action_id);
        r.value = std::move(value);
        return r;
    }
    static AutomationRequest invite() { return {Command::Invite}; }
    // Without a URL: show the one in effect; "" or "none" clears it.
    static AutomationRequest sync_server(std::optional<std::string> url) {
        AutomationRequest r{Command::SyncServer};
        r.value = std::move(url);
        return r;
    }
    static AutomationRequest search(std::string query) {
        AutomationRequest r{Command::Search};
        r.query = std::move(query);
        return r;
    }

    bool operator==(const AutomationRequest&) const = default;
};

}
