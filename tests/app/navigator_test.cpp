// The navigator's transitions on their own: what each one resets, and when the read model and
// the side panel are asked to follow.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/navigator.h"
#include "doc/read_model_cache.h"

namespace chat {
namespace {

// Counts how often each hook ran. busy_navigator zeroes it after setup, so only the tested step's
// calls are counted.
struct Calls {
    int refreshes = 0;
    int repaints = 0;
    int side_panels = 0;
};

// A navigator in the middle of things: a thread open with the reply input focused, a revealed
// message, and the list scrolled up.
Navigator busy_navigator(Calls& calls) {
    // The hooks capture calls by reference, so the Calls passed in must outlive the returned
    // Navigator. Each test keeps both in the same scope.
    Navigator nav(Navigator::Hooks{
        .refresh = [&calls] { ++calls.refreshes; },
        .request_repaint = [&calls] { ++calls.repaints; },
        .show_side_panel = [&calls] { ++calls.side_panels; },
    });
    // select, then a reveal with a parent (which opens the m_root thread with reply focus), then a
    // scroll of 300 that takes the list off the bottom.
    nav.select("ws_a", "c_a", std::nullopt);
    nav.reveal_message("ws_a", "c_a", "m_reply", "m_root");
    nav.scroll_by(300);
    // Discards the hook calls made during setup.
    calls = {};
    return nav;
}

TEST(Navigator, TransitionsResetWhatTheyLeaveBehind) {
    // The expected state after one step. at_bottom covers both stick_to_bottom and a zero offset,
    // and side_panels is how often the side panel hook ran.
    struct Case {
        const char* name;
        std::function<void(Navigator&)> step;
        std::optional<std::string> thread;
        bool reply_focus;
        bool revealed;
        bool inbox;
        bool at_bottom;
        int side_panels;
    };
    // Example: toggle_thread on the already open m_root closes it, while toggle_thread on m_other
    // opens that thread with reply focus and asks once for the side panel.
    const std::vector<Case> cases = {
        {"open a conversation", [](Navigator& n) { n.open_conversation("ws_b", "c_b"); }, std::nullopt, false, false,
         false, true, 0},
        {"open the inbox", [](Navigator& n) { n.open_inbox(); }, std::nullopt, false, true, true, false, 0},
        {"close the thread", [](Navigator& n) { n.close_thread(); }, std::nullopt, false, true, false, false, 0},
        {"toggle the open thread", [](Navigator& n) { n.toggle_thread("m_root"); }, std::nullopt, false, true, false,
         false, 0},
        {"toggle another thread", [](Navigator& n) { n.toggle_thread("m_other"); }, "m_other", true, true, false,
         false, 1},
        {"show a person", [](Navigator& n) { n.show_person("u_b"); }, std::nullopt, false, false, false, false, 1},
        {"focus the composer", [](Navigator& n) { n.focus_composer(); }, "m_root", false, true, false, false, 0},
        {"jump to the latest", [](Navigator& n) { n.jump_to_latest(); }, "m_root", true, true, false, true, 0},
    };
    for (const Case& c : cases) {
        Calls calls;
        Navigator nav = busy_navigator(calls);
        c.step(nav);
        const Navigation& state = nav.state();
        EXPECT_EQ(state.open_thread, c.thread) << c.name;
        EXPECT_EQ(state.reply_focus, c.reply_focus) << c.name;
        EXPECT_EQ(state.revealed_message.has_value(), c.revealed) << c.name;
        EXPECT_EQ(state.inbox, c.inbox) << c.name;
        EXPECT_EQ(state.scroll.stick_to_bottom, c.at_bottom) << c.name;
        // Leaving the bottom must keep the 300 offset from setup, and returning to it must zero
        // the offset, so the two checks always agree with at_bottom.
        EXPECT_EQ(state.scroll.offset == 0, c.at_bottom) << c.name;
        EXPECT_EQ(calls.side_panels, c.side_panels) << c.name;
        // Every transition asks for at least one repaint, whatever else it changes.
        EXPECT_GE(calls.repaints, 1) << c.name;
    }
}

TEST(Navigator, OpeningAConversationBringsTheReadModelAlong) {
    Calls calls;
    Navigator nav = busy_navigator(calls);
    nav.open_conversation("ws_b", "c_b");
    // Exactly one refresh: changing the conversation rebuilds the read model once.
    EXPECT_EQ(calls.refreshes, 1);
    EXPECT_EQ(nav.state().selected_workspace, "ws_b");
    EXPECT_EQ(nav.state().selected_channel, "c_b");
    EXPECT_FALSE(nav.state().scroll.to_revealed);
}

TEST(Navigator, RepairReplacesAMissingWorkspaceAndClosesAMissingThread) {
    Calls calls;
    Navigator nav = busy_navigator(calls);
    // The snapshot holds only ws_z, so the selected ws_a is missing and must be replaced.
    ReadModelSnapshot model;
    model.workspaces.push_back(Workspace{.id = "ws_z"});
    // Repair picks the first remaining workspace for both the selection and the sidebar, clears
    // the channel, and closes the thread and its reply focus.
    nav.repair(model);
    EXPECT_EQ(nav.state().selected_workspace, "ws_z");
    EXPECT_EQ(nav.state().sidebar_workspace, "ws_z");
    EXPECT_EQ(nav.state().selected_channel, "");
    EXPECT_FALSE(nav.state().open_thread);
    EXPECT_FALSE(nav.state().reply_focus);
    EXPECT_EQ(calls.refreshes, 1);

    // Nothing to repair: nothing changes, and the read model is not rebuilt.
    nav.repair(model);
    // The refresh count stays at 1 because the second repair finds nothing to fix.
    EXPECT_EQ(calls.refreshes, 1);
    EXPECT_EQ(nav.state().selected_workspace, "ws_z");
}

}  // namespace
}  // namespace chat
