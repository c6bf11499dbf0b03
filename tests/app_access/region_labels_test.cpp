// The region nodes' ids, labels, roles and states, from a small read model: unread suffixes,
// the inbox's ", from {workspace}" with its fallback, vanished objects, and the regions that
// get no node at all.

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>

#include "app/access_labels.h"
#include "app/chat_app.h"

namespace chat {
namespace {

using orvo_ui::AccessRole;
using orvo_ui::Rect;

// Read model for the label table: c_busy (2 unread) and c_talk (1 unread) give the inbox its total
// of 3, c_quiet is read and is the channel the test selects, c_orphan points at a workspace the
// model lacks, and message m_1 carries one reaction by u_me (👍) and one by another person only
// (🎉).
ReadModelSnapshot small_model() {
    ReadModelSnapshot model;
    model.workspaces.push_back(Workspace{.id = "ws_a", .name = "Acme"});
    model.categories.push_back(Category{.id = "cat_open", .workspace_id = "ws_a", .name = "Design"});
    model.categories.push_back(Category{.id = "cat_shut", .workspace_id = "ws_a", .name = "Archive", .collapsed = true});
    model.channels.push_back(Channel{.id = "c_quiet", .workspace_id = "ws_a", .name = "general"});
    model.channels.push_back(Channel{.id = "c_busy", .workspace_id = "ws_a", .name = "random", .unread = 2});
    model.channels.push_back(Channel{.id = "c_talk", .workspace_id = "ws_a", .name = "Standup",
                                     .kind = ChannelKind::Voice, .unread = 1});
    // Its workspace was deleted on another machine.
    model.channels.push_back(Channel{.id = "c_orphan", .workspace_id = "ws_gone", .name = "lost"});
    model.people.push_back(Person{.id = "u_me", .name = "Me"});
    Message message{.id = "m_1", .channel_id = "c_quiet", .author_id = "u_me", .text = "hi"};
    message.reactions.push_back(Reaction{"👍", {"u_other", "u_me"}});
    message.reactions.push_back(Reaction{"🎉", {"u_other"}});
    model.messages.push_back(message);
    return model;
}

// One row of the label table; an empty id means the region must get no node, and then label, role
// and state are not checked. Rows that leave role and state out expect a button that is not
// pressed.
struct LabelCase {
    const char* name;
    HitTarget target;
    bool inbox;
    std::optional<std::string> id;  // none: the region gets no node
    std::string label;
    AccessRole role = AccessRole::Button;
    bool state = false;
};

class RegionLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(RegionLabels, NodeFollowsTheTable) {
    const LabelCase& c = GetParam();
    const ReadModelSnapshot model = small_model();
    // The navigation and call are fixed for every row: sidebar on ws_a, c_quiet selected (so its
    // channel node is selected) and the microphone muted (so the mute toggle is pressed); only the
    // inbox flag varies.
    Navigation nav;
    nav.inbox = c.inbox;
    nav.sidebar_workspace = "ws_a";
    nav.selected_channel = "c_quiet";
    LocalCall call;
    call.muted = true;
    const RegionNamer namer(model, nav, call, "u_me");
    // An arbitrary rectangle; every node in the table must carry it unchanged.
    const Rect rect{10, 20, 30, 40};
    const std::optional<orvo_ui::AccessNode> node = namer.node(HitRegion{rect, c.target, {}});
    if (!c.id) {
        // The streamed id is evaluated only when the check fails, that is when a node exists.
        EXPECT_FALSE(node) << node->id;
        return;
    }
    ASSERT_TRUE(node);
    EXPECT_EQ(node->id, *c.id);
    EXPECT_EQ(node->label, c.label);
    EXPECT_EQ(node->role, c.role);
    EXPECT_EQ(node->state, c.state);
    EXPECT_EQ(node->rect, rect);
}

// Unread counts come from the model: the inbox sums 2 + 1 = 3, and a read channel drops the
// suffix. In inbox mode a channel label gains ", from {workspace}", falling back to "Orvo
// workspace" when the workspace is missing. A missing channel gets no node, but a missing category
// or message still does, with a generic label or the "Add" form. A picked path is labelled by its
// file name, or by the whole path when it ends in a slash.
INSTANTIATE_TEST_SUITE_P(
    Table, RegionLabels,
    ::testing::Values(
        LabelCase{"InboxCarriesTotalUnread", hit::Inbox{}, false, "chat.inbox", "Inbox, 3 unread",
                  AccessRole::NavigationEntry, false},
        LabelCase{"InboxSelectedInInboxMode", hit::Inbox{}, true, "chat.inbox", "Inbox, 3 unread",
                  AccessRole::NavigationEntry, true},
        LabelCase{"CurrentContextNamesWorkspace", hit::CurrentContext{}, false, "chat.current-context",
                  "Acme channels, current workspace", AccessRole::NavigationEntry, true},
        LabelCase{"ReadChannelHasNoSuffix", hit::Channel{"c_quiet"}, false, "chat.channel:c_quiet", "# general",
                  AccessRole::ListEntry, true},
        LabelCase{"UnreadChannel", hit::Channel{"c_busy"}, false, "chat.channel:c_busy", "# random, 2 unread",
                  AccessRole::ListEntry, false},
        LabelCase{"InboxNamesTheWorkspace", hit::Channel{"c_busy"}, true, "chat.channel:c_busy",
                  "# random, 2 unread, from Acme", AccessRole::ListEntry, false},
        LabelCase{"InboxFallsBackForVanishedWorkspace", hit::Channel{"c_orphan"}, true, "chat.channel:c_orphan",
                  "# lost, from Orvo workspace", AccessRole::ListEntry, false},
        LabelCase{"VoiceChannel", hit::VoiceChannel{"c_talk"}, false, "chat.voice-channel:c_talk",
                  "🔊 Standup, 1 unread", AccessRole::ListEntry, false},
        LabelCase{"VanishedChannelGetsNoNode", hit::Channel{"c_deleted"}, false, std::nullopt, ""},
        LabelCase{"VanishedVoiceChannelGetsNoNode", hit::VoiceChannel{"c_deleted"}, false, std::nullopt, ""},
        LabelCase{"ExpandedCategory", hit::CategoryToggle{"cat_open"}, false, "chat.category-toggle:cat_open",
                  "Collapse Design", AccessRole::Toggle, true},
        LabelCase{"CollapsedCategory", hit::CategoryToggle{"cat_shut"}, false, "chat.category-toggle:cat_shut",
                  "Expand Archive", AccessRole::Toggle, false},
        LabelCase{"VanishedCategory", hit::CategoryToggle{"cat_gone"}, false, "chat.category-toggle:cat_gone",
                  "Collapse category", AccessRole::Toggle, true},
        LabelCase{"AddChannelNamesWorkspaceAndCategory", hit::AddChannel{"ws_a", "cat_open"}, false,
                  "chat.add-channel:ws_a:cat_open", "Add channel"},
        LabelCase{"OwnReactionRemoves", hit::Reaction{"m_1", "👍"}, false, "chat.reaction:m_1:👍",
                  "Remove 👍 reaction", AccessRole::Toggle, true},
        LabelCase{"OthersReactionAdds", hit::Reaction{"m_1", "🎉"}, false, "chat.reaction:m_1:🎉",
                  "Add 🎉 reaction", AccessRole::Toggle, false},
        LabelCase{"ReactionOfVanishedMessageAdds", hit::Reaction{"m_gone", "👍"}, false, "chat.reaction:m_gone:👍",
                  "Add 👍 reaction", AccessRole::Toggle, false},
        LabelCase{"AttachPickUsesFileName", hit::AttachPick{"/home/me/Orvo/plan v2.pdf"}, false,
                  "chat.attach-pick:/home/me/Orvo/plan v2.pdf", "Attach plan v2.pdf"},
        LabelCase{"AttachPickWithoutFileNameUsesPath", hit::AttachPick{"shared/"}, false,
                  "chat.attach-pick:shared/", "Attach shared/"},
        LabelCase{"RenameIsSingleLine", hit::FocusRename{}, false, "chat.rename", "Rename field",
                  AccessRole::TextField, false},
        LabelCase{"ThreadComposerIsMultiLine", hit::FocusThread{}, false, "chat.thread-composer",
                  "Thread reply composer", AccessRole::MultiLineTextField, false},
        LabelCase{"MuteShowsItsState", hit::CallMute{}, false, "chat.call-mute", "Mute microphone",
                  AccessRole::Toggle, true},
        LabelCase{"DeafenOff", hit::CallDeafen{}, false, "chat.call-deafen", "Deafen call audio",
                  AccessRole::Toggle, false},
        LabelCase{"MessageBodyGetsNoNode", hit::MessageMenu{"m_1"}, false, std::nullopt, ""},
        LabelCase{"DragHandleGetsNoNode", hit::CallDragHandle{}, false, std::nullopt, ""},
        LabelCase{"BackdropGetsNoNode", hit::Dismiss{}, false, std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each call toggle is pressed by its own flag and by no other.
TEST(RegionLabelsCallToggles, EachFollowsItsOwnFlag) {
    // Each entry pairs a call toggle's region with a function that sets that toggle's flag, and
    // only that one, on a call.
    struct Toggle {
        HitTarget target;
        void (*press)(LocalCall& call);
    };
    const Toggle toggles[] = {
        {hit::CallParticipantsToggle{}, [](LocalCall& call) { call.overlay.participants_open = true; }},
        {hit::CallMute{}, [](LocalCall& call) { call.muted = true; }},
        {hit::CallDeafen{}, [](LocalCall& call) { call.deafened = true; }},
        {hit::CallAudioOnly{}, [](LocalCall& call) { call.audio_only = true; }},
        {hit::CallShareScreen{}, [](LocalCall& call) { call.sharing = true; }},
        {hit::CallExpand{}, [](LocalCall& call) { call.overlay.expanded = true; }},
    };
    // An empty model and default navigation: the toggles' states come from the call alone.
    const ReadModelSnapshot model;
    const Navigation nav;
    // Six toggles, each pressed in turn on a fresh call, give 36 checks: only the toggle whose
    // flag was set may report a pressed state, which catches two toggles reading the same flag.
    for (size_t pressed = 0; pressed < std::size(toggles); ++pressed) {
        LocalCall call;
        toggles[pressed].press(call);
        const RegionNamer namer(model, nav, call, "u_me");
        for (size_t i = 0; i < std::size(toggles); ++i) {
            // The rectangle is left empty; only role and state are checked.
            const auto node = namer.node(HitRegion{{}, toggles[i].target, {}});
            ASSERT_TRUE(node);
            EXPECT_EQ(node->role, AccessRole::Toggle) << node->id;
            EXPECT_EQ(node->state, i == pressed) << node->id << " with toggle " << pressed << " pressed";
        }
    }
}

TEST(RegionLabelsFallback, CurrentContextWithoutWorkspace) {
    const ReadModelSnapshot model;
    Navigation nav;
    // The sidebar points at a workspace the empty model lacks, so the current-context label takes
    // the generic name.
    nav.sidebar_workspace = "ws_gone";
    const LocalCall call;
    const RegionNamer namer(model, nav, call, "u_me");
    const auto node = namer.node(HitRegion{{}, hit::CurrentContext{}, {}});
    ASSERT_TRUE(node);
    EXPECT_EQ(node->label, "Current workspace channels, current workspace");
    // With no channels the total unread is zero and the inbox label has no count at all, not ", 0
    // unread".
    const auto inbox = namer.node(HitRegion{{}, hit::Inbox{}, {}});
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->label, "Inbox");
}

TEST(RegionLabelsRect, ComposerNodesTakeTheInputsOwnRectangle) {
    const ReadModelSnapshot model;
    const Navigation nav;
    const LocalCall call;
    const Rect region{0, 600, 800, 80};
    const Rect composer{20, 610, 700, 60};
    // The two extra rectangles are the laid-out main composer and reply input; the empty one
    // leaves the region's own rectangle in place, as the second check shows.
    const RegionNamer laid_out(model, nav, call, "u_me", composer, Rect{});
    // The main composer's node takes the input's rectangle in place of its wider region.
    EXPECT_EQ(laid_out.node(HitRegion{region, hit::FocusMain{}, {}})->rect, composer);
    // The reply input was never laid out: its region's rectangle stands.
    EXPECT_EQ(laid_out.node(HitRegion{region, hit::FocusThread{}, {}})->rect, region);
}

}  // namespace
}  // namespace chat
