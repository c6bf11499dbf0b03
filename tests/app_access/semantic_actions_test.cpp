// Semantic actions from assistive tools: which are handled, which are reported as not handled
// (unknown targets, menu items without a menu, text editing where no input takes it, kinds a
// node does not answer), and what the handled ones change.

#include "app_fixture.h"
#include "doc/read_model.h"

namespace chat::testing {
namespace {

using orvo_ui::Rect;
using orvo_ui::SemanticAction;
using orvo_ui::SemanticActionKind;

// Eight regions covering the four text fields, two buttons, a channel and a message body; each
// refused case below targets one of them or an id that has none.
class SemanticActionsTest : public AppFixture {
protected:
    void paint_regions() {
        HitRegions regions;
        regions.push(Rect{0, 0, 40, 40}, hit::Inbox{});
        regions.push(Rect{0, 40, 200, 30}, hit::Channel{"c_general"});
        regions.push(Rect{0, 70, 200, 30}, hit::FocusRename{});
        regions.push(Rect{300, 600, 500, 60}, hit::FocusEdit{});
        regions.push(Rect{300, 700, 500, 60}, hit::FocusMain{});
        regions.push(Rect{900, 700, 300, 60}, hit::FocusThread{});
        regions.push(Rect{820, 700, 40, 40}, hit::Send{});
        regions.push(Rect{300, 100, 600, 60}, hit::MessageMenu{"m_any"});
        m_app->replace_hit_regions(std::move(regions));
    }
};

struct RefusedCase {
    const char* name;
    const char* target;
    SemanticAction action;
};

class NotHandled : public SemanticActionsTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(NotHandled, ReportedAndChangesNothing) {
    const RefusedCase& c = GetParam();
    paint_regions();
    // Closing the thread leaves the thread composer without an input to take text, which one
    // refused case relies on.
    m_app->navigation().close_thread();
    // Navigation is copied first so the checks below can show the refused action left inbox mode
    // and the selected channel as they were, along with both empty drafts.
    const Navigation before = nav();
    EXPECT_FALSE(m_app->semantic_action(c.target, c.action));
    EXPECT_EQ(nav().inbox, before.inbox);
    EXPECT_EQ(nav().selected_channel, before.selected_channel);
    EXPECT_EQ(m_app->state().input.composer.text(), "");
    EXPECT_EQ(m_app->state().input.reply.text(), "");
}

// The refusals fall into three groups: ids with no node this frame (an unknown channel, a
// well-formed id with no painted region, the message body, a menu item with no menu, the empty
// id); text fields whose input is not active; and action kinds the node's role does not answer,
// such as Focus or SetValue on a button and Press on a text field.
INSTANTIATE_TEST_SUITE_P(
    Table, NotHandled,
    ::testing::Values(
        RefusedCase{"UnknownNode", "chat.channel:c_nowhere", {SemanticActionKind::Activate}},
        RefusedCase{"NodeWithoutRegionThisFrame", "chat.start-call", {SemanticActionKind::Activate}},
        RefusedCase{"MessageBodyHasNoNode", "chat.message-menu:m_any", {SemanticActionKind::Activate}},
        RefusedCase{"MenuItemWithoutMenu", "context-menu:item:0", {SemanticActionKind::Activate}},
        RefusedCase{"ThreadComposerWithoutThread", "chat.thread-composer", {SemanticActionKind::Insert, "hi"}},
        RefusedCase{"RenameFieldWithoutRename", "chat.rename", {SemanticActionKind::SetValue, "new"}},
        RefusedCase{"EditFieldWithoutEdit", "chat.message-edit", {SemanticActionKind::Insert, "x"}},
        RefusedCase{"FocusOnButton", "chat.inbox", {SemanticActionKind::Focus}},
        RefusedCase{"TextEditingOnButton", "chat.send", {SemanticActionKind::SetValue, "x"}},
        RefusedCase{"PressOnTextField", "chat.composer", {SemanticActionKind::Press}},
        RefusedCase{"EmptyId", "", {SemanticActionKind::Activate}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SemanticActionsTest, ActivateAndPressRunTheClickEffect) {
    paint_regions();
    EXPECT_TRUE(m_app->semantic_action("chat.inbox", {SemanticActionKind::Activate}));
    EXPECT_TRUE(nav().inbox);
    // Press acts as Activate does; selecting a channel also leaves inbox mode.
    EXPECT_TRUE(m_app->semantic_action("chat.channel:c_general", {SemanticActionKind::Press}));
    EXPECT_FALSE(nav().inbox);
    EXPECT_EQ(nav().selected_channel, "c_general");
}

TEST_F(SemanticActionsTest, ComposerEditingWritesTheDraft) {
    paint_regions();
    m_app->navigation().focus_reply();
    ASSERT_TRUE(nav().reply_focus);
    // Editing the composer moves the keyboard off the reply input, replaces the draft and stores
    // it in the document for the selected channel.
    EXPECT_TRUE(m_app->semantic_action("chat.composer", {SemanticActionKind::SetValue, "from a screen reader"}));
    EXPECT_FALSE(nav().reply_focus);
    EXPECT_EQ(m_app->state().input.composer.text(), "from a screen reader");
    EXPECT_TRUE(m_app->state().input.composer.focused());
    EXPECT_EQ(draft_text(doc(), nav().selected_channel), "from a screen reader");
}

TEST_F(SemanticActionsTest, ThreadComposerEditingWithThreadOpen) {
    paint_regions();
    ASSERT_EQ(nav().open_thread, std::string(kStartThread));
    ASSERT_FALSE(nav().reply_focus);
    // The fixture opens a thread, so the thread composer takes the insert and gets the keyboard.
    EXPECT_TRUE(m_app->semantic_action("chat.thread-composer", {SemanticActionKind::Insert, "reply"}));
    EXPECT_TRUE(nav().reply_focus);
    EXPECT_EQ(m_app->state().input.reply.text(), "reply");
    EXPECT_EQ(m_app->active_input(), ActiveInput::Reply);
}

TEST_F(SemanticActionsTest, RenameFieldWhileRenaming) {
    paint_regions();
    m_app->composer().start_rename(RenameTarget{RenameTarget::Kind::Channel, "c_general"});
    // Accepted only because a rename is under way; the NotHandled table shows the same action
    // refused otherwise.
    EXPECT_TRUE(m_app->semantic_action("chat.rename", {SemanticActionKind::SetValue, "announcements"}));
    EXPECT_EQ(m_app->state().input.rename.text(), "announcements");
}

TEST_F(SemanticActionsTest, FocusOnTextFieldRunsItsClickEffect) {
    paint_regions();
    ASSERT_EQ(nav().open_thread, std::string(kStartThread));
    ASSERT_FALSE(nav().reply_focus);
    // Focus, refused on a button, is accepted on a text field and gives it the keyboard as a click
    // would.
    EXPECT_TRUE(m_app->semantic_action("chat.thread-composer", {SemanticActionKind::Focus}));
    EXPECT_TRUE(nav().reply_focus);
}

}  // namespace
}  // namespace chat::testing
