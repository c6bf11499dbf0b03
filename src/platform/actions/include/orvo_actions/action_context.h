#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvo_actions {

// The resource an action is about.
struct ActionSubject {
    std::string kind;   // "chat.message"
    std::string id;     // "chat.message:m_…"
    std::string label;  // "Message"
    bool operator==(const ActionSubject&) const = default;
};

// What accompanies an action through the executor: who runs it and what it is about.
struct ActionContext {
    std::string app_id;    // "org.orvo.Chat"
    std::string app_name;  // "Chat"
    std::string label;     // human label of the action, "Pin message"
    std::optional<ActionSubject> subject;
    std::vector<std::uint8_t> actor;  // the document's actor identity

    // This context with every empty part taken from `other`.
    ActionContext enriched_by(const ActionContext& other) const;

    bool operator==(const ActionContext&) const = default;
};

}  // namespace orvo_actions
