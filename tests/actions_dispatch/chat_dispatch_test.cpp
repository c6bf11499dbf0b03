/*
 * Tests the chat action layer in three parts: the label and subject that chat_action_context gives
 * each action kind, which operation type each chat operation needs, and dispatch through an
 * ActionHost. DispatchTest builds a one-workspace fixture and registers chat actions whose
 * operations are collected in `operations` rather than carried out. Meanwhile `warnings` and the
 * BoundDispatch's recent actions record what the host did. Tests compare document heads before and
 * after to show that refused and failed actions leave the document unchanged.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "actions/chat_dispatch.h"
#include "actions/chat_resources.h"
#include "chat_fixture.h"
#include "doc/read_model.h"
#include "records/record_json.h"

using chat::ChatAction;
using chat::ChatOperation;
using chat_test::kMe;
using orvo_actions::OperationType;

TEST(ChatActionContext, LabelAndSubjectForEveryVariant) {
    namespace a = chat::action;
    // Each row pairs an action with its expected label and subject. The kind and entity together
    // form the subject id, so chat.message and m_new give chat.message:m_new.
    const struct {
        ChatAction::Variant action;
        const char* label;
        const char* kind;
        const char* entity;
    } rows[] = {
        {a::SendMessage{"c", "m_new", kMe, 1, "t", {}, {}, {}, {}}, "Send message", "chat.message", "m_new"},
        {a::EditMessage{"c", "m", "t", 1}, "Edit message", "chat.message", "m"},
        {a::DeleteMessage{"c", "m"}, "Delete message", "chat.message", "m"},
        {a::AddReaction{"c", "m", "👍", kMe}, "Add reaction", "chat.message", "m"},
        {a::RemoveReaction{"c", "m", "👍", kMe}, "Remove reaction", "chat.message", "m"},
        {a::PinMessage{"c", "m", true}, "Pin message", "chat.message", "m"},
        {a::PinMessage{"c", "m", false}, "Unpin message", "chat.message", "m"},
        {a::CreateChannel{"w", "", "c_new", "n", chat::ChannelKind::Text}, "Create channel", "chat.channel", "c_new"},
        {a::CreateCategory{"w", "cat_new", "n"}, "Create category", "chat.category", "cat_new"},
        {a::RenameCategory{"cat", "n"}, "Rename category", "chat.category", "cat"},
        {a::DeleteCategory{"cat"}, "Delete category", "chat.category", "cat"},
        {a::SetCategoryCollapsed{"cat", true}, "Collapse category", "chat.category", "cat"},
        {a::SetCategoryCollapsed{"cat", false}, "Expand category", "chat.category", "cat"},
        {a::ReorderChannel{"c", true}, "Move channel up", "chat.channel", "c"},
        {a::ReorderChannel{"c", false}, "Move channel down", "chat.channel", "c"},
        {a::RenameChannel{"c", "n"}, "Rename channel", "chat.channel", "c"},
        {a::DeleteChannel{"c"}, "Delete channel", "chat.channel", "c"},
        {a::ArchiveChannel{"c", true}, "Archive channel", "chat.channel", "c"},
        {a::ArchiveChannel{"c", false}, "Unarchive channel", "chat.channel", "c"},
        {a::MarkRead{"c_gen", kMe, 3}, "Mark channel read", "chat.channel", "c_gen"},
        {a::SetAgentWork{"c", "m", {}, {}}, "Update agent work", "chat.message", "m"},
        {a::JoinCall{"c_v", kMe}, "Join call", "chat.call", "c_v"},
        {a::LeaveCall{"c_v", kMe}, "Leave call", "chat.call", "c_v"},
        {a::SetCallState{"c_v", kMe, false, false, false, false}, "Update call state", "chat.call", "c_v"},
        {a::SetScreenShare{"c_v", kMe, true}, "Start presenting", "chat.call", "c_v"},
        {a::SetScreenShare{"c_v", kMe, false}, "Stop presenting", "chat.call", "c_v"},
        {a::SetCallTicket{"c_v", kMe, "t"}, "Update call connection", "chat.call", "c_v"},
    };
    // Collects distinct variant indices. The 27 rows cover 22 alternatives, since pin, collapse,
    // reorder, archive and screen share each appear twice, once for each label.
    std::set<size_t> variants;
    for (const auto& row : rows) {
        const ChatAction action{row.action};
        variants.insert(action.value.index());
        const auto context = chat::chat_action_context(action);
        EXPECT_EQ(context.app_id, "org.orvo.Chat");
        EXPECT_EQ(context.app_name, "Chat");
        EXPECT_EQ(context.label, row.label);
        ASSERT_TRUE(context.subject);
        EXPECT_EQ(context.subject->kind, row.kind) << row.label;
        EXPECT_EQ(context.subject->id, std::string(row.kind) + ":" + row.entity);
        // Message subjects are labelled "Message"; every other kind uses the entity id itself.
        EXPECT_EQ(context.subject->label, std::string(row.kind) == "chat.message" ? "Message" : row.entity);
    }
    EXPECT_EQ(variants.size(), 22u);
}

TEST(ChatOperationType, RejectionTexts) {
    // An operation with no type, as OpenChannel has here, is rejected with the same text as one
    // with the wrong type.
    const struct {
        ChatOperation operation;
        std::optional<OperationType> type;
        const char* error;  // "" when accepted
    } rows[] = {
        {{ChatOperation::RevealMessage{"w", "c", "m", {}}}, OperationType::Effect,
         "Chat navigation requires a View operation"},
        {{ChatOperation::OpenChannel{"w", "c"}}, std::nullopt, "Chat navigation requires a View operation"},
        {{ChatOperation::ImportAttachment{"c", "/a"}}, OperationType::View,
         "attachment import requires an Effect operation"},
        {{ChatOperation::RevealMessage{"w", "c", "m", {}}}, OperationType::View, ""},
        {{ChatOperation::ImportAttachment{"c", "/a"}}, OperationType::Effect, ""},
    };
    for (const auto& row : rows) {
        // Each operation is encoded to JSON with the row's type and decoded back; accepted ones
        // must round-trip to an equal value.
        orvo_actions::EncodedAction encoded{"chat.operation", chat::to_json_text(row.operation), row.type};
        auto decoded = chat::decode_chat_operation(encoded);
        // A non-empty error text means decoding must fail with exactly that detail.
        if (*row.error) {
            ASSERT_FALSE(decoded) << encoded.json;
            EXPECT_EQ(decoded.error().detail(), row.error);
        } else {
            ASSERT_TRUE(decoded) << decoded.error().display();
            EXPECT_EQ(decoded.value(), row.operation);
        }
    }
}

namespace {

// host is built from doc, executor and bound, so those members must be declared before it, as they
// are.
struct DispatchTest : ::testing::Test, chat_test::ChatFixture {
    orvo_actions::Executor executor;
    orvo_ui::BoundDispatch bound;
    orvo_ui::ActionHost host{doc, executor, &bound};
    std::vector<std::string> warnings;
    std::vector<ChatOperation> operations;

    void SetUp() override {
        host.set_warning_sink([this](std::string_view line) { warnings.emplace_back(line); });
        workspace("ws_a", "Alpha", 0);
        person(kMe, "You");
        text_channel("ws_a", "c_general", "general");
        message("c_general", "m_1", kMe, "hi");
        // Operations are recorded and reported ok, so tests can check what reached the handler
        // without anything being opened or imported.
        chat::register_chat_actions(executor, doc, [this](const ChatOperation& op, OperationType) {
            operations.push_back(op);
            return orvo_actions::ActionStatus::ok();
        });
    }
};

}  // namespace

TEST_F(DispatchTest, AppliesAndReportsHeadsBeforeAndAfter) {
    const auto before = doc.heads();
    ASSERT_TRUE(chat::dispatch_chat_action(host, ChatAction{ChatAction::PinMessage{"c_general", "m_1", true}}));
    EXPECT_TRUE(chat::read_messages(doc, "c_general").at(0).pinned);
    ASSERT_EQ(bound.recent_actions().size(), 1u);
    const auto& recent = bound.recent_actions().back();
    EXPECT_EQ(recent.label, "Pin message");
    EXPECT_EQ(recent.subject_id, "chat.message:m_1");
    EXPECT_EQ(recent.before, before);
    EXPECT_EQ(recent.after, doc.heads());
    // It is the undoable action because nothing has changed the document since it.
    EXPECT_EQ(bound.undoable(doc), &recent);
    EXPECT_TRUE(warnings.empty());

    // An action that changes nothing (pinning again) is not kept as a recent action.
    ASSERT_TRUE(chat::dispatch_chat_action(host, ChatAction{ChatAction::PinMessage{"c_general", "m_1", true}}));
    EXPECT_EQ(bound.recent_actions().size(), 1u);
}

TEST_F(DispatchTest, ARefusedActionSucceedsWithItsReasonAndLogsNothing) {
    const auto heads = doc.heads();
    const auto refused = chat::dispatch_chat_action(host, ChatAction{ChatAction::PinMessage{"c_general", "m_none", true}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused.refusal(), std::optional<std::string>("unknown message m_none"));
    // Through a resource's payload too: the reason reaches whoever dispatched it.
    auto channel = chat::resource_by_id(doc, {}, kMe, "chat.channel:c_general");
    ASSERT_TRUE(channel);
    // 65537 bytes is one over the 65536-byte limit named in the refusal.
    const auto post = channel->find_action("post")->resolve(orvo_actions::ActionArgs::with_text("value", std::string(65537, 'x')));
    const auto too_long = host.dispatch_encoded(post, {});
    ASSERT_TRUE(too_long);
    EXPECT_EQ(too_long.refusal(), std::optional<std::string>("text longer than 65536 bytes"));
    // Neither refusal moves the heads, logs a warning or becomes a recent action.
    EXPECT_EQ(doc.heads(), heads);
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(bound.recent_actions().empty());

    // Applied, or valid with nothing to change: no refusal.
    EXPECT_EQ(chat::dispatch_chat_action(host, ChatAction{ChatAction::PinMessage{"c_general", "m_1", true}}).refusal(),
              std::nullopt);
    EXPECT_EQ(chat::dispatch_chat_action(host, ChatAction{ChatAction::PinMessage{"c_general", "m_1", true}}).refusal(),
              std::nullopt);
}

TEST_F(DispatchTest, RecentActionsAreBounded) {
    orvo_ui::BoundDispatch small(2);
    orvo_ui::ActionHost small_host(doc, executor, &small);
    // Three renames into a log of capacity 2 keep the last two. The back one's after heads equal
    // the document's because it was the latest change.
    for (int i = 0; i < 3; ++i)
        chat::dispatch_chat_action(small_host,
                                   ChatAction{ChatAction::RenameChannel{"c_general", "n" + std::to_string(i)}});
    ASSERT_EQ(small.recent_actions().size(), 2u);
    EXPECT_EQ(small.recent_actions().front().label, "Rename channel");
    EXPECT_EQ(small.recent_actions().back().after, doc.heads());
    // Dispatched through host, so it lands in bound, not in small, yet it still moves the heads
    // past small's last action.
    chat::dispatch_chat_action(host, ChatAction{ChatAction::RenameChannel{"c_general", "other"}});
    EXPECT_EQ(small.undoable(doc), nullptr);  // something came after it
}

TEST_F(DispatchTest, FailureLogsOnceAndLeavesTheHeads) {
    orvo_actions::Executor empty;  // nothing registered for "chat.action"
    orvo_ui::ActionHost bare(doc, empty, &bound);
    std::vector<std::string> lines;
    bare.set_warning_sink([&](std::string_view line) { lines.emplace_back(line); });
    const auto heads = doc.heads();
    // Both dispatches through bare fail because nothing handles chat.action there, which gives the
    // two lines. The third goes through host, whose executor knows chat.action but gets JSON
    // without the id field, which adds one warning.
    EXPECT_FALSE(chat::dispatch_chat_action(bare, ChatAction{ChatAction::DeleteChannel{"c_general"}}));
    EXPECT_FALSE(bare.dispatch_encoded({"chat.action", "{\"DeleteChannel\":{}}", {}}, {}));
    EXPECT_FALSE(host.dispatch_encoded({"chat.action", "{\"DeleteChannel\":{}}", {}}, {}));  // missing field
    EXPECT_EQ(doc.heads(), heads);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("action dispatch failed")) << lines[0];
    ASSERT_EQ(warnings.size(), 1u);
    // The warning names the missing field.
    EXPECT_NE(warnings[0].find("missing field `id`"), std::string::npos) << warnings[0];
    EXPECT_TRUE(bound.recent_actions().empty());
}

TEST_F(DispatchTest, ResourcePayloadsRunThroughTheSamePath) {
    auto channel = chat::resource_by_id(doc, {}, kMe, "chat.channel:c_general");
    ASSERT_TRUE(channel);
    const auto post = channel->find_action("post")->resolve(orvo_actions::ActionArgs::with_text("value", "hello"));
    // The post payload becomes a second message after m_1.
    ASSERT_TRUE(host.dispatch_encoded(post, {}));
    const auto messages = chat::read_messages(doc, "c_general");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "hello");

    // open and attach resolve to chat operations, which reach the registered callback in order and
    // leave the document unchanged.
    ASSERT_TRUE(host.dispatch_encoded(channel->find_action("open")->resolve({}), {}));
    const auto attach = channel->find_action("attach")->resolve(orvo_actions::ActionArgs::with_text("value", "/f"));
    ASSERT_TRUE(host.dispatch_encoded(attach, {}));
    ASSERT_EQ(operations.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ChatOperation::OpenChannel>(operations[0].value));
    EXPECT_TRUE(std::holds_alternative<ChatOperation::ImportAttachment>(operations[1].value));
}
