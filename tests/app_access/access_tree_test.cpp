// The whole tree ChatApp hands to assistive tools: the root's label and description, the region
// nodes in painting order, the conversation heading and the message list with one node per
// top-level message.

#include <string>
#include <vector>

#include "app/access_tree.h"
#include "app_fixture.h"

namespace chat::testing {
namespace {

using orvo_ui::AccessNode;
using orvo_ui::Rect;

// Fixture over the app; each test paints its own hit regions before asking for the tree, since the
// region nodes come from the latest paint.
class AccessTreeTest : public AppFixture {
protected:
    // Six regions in painting order. Only the inbox, the channel and the main composer get nodes
    // (0, 1, 2); the message body, the channel missing from the document and the full-window
    // backdrop get none, which the tests below rely on.
    void paint_regions() {
        HitRegions regions;
        regions.push(Rect{0, 0, 40, 40}, hit::Inbox{});
        regions.push(Rect{0, 40, 200, 30}, hit::Channel{"c_general"});
        regions.push(Rect{300, 100, 600, 60}, hit::MessageMenu{"m_any"});
        regions.push(Rect{0, 70, 200, 30}, hit::Channel{"c_deleted_elsewhere"});
        regions.push(Rect{300, 700, 600, 60}, hit::FocusMain{});
        regions.push(Rect{0, 0, 1280, 800}, hit::Dismiss{});
        m_app->replace_hit_regions(std::move(regions));
    }
    // Ids of the direct children only, in order; nested nodes such as menu items are not included.
    static std::vector<std::string> ids(const AccessNode& node) {
        std::vector<std::string> out;
        for (const AccessNode& child : node.children) out.push_back(child.id);
        return out;
    }
};

TEST_F(AccessTreeTest, RootRegionNodesHeadingAndMessages) {
    paint_regions();
    const std::optional<AccessNode> tree = m_app->accessibility_tree();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->label, "Chat");
    EXPECT_EQ(tree->description, "Channels in the current Orvo workspace");
    // Region nodes come first in painting order, then the heading and the message list.
    EXPECT_EQ(ids(*tree), (std::vector<std::string>{"chat.inbox", "chat.channel:c_general", "chat.composer",
                                                    "conversation-heading", "message-list"}));

    const Channel* selected = m_app->selected_channel();
    ASSERT_TRUE(selected);
    const AccessNode* heading = tree->find("conversation-heading");
    EXPECT_EQ(heading->label, "# " + selected->name);
    EXPECT_EQ(heading->description, selected->topic);

    // Builds the expected row labels from the fixture's document: replies (messages with a parent)
    // are skipped, and the author's name comes from the people list, falling back to "Unknown
    // person", giving "{name}: {text}".
    std::vector<std::string> expected;
    for (const Message& message : messages(selected->id)) {
        if (message.parent) continue;
        std::string author = "Unknown person";
        for (const Person& person : read_snapshot(doc(), {}).people)
            if (person.id == message.author_id) author = person.name;
        expected.push_back(author + ": " + message.text);
    }
    // Without at least one top-level message the comparison below would pass on two empty lists.
    ASSERT_FALSE(expected.empty());
    const AccessNode* list = tree->find("message-list");
    EXPECT_EQ(list->label, "Messages");
    std::vector<std::string> labels;
    for (const AccessNode& row : list->children) {
        // Every row shares the id "message", so rows are told apart only by label and order.
        EXPECT_EQ(row.id, "message");
        labels.push_back(row.label);
    }
    EXPECT_EQ(labels, expected);
}

TEST_F(AccessTreeTest, InboxModeAndNoSelectedChannel) {
    paint_regions();
    // An empty channel id leaves no channel selected, so the tree has no heading to build.
    m_app->navigation().open_conversation(nav().selected_workspace, "");
    ASSERT_TRUE(m_app->semantic_action("chat.inbox", {orvo_ui::SemanticActionKind::Activate}));
    const std::optional<AccessNode> tree = m_app->accessibility_tree();
    EXPECT_EQ(tree->description, "Inbox: conversations across Orvo workspaces");
    EXPECT_TRUE(tree->find("chat.inbox")->state);
    // Without a channel there is no heading, and the list is empty.
    EXPECT_FALSE(tree->find("conversation-heading"));
    ASSERT_TRUE(tree->find("message-list"));
    EXPECT_TRUE(tree->find("message-list")->children.empty());
}

TEST_F(AccessTreeTest, TextFieldsCarryTheirText) {
    paint_regions();
    type("draft in progress");
    const std::optional<AccessNode> tree = m_app->accessibility_tree();
    EXPECT_EQ(tree->find("chat.composer")->value, "draft in progress");
}

TEST_F(AccessTreeTest, NodeRectanglesAndFocusByNodeIndex) {
    paint_regions();
    // Node 2 is the composer: the message body and the vanished channel have no node.
    EXPECT_EQ(m_app->accessible_node_rect(2), (Rect{300, 700, 600, 60}));
    // Index 3 has no rectangle even though the tree's fourth child is the heading: this index
    // counts region nodes only.
    EXPECT_FALSE(m_app->accessible_node_rect(3));
    EXPECT_TRUE(m_app->focus_accessible_node(2));
    EXPECT_EQ(m_app->state().overlays.focus_index, 2u);
    // A refused focus leaves the earlier focus index in place.
    EXPECT_FALSE(m_app->focus_accessible_node(3));
    EXPECT_EQ(m_app->state().overlays.focus_index, 2u);
}

TEST_F(AccessTreeTest, OpenMenuIsTheLastNodeAndTakesItemActions) {
    paint_regions();
    // The menu is opened for the channel region at point (50, 50) and becomes the root's last
    // child, after the message list.
    m_app->menus().open_for(hit::Channel{"c_general"}, {50, 50});
    const std::optional<AccessNode> tree = m_app->accessibility_tree();
    ASSERT_FALSE(tree->children.empty());
    const AccessNode& menu = tree->children.back();
    EXPECT_EQ(menu.role, orvo_ui::AccessRole::Menu);
    ASSERT_EQ(menu.children.size(), 5u);
    EXPECT_EQ(menu.children[1].id, "context-menu:item:1");
    EXPECT_EQ(menu.children[1].label, "Archive / unarchive");
    // Choosing an item runs it as a click would, and the menu closes.
    EXPECT_TRUE(m_app->semantic_action("context-menu:item:1", {orvo_ui::SemanticActionKind::Activate}));
    EXPECT_FALSE(m_app->menus().open_menu());
    // The archive is checked in the document's snapshot, not in the tree.
    bool archived = false;
    for (const Channel& channel : read_snapshot(doc(), {}).channels)
        if (channel.id == "c_general") archived = channel.archived;
    EXPECT_TRUE(archived);
    // With the menu closed the message list is the last child again and its items are gone, so the
    // same item action is refused.
    EXPECT_EQ(m_app->accessibility_tree()->children.back().id, "message-list");
    EXPECT_FALSE(m_app->semantic_action("context-menu:item:1", {orvo_ui::SemanticActionKind::Activate}));
}

}  // namespace
}  // namespace chat::testing
