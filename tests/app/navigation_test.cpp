// Chat operations through ChatApp: every navigation variant, their failure texts, the
// operation type checks, and the selection repair of the update.

#include "app_fixture.h"

#include "doc/seeds.h"
#include "records/record_json.h"

namespace chat::testing {
namespace {

using orvo_ui::OperationOutcome;
using orvo_ui::OperationType;
using Op = ChatOperation;

// Adds nothing to AppFixture; the cases rely on the fixture's starting state, where ws_acme and
// c_crit are selected and the m_concept thread is open.
class NavigationTest : public AppFixture {};

// One operation, the OperationType it is sent with, and the exact failure text it must produce.
struct FailureCase {
    const char* name;
    ChatOperation op;
    OperationType type;
    const char* message;
};

// Each case must fail with its own text and leave the selection, the open thread, the selected
// person and the right flap exactly as they were.
TEST_F(NavigationTest, FailuresReportTheirTextAndChangeNothing) {
    // The cases fall into two groups. Some name something that does not exist, or that belongs to
    // another workspace or channel. Others send a valid target with the wrong type. OpenPerson
    // gets the same type refusal as OpenChannel, so opening a person counts as navigation.
    const std::vector<FailureCase> cases = {
        {"unknown workspace", Op{Op::OpenWorkspace{"ws_gone"}}, OperationType::View, "workspace no longer exists"},
        {"channel of another workspace", Op{Op::OpenChannel{"ws_orvo", "c_crit"}}, OperationType::View,
         "conversation no longer exists"},
        {"unknown channel", Op{Op::OpenChannel{"ws_acme", "c_gone"}}, OperationType::View,
         "conversation no longer exists"},
        {"category of another workspace", Op{Op::OpenCategory{"ws_orvo", "cat_acme_main"}}, OperationType::View,
         "category no longer exists"},
        {"reveal in unknown channel", Op{Op::RevealMessage{"ws_acme", "c_gone", "m_open", std::nullopt}},
         OperationType::View, "conversation no longer exists"},
        {"reveal unknown message", Op{Op::RevealMessage{"ws_acme", "c_crit", "m_gone", std::nullopt}},
         OperationType::View, "message no longer exists"},
        {"reveal message of another channel", Op{Op::RevealMessage{"ws_acme", "c_frontend", "m_open", std::nullopt}},
         OperationType::View, "message no longer exists"},
        {"unknown person", Op{Op::OpenPerson{"u_gone"}}, OperationType::View, "person no longer exists"},
        {"empty attachment path", Op{Op::ImportAttachment{"c_crit", ""}}, OperationType::Effect,
         "attachment path is empty"},
        {"attachment into unknown channel", Op{Op::ImportAttachment{"c_gone", "/tmp/x.png"}}, OperationType::Effect,
         "conversation no longer exists"},
        {"navigation as effect", Op{Op::OpenChannel{"ws_acme", "c_general"}}, OperationType::Effect,
         "Chat navigation requires a View operation"},
        {"person as effect", Op{Op::OpenPerson{"u_nadia"}}, OperationType::Effect,
         "Chat navigation requires a View operation"},
        {"import as view", Op{Op::ImportAttachment{"c_crit", "/tmp/x.png"}}, OperationType::View,
         "attachment import requires an Effect operation"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies the whole Navigation before the operation, so the comparisons below see the state
        // from before the call rather than a live reference.
        const Navigation before = nav();
        OperationOutcome outcome = operate(c.op, c.type);
        EXPECT_EQ(outcome.kind, OperationOutcome::Kind::Failed);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(nav().selected_workspace, before.selected_workspace);
        EXPECT_EQ(nav().selected_channel, before.selected_channel);
        EXPECT_EQ(nav().open_thread, before.open_thread);
        EXPECT_EQ(nav().selected_person, before.selected_person);
        // Successful reveals and person opens set the right flap to Open (see the later tests). A
        // failure must not do that, so the flap stays Automatic.
        EXPECT_EQ(m_app->state().overlays.right_flap.override_state(), FlapOverride::Automatic);
    }
}

// perform_operation is the encoded entry point: a kind string plus a JSON payload, decoded and
// then checked against the operation's type.
TEST_F(NavigationTest, EncodedOperationsAreDecodedTypeCheckedOrLeftAlone) {
    orvo_ui::Operation view{"chat.operation", to_json_text(Op{Op::OpenChannel{"ws_orvo", "c_kernel"}}),
                            OperationType::View};
    // A View operation carrying OpenChannel is handled like the direct call and moves the
    // selection to c_kernel.
    EXPECT_EQ(m_app->perform_operation(view).kind, OperationOutcome::Kind::Handled);
    EXPECT_EQ(nav().selected_channel, "c_kernel");

    orvo_ui::Operation effect = view;
    effect.type = OperationType::Effect;
    effect.payload = to_json_text(Op{Op::OpenChannel{"ws_acme", "c_general"}});
    // The same kind with an Effect type decodes fine but is refused by the type check. The
    // selection stays on c_kernel from the step before.
    OperationOutcome refused = m_app->perform_operation(effect);
    EXPECT_EQ(refused.kind, OperationOutcome::Kind::Failed);
    EXPECT_EQ(refused.message, "Chat navigation requires a View operation");
    EXPECT_EQ(nav().selected_channel, "c_kernel");

    // A payload that decodes to no known ChatOperation gives NotHandled rather than Failed. A
    // foreign kind also gives NotHandled, even with a valid payload.
    EXPECT_EQ(m_app->perform_operation({"chat.operation", "{\"Nope\":{}}", OperationType::View}).kind,
              OperationOutcome::Kind::NotHandled);
    EXPECT_EQ(m_app->perform_operation({"other.kind", view.payload, OperationType::View}).kind,
              OperationOutcome::Kind::NotHandled);
}

// The reveal opens a thread and focuses the reply input, and the scroll moves the list up.
// OpenChannel must clear all of that.
TEST_F(NavigationTest, OpenChannelOpensTheConversationFresh) {
    m_app->navigation().reveal_message("ws_acme", "c_crit", "m_open", "m_concept");
    m_app->navigation().scroll_by(300);
    // Guards the precondition: without reply focus here, the EXPECT_FALSE on reply_focus below
    // would prove nothing.
    ASSERT_TRUE(nav().reply_focus);
    ASSERT_EQ(operate(Op{Op::OpenChannel{"ws_orvo", "c_kernel"}}).kind, OperationOutcome::Kind::Handled);
    EXPECT_EQ(nav().selected_workspace, "ws_orvo");
    EXPECT_EQ(nav().selected_channel, "c_kernel");
    EXPECT_FALSE(nav().inbox);
    EXPECT_FALSE(nav().open_thread);
    EXPECT_FALSE(nav().revealed_message);
    EXPECT_FALSE(nav().reply_focus);
    // Offset 0 together with stick_to_bottom means the new conversation starts at its newest
    // messages.
    EXPECT_EQ(nav().scroll.offset, 0);
    EXPECT_TRUE(nav().scroll.stick_to_bottom);
    EXPECT_EQ(m_app->selected_channel()->name, "kernel");

    // Opens the inbox and then opens the same channel the fixture started on. The inbox flag must
    // still clear even though the channel does not change.
    m_app->navigation().open_inbox();
    ASSERT_EQ(operate(Op{Op::OpenChannel{"ws_acme", "c_crit"}}).kind, OperationOutcome::Kind::Handled);
    EXPECT_FALSE(nav().inbox);
}

// Opening a workspace leaves no channel selected; the empty string stands for no channel, not a
// missing optional.
TEST_F(NavigationTest, OpenWorkspaceSelectsNoChannel) {
    ASSERT_EQ(operate(Op{Op::OpenWorkspace{"ws_jam"}}).kind, OperationOutcome::Kind::Handled);
    EXPECT_EQ(nav().selected_workspace, "ws_jam");
    EXPECT_EQ(nav().selected_channel, "");
    EXPECT_FALSE(nav().open_thread);
    // The sidebar workspace belongs to the rail and is not moved by opening another workspace.
    EXPECT_EQ(nav().sidebar_workspace, "ws_acme");
}

// A category opens its first channel. A category with no channels still opens its workspace but
// selects no channel.
TEST_F(NavigationTest, OpenCategoryOpensItsFirstChannelOrNone) {
    ASSERT_EQ(operate(Op{Op::OpenCategory{"ws_acme", "cat_acme_voice"}}).kind, OperationOutcome::Kind::Handled);
    EXPECT_EQ(nav().selected_channel, "c_standup");

    // The dispatch result is not checked. The OpenCategory below would fail with "category no
    // longer exists" if the category had not been created.
    m_app->dispatch(ChatAction{ChatAction::CreateCategory{"ws_orvo", "cat_empty", "Empty"}});
    ASSERT_EQ(operate(Op{Op::OpenCategory{"ws_orvo", "cat_empty"}}).kind, OperationOutcome::Kind::Handled);
    EXPECT_EQ(nav().selected_workspace, "ws_orvo");
    EXPECT_EQ(nav().selected_channel, "");
}

TEST_F(NavigationTest, RevealingAReplyOpensItsThreadAndTheSidePanel) {
    // Finds a reply in c_crit by its parent field, so the test does not depend on the reply's id.
    const std::vector<Message> crit = messages("c_crit");
    std::string reply;
    for (const Message& m : crit)
        if (m.parent == std::optional<std::string>("m_concept")) reply = m.id;
    ASSERT_FALSE(reply.empty());
    // Closes the thread and scrolls up, so the reveal below is seen reopening the thread while
    // leaving the offset as it was.
    m_app->navigation().close_thread();
    m_app->navigation().scroll_by(120);

    ASSERT_EQ(operate(Op{Op::RevealMessage{"ws_acme", "c_crit", reply, "m_concept"}}).kind,
              OperationOutcome::Kind::Handled);
    EXPECT_EQ(nav().open_thread, "m_concept");
    EXPECT_EQ(nav().revealed_message, reply);
    // to_revealed asks the next layout to scroll the revealed message into view. That is why the
    // offset is unchanged right after the operation.
    EXPECT_TRUE(nav().scroll.to_revealed);
    EXPECT_TRUE(nav().reply_focus);
    EXPECT_FALSE(nav().scroll.stick_to_bottom);
    EXPECT_EQ(nav().scroll.offset, 120);  // the reveal's layout moves it, not the operation
    EXPECT_EQ(m_app->state().overlays.right_flap.override_state(), FlapOverride::Open);

    // Revealing a top-level message, with no parent, closes the open thread and drops reply focus.
    ASSERT_EQ(operate(Op{Op::RevealMessage{"ws_acme", "c_crit", "m_open", std::nullopt}}).kind,
              OperationOutcome::Kind::Handled);
    EXPECT_FALSE(nav().open_thread);
    EXPECT_FALSE(nav().reply_focus);
    EXPECT_EQ(nav().revealed_message, "m_open");
}

// OpenPerson switches to the workspace and channel of the person's first conversation, even across
// workspaces, and opens the right flap.
TEST_F(NavigationTest, OpenPersonFindsTheirFirstConversationAndShowsThePeoplePanel) {
    // Owen first appears in c_crit (author of m_owen, and a reaction on m_concept).
    ASSERT_EQ(operate(Op{Op::OpenChannel{"ws_orvo", "c_kernel"}}).kind, OperationOutcome::Kind::Handled);
    ASSERT_EQ(operate(Op{Op::OpenPerson{"u_owen"}}).kind, OperationOutcome::Kind::Handled);
    EXPECT_EQ(nav().selected_workspace, "ws_acme");
    EXPECT_EQ(nav().selected_channel, "c_crit");
    EXPECT_EQ(nav().selected_person, "u_owen");
    EXPECT_FALSE(nav().open_thread);
    EXPECT_EQ(m_app->state().overlays.right_flap.override_state(), FlapOverride::Open);

    // A person with no message anywhere keeps the selection.
    seed_detail::write_person(doc(), "u_quiet", "Quiet Person", "QP", 4, "online");
    doc().commit();
    ASSERT_EQ(operate(Op{Op::OpenChannel{"ws_orvo", "c_kernel"}}).kind, OperationOutcome::Kind::Handled);
    // Still Handled: only selected_person changes, and c_kernel stays selected.
    ASSERT_EQ(operate(Op{Op::OpenPerson{"u_quiet"}}).kind, OperationOutcome::Kind::Handled);
    EXPECT_EQ(nav().selected_channel, "c_kernel");
    EXPECT_EQ(nav().selected_person, "u_quiet");
}

TEST_F(NavigationTest, DeletedWorkspaceSelectsTheFirstRemainingOne) {
    ASSERT_EQ(operate(Op{Op::OpenChannel{"ws_jam", "c_ideas"}}).kind, OperationOutcome::Kind::Handled);
    // Deletes the workspace through the raw document, bypassing ChatApp's actions, so only the
    // repair run by the next frame can fix the selection.
    automerge::Document& d = doc();
    auto workspaces = d.get(automerge::kRoot, "workspaces");
    ASSERT_TRUE(workspaces);
    ASSERT_TRUE(d.del(workspaces->obj, "ws_jam"));
    d.commit();
    // The repair happens during the frame's update, not at the delete. Without this frame the
    // selection would still name ws_jam.
    frame();
    EXPECT_EQ(nav().selected_workspace, "ws_acme");
    EXPECT_EQ(nav().sidebar_workspace, "ws_acme");
    // The replacement workspace is selected with no channel, rather than one of its channels.
    EXPECT_EQ(nav().selected_channel, "");
}

TEST_F(NavigationTest, AThreadWhoseRootIsGoneCloses) {
    ASSERT_EQ(nav().open_thread, "m_concept");
    // Deleting the thread's root message; the next frame's repair closes the thread.
    m_app->dispatch(ChatAction{ChatAction::DeleteMessage{"c_crit", "m_concept"}});
    frame();
    EXPECT_FALSE(nav().open_thread);
}

}  // namespace
}  // namespace chat::testing
