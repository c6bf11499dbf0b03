#pragma once

// Changes where the user is (the Navigation): every change is one of the named transitions
// below; after a change of conversation the read model follows at once.

#include <functional>
#include <optional>
#include <string>

#include "app/navigation.h"

namespace chat {

struct ReadModelSnapshot;

class Navigator {
public:
    struct Hooks {
        // Brings the read model up to the selection.
        std::function<void()> refresh;
        std::function<void()> request_repaint;
        // A thread or a person's panel opened: the side panel slides in where it is folded away.
        std::function<void()> show_side_panel;
    };

    explicit Navigator(Hooks hooks);

    const Navigation& state() const { return m_nav; }
    // Painting keeps the list's scroll here between frames.
    ListScroll& scroll() { return m_nav.scroll; }

    // Selects a workspace, conversation and thread without the resets of the transitions (the
    // start selection); empty strings select nothing.
    void select(const std::string& workspace, const std::string& channel, std::optional<std::string> thread);
    // Opens a conversation: selection, no inbox, no thread, no reveal, no person, list at the bottom.
    void open_conversation(const std::string& workspace, const std::string& channel);
    // Opens the conversation of `message` and centres it; inside the thread of `parent` when given.
    void reveal_message(const std::string& workspace, const std::string& channel, const std::string& message,
                        std::optional<std::string> parent);
    // The person's panel in place of the thread.
    void show_person(const std::string& user);
    void open_inbox();
    // Leaves the inbox for the rail's current workspace (its conversation when it is already selected).
    void show_sidebar_workspace();
    // Opens the thread of `root`, or closes it when it is the open one.
    void toggle_thread(const std::string& root);
    void close_thread();
    void focus_composer();
    void focus_reply();
    // Forgets the revealed message and the selected person (any click does).
    void clear_reveal();
    void jump_to_latest();
    // Scrolls the list by `amount` logical pixels; a positive amount moves away from the bottom.
    void scroll_by(double amount);

    // After the document changed: a workspace or thread that is gone is replaced or closed.
    void repair(const ReadModelSnapshot& model);
    // With a workspace but no conversation (and not in the inbox), opens its first text channel.
    void pick_first_channel(const ReadModelSnapshot& model);

private:
    void changed();

    Hooks m_hooks;
    Navigation m_nav;
};

}  // namespace chat
