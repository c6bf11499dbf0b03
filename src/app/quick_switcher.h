#pragma once

// The window's quick switcher (Ctrl+K): the search view over the chat's catalog, plus the
// sharing commands when the window runs sync — "Invite people…" (shows the workspace URL and a
// new invite text and copies both to the clipboard), "Join workspace…" (paste an invite or a
// workspace URL) and "Sync server…" (set or clear the server URL). While it is open it takes
// every key, text and pointer event; it paints over everything.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <automerge/document.h>
#include <orvo_actions/action_address.h>
#include <orvo_ui/application.h>
#include <orvo_ui/search_catalog.h>
#include <orvo_ui/search_view.h>
#include <orvo_ui/text_input.h>

namespace chat {

class ChatApp;

// The resource id of the sharing commands' results, and their action ids.
inline constexpr const char* kSyncCommandResource = "chat.sync";
inline constexpr const char* kInviteCommand = "invite";
inline constexpr const char* kJoinCommand = "join";
inline constexpr const char* kServerCommand = "server";

class QuickSwitcher {
public:
    enum class Mode { Closed, Search, Invite, Join, Server };

    explicit QuickSwitcher(ChatApp& app);

    Mode mode() const { return m_mode; }
    bool is_open() const { return m_mode != Mode::Closed; }
    void open();
    void close();

    // Ctrl+K toggles; while open every event is taken. True when the event was used.
    bool handle_event(const orvo_ui::InputEvent& event, orvo_ui::EventContext& ctx);
    void paint(orvo_ui::PaintContext& ctx);

    // The search view (query, results, selection) while searching.
    const orvo_ui::SearchView& search() const { return m_view; }
    orvo_ui::SearchView& search_mut() { return m_view; }
    // Runs a result's action: a sharing command opens its panel, anything else goes through the
    // application's operation handler.
    void invoke(const orvo_actions::ActionAddress& address);

    // The panels' field (join, server) and what the panel says (the invite, a result, an error).
    const orvo_ui::TextInput& field() const { return m_field; }
    orvo_ui::TextInput& field_mut() { return m_field; }
    const std::string& message() const { return m_message; }
    bool message_is_error() const { return m_error; }
    // Confirms the panel's field (Enter).
    void submit();

private:
    const orvo_ui::SearchCatalog* catalog();
    void show(Mode mode);

    ChatApp& m_app;
    orvo_ui::SearchView m_view;
    Mode m_mode = Mode::Closed;
    std::optional<orvo_ui::SearchCatalog> m_catalog;
    std::optional<std::vector<automerge::ChangeHash>> m_catalog_heads;  // settled_heads when built
    bool m_catalog_has_commands = false;
    orvo_ui::TextInput m_field{15, false};
    std::string m_message;
    bool m_error = false;
    orvo_ui::Rect m_panel;
};

}  // namespace chat
