#pragma once

// The launch configuration orvo-chat hands the toolkit.

#include <array>
#include <memory>
#include <string>

#include <orvo_ui/launch_config.h>

namespace automerge {
class Document;
}

namespace orvo_ui::persist {
class Store;
}

namespace chat {

inline constexpr const char* kApplicationId = "so.orvo.chat";

inline constexpr std::array<const char*, 21> kShotSceneNames = {
    "narrow",  "history",  "compact",        "starter", "people",      "thread-narrow", "collaboration",
    "context", "msgmenu",  "attach",         "attach-loading", "attach-error", "edit",  "composer",
    "call",    "share",    "floating-call-attached", "floating-call", "floating-call-hover",
    "floating-call-returning", "floating-call-returned"};

// The toolkit's store for `store_name`: migrating from the workspace file of the chat data
// directory when one resolves, else in memory. Runs on a thread of its own at start, and reads
// ahead the conversation the window opens first.
std::shared_ptr<orvo_ui::persist::Store> open_chat_store(const std::string& store_name);
// Offers the read model the messages of the live window's first conversation (see read_ahead.h).
void read_ahead_first_conversation(const automerge::Document& doc);
// Called first in main: re-executes the process once with huge pages for malloc when the
// user's stored workspace is large enough for them to pay (see orvo_ui::persist::prefer_huge_pages).
void prefer_huge_pages_for_a_large_workspace();

// Registers the "chat.action" handler with the running toolkit application.
void register_chat_action_handler(orvo_ui::App& app);

orvo_ui::LaunchConfig chat_launch_config();

}  // namespace chat
