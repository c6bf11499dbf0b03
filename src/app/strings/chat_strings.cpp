/*
 * Registers the embedded English resource with the calling thread's I18nManager at most once per
 * thread and formats labels through it. translate calls ensure_registered first, so a thread needs
 * no setup before asking for a label.
 */
#include "app/strings/chat_strings.h"

#include <cstdint>
#include <optional>

#include "orvo_ui/i18n_manager.h"

namespace chat::strings {

namespace {

// Kept as one literal so the program carries the resource byte for byte.
constexpr char kResourceText[] =
    "# User-facing strings of the chat application in English.\n"
    "\n"
    "# Marker beside a participant in the mention picker who is an agent rather than a person.\n"
    "chat-mention-agent-tag = agent\n"
    "\n"
    "# Status line under the user's own name in the identity bar at the bottom of the sidebar.\n"
    "chat-identity-available = Available\n"
    "chat-identity-in-voice = In voice\n"
    "\n"
    "# Chip under the workspace title that adds a channel category (the full-width plus).\n"
    "chat-sidebar-add-category = ＋ Category\n"
    "\n"
    "# Control buttons along the bottom of the expanded call overlay.\n"
    "chat-call-mute = Mute\n"
    "chat-call-unmute = Unmute\n"
    "chat-call-deafen = Deafen\n"
    "chat-call-undeafen = Undeafen\n"
    "chat-call-audio-only = Audio only\n"
    "chat-call-collapse = Collapse\n"
    "chat-call-leave = Leave\n";

// Per thread because registration targets the thread's current manager. It is set after the first
// attempt whether or not the resource was taken, so later calls never retry.
thread_local bool t_registered = false;

}  // namespace

// sizeof counts the terminating NUL, hence the minus one.
const std::string_view kResource{kResourceText, sizeof(kResourceText) - 1};

void ensure_registered() {
    if (t_registered) return;
    auto& i18n = orvo_ui::I18nManager::current();
    const uint64_t revision = i18n.revision();
    const std::string locale = i18n.current_locale();
    i18n.add_resource(locale, kResource);
    // An unchanged revision is how a refused or redundant add is detected.
    if (i18n.revision() == revision) {
        // Not taken: either it was there already, or the manager has no usable locale yet.
        auto pseudo = i18n.pseudo_locale();
        if (pseudo) i18n.set_pseudo_locale(std::nullopt);
        const bool missing = i18n.lookup_plain(kAgentTagKey) == kAgentTagKey;
        if (pseudo) i18n.set_pseudo_locale(pseudo);
        if (missing) {
            i18n.init("en-US");
            i18n.add_resource("en-US", kResource);
        }
    }
    t_registered = true;
}

bool registered_on_this_thread() { return t_registered; }

std::string translate(const std::string& key) {
    ensure_registered();
    return orvo_ui::I18nManager::current().lookup(key);
}

}  // namespace chat::strings
