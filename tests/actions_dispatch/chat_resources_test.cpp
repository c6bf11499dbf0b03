/*
 * Checks how the chat document is offered as action resources. root_resources builds a bounded
 * top-level tree, and resource_by_id resolves one id of the form "chat.<kind>:<key>". Each
 * resource lists actions whose resolve step yields either an encoded ChatAction (kind
 * "chat.action") or an operation (kind "chat.operation"). Every test seeds the document through
 * ChatFixture and looks resources up as kMe. Where the payload matters, it decodes the JSON back
 * into a ChatAction and compares it field by field.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/chat_resources.h"
#include "chat_fixture.h"
#include "doc/read_model.h"
#include "records/record_json.h"

using chat::ChatAction;
using chat_test::kMe;
using orvo_actions::ActionArgs;
using orvo_actions::OperationType;
using orvo_actions::Resource;

namespace {

struct ResourcesTest : ::testing::Test, chat_test::ChatFixture {
    // Resolves one id against the live document as kMe; an empty optional means the id names
    // nothing.
    std::optional<Resource> by_id(const std::string& id) { return chat::resource_by_id(doc, {}, kMe, id); }

    // The labels, lookups and action lists below assume exactly these records: one workspace, kMe
    // and u_jo, a text and a voice channel, a category and one message by u_jo in c_general.
    void standard() {
        workspace("ws_a", "Alpha", 0);
        person(kMe, "You");
        person("u_jo", "Jo");
        text_channel("ws_a", "c_general", "general");
        voice_channel("ws_a", "c_lounge", "Lounge");
        category("ws_a", "cat_x", "Projects");
        message("c_general", "m_1", "u_jo", "hello there");
    }
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void; a failed read is still reported with the JSON that caused it.
ChatAction decoded_action(const orvo_actions::EncodedAction& encoded) {
    EXPECT_EQ(encoded.kind, "chat.action");
    auto read = chat::read_chat_action(encoded.json);
    EXPECT_TRUE(read.is_ok()) << encoded.json;
    return read.value();
}

// Keeps the resource's own order, so comparisons check the order actions are offered in, not just
// their set.
std::vector<std::string> action_ids(const Resource& r) {
    std::vector<std::string> ids;
    for (const auto& a : r.actions()) ids.push_back(a.id());
    return ids;
}

}  // namespace

TEST_F(ResourcesTest, RootKeepsEightWorkspacesWithTheOpenOneFirst) {
    // ws_9 has the highest order but is named as open, so it leads, and the rest follow by order
    // starting with ws_0. Only eight of the ten workspaces plus the People node make the nine
    // roots, and People lists 23 of the 30 people.
    for (int i = 0; i < 10; ++i) workspace("ws_" + std::to_string(i), "W" + std::to_string(i), i);
    for (int i = 0; i < 30; ++i) person("u_p" + std::to_string(10 + i), "P");
    const auto roots = chat::root_resources(doc, {"ws_9"}, kMe);
    ASSERT_EQ(roots.size(), 9u);
    EXPECT_EQ(roots[0].id(), "chat.workspace:ws_9");
    EXPECT_EQ(roots[1].id(), "chat.workspace:ws_0");
    EXPECT_EQ(roots.back().id(), "chat.people");
    EXPECT_EQ(roots.back().label(), "People");
    EXPECT_EQ(roots.back().children().size(), 23u);
}

TEST_F(ResourcesTest, BudgetOfSeventyTwoCoversWorkspacesChannelsAndCategories) {
    workspace("ws_a", "A", 0);
    workspace("ws_b", "B", 1);
    for (int i = 0; i < 100; ++i) text_channel("ws_a", "c_" + std::to_string(i), "ch");
    category("ws_a", "cat_a", "Cat");
    const auto roots = chat::root_resources(doc, {}, kMe);
    ASSERT_EQ(roots.size(), 2u);  // ws_b does not fit any more
    // ws_a's node plus 71 of its 100 channels use up the 72 entries, so its category and ws_b are
    // left out while the People node is still appended.
    EXPECT_EQ(roots[0].children().size(), 71u);
    EXPECT_EQ(roots[0].children()[0].id(), "chat.channel:c_0");
    EXPECT_EQ(roots[1].id(), "chat.people");

    // With room left, categories follow the channels and the next workspace gets the rest.
    automerge::Document small;
    // Swapping in an empty document starts the second scenario from nothing; the first document
    // ends up in small and is dropped with it.
    std::swap(doc, small);
    workspace("ws_a", "A", 0);
    workspace("ws_b", "B", 1);
    for (int i = 0; i < 68; ++i) text_channel("ws_a", "c_" + std::to_string(i), "ch");
    category("ws_a", "cat_a", "Cat");
    text_channel("ws_b", "c_b", "b");
    const auto again = chat::root_resources(doc, {}, kMe);
    ASSERT_EQ(again.size(), 3u);
    // With only 68 channels there is room, so the category comes after every channel of ws_a.
    EXPECT_EQ(again[0].children().back().id(), "chat.category:cat_a");
    EXPECT_EQ(again[1].children().size(), 1u);  // 1 + 68 + 1 + 1 + 1 = 72
}

TEST_F(ResourcesTest, Labels) {
    standard();
    workspace("ws_blank", "   ", 1);
    text_channel("ws_a", "c_empty", "");
    voice_channel("ws_a", "c_vempty", "  ");
    message("c_general", "m_long", kMe, std::string(100, 'x'));
    message("c_general", "m_accent", "u_gone", "  " + std::string(80, 'e') + "\xc3\xa9 ");
    // Blank or whitespace-only names fall back to "Workspace" or "channel", and channel labels
    // take "# " or "🔊 " by kind. Message labels are "author: text": the author is the person's
    // name, or the raw id when the person is unknown. The text is trimmed and cut to 72
    // characters, so m_accent's 80 e's stop before the é.
    const std::pair<const char*, std::string> cases[] = {
        {"chat.workspace:ws_a", "Alpha"},
        {"chat.workspace:ws_blank", "Workspace"},
        {"chat.channel:c_general", "# general"},
        {"chat.channel:c_empty", "# channel"},
        {"chat.channel:c_vempty", "🔊 channel"},
        {"chat.channel:c_lounge", "🔊 Lounge"},
        {"chat.call:c_lounge", "Call: Lounge"},
        {"chat.category:cat_x", "Projects"},
        {"chat.person:u_jo", "Jo"},
        {"chat.people", "People"},
        {"chat.message:m_1", "Jo: hello there"},
        {"chat.message:m_long", "You: " + std::string(72, 'x')},
        {"chat.message:m_accent", "u_gone: " + std::string(72, 'e')},
    };
    for (const auto& [id, label] : cases) {
        auto r = by_id(id);
        ASSERT_TRUE(r) << id;
        EXPECT_EQ(r->label(), label) << id;
        EXPECT_EQ(r->id(), id);
    }
}

TEST_F(ResourcesTest, UnknownIdsResolveToNothing) {
    standard();
    // Each id is close to a real one: an empty key, a call on a text channel, an attachment on a
    // message without one, reactions on m_1 when it has none, and a suffix after "chat.people".
    for (const char* id : {"chat.message:m_nope", "chat.thing:x", "chat.channel:", "chat.call:c_general",
                           "chat.attachment:m_1", "chat.reaction:m_1", "chat.reaction:m_1:👍", "chat.peoplex"})
        EXPECT_FALSE(by_id(id)) << id;
}

TEST_F(ResourcesTest, MessagesResolveInWhicheverChannelHoldsThem) {
    standard();
    workspace("ws_b", "Beta", 1);
    text_channel("ws_b", "c_beta", "beta");
    // Twenty filler messages put m_b in a second channel and m_g19 last in the first, and both
    // must still resolve.
    for (int i = 0; i < 20; ++i) message("c_general", "m_g" + std::to_string(i), "u_jo", "filler");
    message("c_beta", "m_b", "u_jo", "in beta");
    apply(ChatAction::AddReaction{"c_beta", "m_b", "🎉", "u_jo"});
    // The second pass writes a person without committing, so the same lookups must also hold while
    // the document has pending ops.
    for (bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "committed" : "with uncommitted ops");
        if (!committed) chat::seed_detail::write_person(doc, "u_new", "New", "NN", 0, "online");
        ASSERT_EQ(doc.pending_ops() == 0, committed);
        auto found = by_id("chat.message:m_b");
        ASSERT_TRUE(found);
        EXPECT_EQ(found->label(), "Jo: in beta");
        EXPECT_TRUE(by_id("chat.reaction:m_b:🎉"));
        EXPECT_TRUE(by_id("chat.message:m_g19"));
        EXPECT_FALSE(by_id("chat.message:m_gone"));
    }
}

// Every action of every resource kind: id, label, parameter, payload form and destructive flag.
TEST_F(ResourcesTest, ActionsTable) {
    // After standard() and u_jo's 👍 on m_1, nothing is archived, collapsed or pinned and kMe has
    // not reacted, so the table lists the default action set.
    standard();
    apply(ChatAction::AddReaction{"c_general", "m_1", "👍", "u_jo"});
    struct Row {
        const char* resource;
        const char* id;
        const char* label;
        const char* param_label;  // "" for none
        const char* placeholder;
        const char* payload;  // "action", "view" or "effect"
        bool destructive;
    };
    // Rows for one resource must appear in the order it offers its actions, because the final loop
    // compares the collected ids as a sequence.
    const Row rows[] = {
        {"chat.person:u_jo", "open", "Open person", "", "", "view", false},
        {"chat.workspace:ws_a", "open", "Open workspace", "", "", "view", false},
        {"chat.workspace:ws_a", "new-channel", "New channel", "Name", "channel name…", "action", false},
        {"chat.workspace:ws_a", "new-category", "New category", "Name", "category name…", "action", false},
        {"chat.channel:c_general", "open", "Open conversation", "", "", "view", false},
        {"chat.channel:c_general", "post", "Post message", "Message", "type a message…", "action", false},
        {"chat.channel:c_general", "attach", "Attach file", "File path", "/var/workspace/report.pdf", "effect", false},
        {"chat.channel:c_general", "rename", "Rename channel", "Name", "channel name…", "action", false},
        {"chat.channel:c_general", "archive", "Archive channel", "", "", "action", false},
        {"chat.channel:c_general", "mark-read", "Mark as read", "", "", "action", false},
        {"chat.channel:c_general", "delete", "Delete channel", "", "", "action", true},
        {"chat.category:cat_x", "open", "Open category", "", "", "view", false},
        {"chat.category:cat_x", "rename", "Rename category", "Name", "category name…", "action", false},
        {"chat.category:cat_x", "collapse", "Collapse category", "", "", "action", false},
        {"chat.category:cat_x", "delete", "Delete category", "", "", "action", true},
        {"chat.call:c_lounge", "open", "Open call conversation", "", "", "view", false},
        {"chat.call:c_lounge", "join", "Join call", "", "", "action", false},
        {"chat.message:m_1", "open", "Reveal message", "", "", "view", false},
        {"chat.message:m_1", "edit", "Edit message", "Message", "new text…", "action", false},
        {"chat.message:m_1", "react", "Add reaction", "Emoji", "👍", "action", false},
        {"chat.message:m_1", "pin", "Pin message", "", "", "action", false},
        {"chat.message:m_1", "delete", "Delete message", "", "", "action", true},
        {"chat.reaction:m_1:👍", "open-message", "Reveal message", "", "", "view", false},
        {"chat.reaction:m_1:👍", "add", "Add my reaction", "", "", "action", false},
    };
    std::map<std::string, std::vector<std::string>> expected_ids;
    for (const Row& row : rows) {
        expected_ids[row.resource].push_back(row.id);
        auto r = by_id(row.resource);
        ASSERT_TRUE(r) << row.resource;
        const auto* spec = r->find_action(row.id);
        ASSERT_NE(spec, nullptr) << row.resource << " " << row.id;
        EXPECT_EQ(spec->label(), row.label) << row.id;
        EXPECT_EQ(spec->is_destructive(), row.destructive) << row.resource << " " << row.id;
        if (*row.param_label) {
            ASSERT_TRUE(spec->parameter()) << row.id;
            EXPECT_EQ(spec->parameter()->label, row.param_label);
            EXPECT_EQ(spec->parameter()->placeholder, row.placeholder);
        } else {
            EXPECT_FALSE(spec->parameter()) << row.id;
        }
        // Every action is resolved with the same text argument, whether or not it takes a
        // parameter, only to see what kind of payload it produces.
        const auto encoded = spec->resolve(ActionArgs::with_text("value", "x"));
        // No operation type means an encoded ChatAction, and View marks opening something in the
        // window. Any other type is counted as an effect, as attach is.
        const std::string payload = !encoded.operation_type ? "action"
                                    : *encoded.operation_type == OperationType::View ? "view"
                                                                                      : "effect";
        EXPECT_EQ(payload, row.payload) << row.resource << " " << row.id;
        EXPECT_EQ(encoded.kind, payload == "action" ? "chat.action" : "chat.operation");
    }
    // Also proves each resource offers no actions beyond those in the table.
    for (const auto& [resource, ids] : expected_ids) EXPECT_EQ(action_ids(*by_id(resource)), ids) << resource;
}

TEST_F(ResourcesTest, ConditionalActionsFollowTheDocument) {
    standard();
    apply(ChatAction::ArchiveChannel{"c_general", true});
    apply(ChatAction::SetCategoryCollapsed{"cat_x", true});
    apply(ChatAction::PinMessage{"c_general", "m_1", true});
    apply(ChatAction::AddReaction{"c_general", "m_1", "🎉", kMe});
    // Each applied state swaps an action for its opposite: archive for unarchive, collapse for
    // expand, pin for unpin.
    EXPECT_TRUE(by_id("chat.channel:c_general")->find_action("unarchive"));
    EXPECT_FALSE(by_id("chat.channel:c_general")->find_action("archive"));
    EXPECT_TRUE(by_id("chat.category:cat_x")->find_action("expand"));
    EXPECT_TRUE(by_id("chat.message:m_1")->find_action("unpin"));
    auto reaction = by_id("chat.reaction:m_1:🎉");
    ASSERT_TRUE(reaction);
    // A reaction's label is its emoji and count; since kMe is now among its reactors it offers
    // remove instead of add.
    EXPECT_EQ(reaction->label(), "🎉 · 1");
    EXPECT_EQ(action_ids(*reaction), (std::vector<std::string>{"open-message", "remove"}));
    auto message = by_id("chat.message:m_1");
    ASSERT_EQ(message->children().size(), 1u);
    EXPECT_EQ(message->children()[0].id(), "chat.reaction:m_1:🎉");
}

TEST_F(ResourcesTest, CallTogglesCarryTheOtherFlags) {
    standard();
    apply(ChatAction::SetCallState{"c_lounge", kMe, false, false, true, true});  // deafened, audio only
    auto call = by_id("chat.call:c_lounge");
    ASSERT_TRUE(call);
    // The offered toggles follow the current state: deafened gives undeafen and audio only gives
    // enable-camera.
    EXPECT_EQ(action_ids(*call), (std::vector<std::string>{"open", "leave", "mute", "undeafen", "enable-camera"}));
    // Resolves a toggle with no arguments and returns the call state it would write.
    auto state = [&](const char* id) {
        return std::get<ChatAction::SetCallState>(decoded_action(call->find_action(id)->resolve({})).value);
    };
    // Each toggle writes a complete SetCallState rather than a single flag, so the whole expected
    // state is spelled out.
    EXPECT_EQ(state("mute"), (ChatAction::SetCallState{"c_lounge", kMe, false, true, true, true}));
    EXPECT_EQ(state("undeafen"), (ChatAction::SetCallState{"c_lounge", kMe, true, false, false, true}));
    EXPECT_EQ(state("enable-camera"), (ChatAction::SetCallState{"c_lounge", kMe, true, false, true, false}));

    // A second state, muted, checks unmute the same way.
    apply(ChatAction::SetCallState{"c_lounge", kMe, false, true, false, false});
    auto muted = by_id("chat.call:c_lounge");
    const auto unmute =
        std::get<ChatAction::SetCallState>(decoded_action(muted->find_action("unmute")->resolve({})).value);
    EXPECT_EQ(unmute, (ChatAction::SetCallState{"c_lounge", kMe, true, false, false, false}));
    // The voice channel carries its call as a child.
    EXPECT_EQ(by_id("chat.channel:c_lounge")->children().at(0).id(), "chat.call:c_lounge");
}

TEST_F(ResourcesTest, TextParametersBuildThePayloadAtInvokeTime) {
    standard();
    auto channel = by_id("chat.channel:c_general");
    auto post = std::get<ChatAction::SendMessage>(
        decoded_action(channel->find_action("post")->resolve(ActionArgs::with_text("value", " hi "))).value);
    // The text is kept untrimmed. The id is "m_" plus 32 more characters (34 in all), and the
    // timestamp is chosen at resolve time, later than the fixture's.
    EXPECT_EQ(post.text, " hi ");
    EXPECT_EQ(post.author, kMe);
    EXPECT_EQ(post.channel, "c_general");
    EXPECT_EQ(post.id.size(), 34u);
    EXPECT_TRUE(post.id.starts_with("m_"));
    EXPECT_GT(post.ts, 1700000000);

    // Attach trims the surrounding spaces and newline but keeps the space inside the path, and it
    // produces an operation rather than an action.
    auto attach = channel->find_action("attach")->resolve(ActionArgs::with_text("value", "  /tmp/a b.pdf\n"));
    auto op = chat::read_chat_operation(attach.json);
    ASSERT_TRUE(op.is_ok());
    EXPECT_EQ(op.value(), (chat::ChatOperation{chat::ChatOperation::ImportAttachment{"c_general", "/tmp/a b.pdf"}}));

    auto ws = by_id("chat.workspace:ws_a");
    // With no argument, new-channel falls back to the name "new-channel", and a blank category
    // name falls back to "New Category". Both get generated ids with their kind's prefix.
    auto created = std::get<ChatAction::CreateChannel>(decoded_action(ws->find_action("new-channel")->resolve({})).value);
    EXPECT_EQ(created.name, "new-channel");
    EXPECT_TRUE(created.id.starts_with("c_"));
    auto cat = std::get<ChatAction::CreateCategory>(
        decoded_action(ws->find_action("new-category")->resolve(ActionArgs::with_text("value", "  "))).value);
    EXPECT_EQ(cat.name, "New Category");
    EXPECT_TRUE(cat.id.starts_with("cat_"));

    // The emoji is trimmed, and the reaction is filed as kMe on m_1's channel.
    auto react = std::get<ChatAction::AddReaction>(decoded_action(
        by_id("chat.message:m_1")->find_action("react")->resolve(ActionArgs::with_text("value", " 🎉 "))).value);
    EXPECT_EQ(react, (ChatAction::AddReaction{"c_general", "m_1", "🎉", kMe}));
}
