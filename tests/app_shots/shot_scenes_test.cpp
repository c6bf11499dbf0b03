#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <orvo_ui/theme.h>

#include "app/shots/shot_renderer.h"
#include "scene_text.h"

namespace chat::shots {
namespace {

using chat::testing::regions_of;
using chat::testing::scene_has_text;

std::unique_ptr<PaintedShot> paint(const std::string& name, orvo_ui::PixelSize size = kDefaultShotSize) {
    auto shot = paint_shot(name, size);
    EXPECT_TRUE(shot.is_ok()) << name << ": " << (shot ? "" : shot.error());
    return shot ? std::move(*shot) : nullptr;
}

bool has_node(const HitRegions& regions, const std::string& id) {
    for (const HitRegion& region : regions.regions())
        if (region.node.id == id) return true;
    return false;
}

struct SceneCase {
    const char* scene;
    orvo_ui::PixelSize size;
    std::vector<std::string> texts;         // text runs that must be painted (substrings)
    std::vector<std::string> absent_texts;  // and must not
    std::vector<std::string> nodes;         // hit-region accessibility ids that must be present
    std::vector<std::string> absent_nodes;
};

// What every scene must show: the construction state is Acme Design's #design-crit.
TEST(ShotScenes, EachSceneShowsWhatItSetsUp) {
    const SceneCase cases[] = {
        {"narrow", {700, 800}, {"#design-crit", "That's the one."}, {"Acme Design channels"},
         {"chat.toggle-navigation", "chat.composer"}, {"chat.channel:c_crit"}},
        {"compact", {1000, 800}, {"#design-crit", "Acme Design channels", "VOICE", "Design Huddle"}, {},
         {"chat.channel:c_crit", "chat.voice-channel:c_huddle", "chat.composer"}, {"chat.toggle-navigation"}},
        {"history", kDefaultShotSize, {"↓ Jump to latest"}, {}, {"chat.jump-to-latest"}, {}},
        {"starter", kDefaultShotSize, {"My Workspace channels", "#general", "Available"}, {"Acme Design"},
         {"chat.channel:c_general", "chat.voice-channel:c_lounge"}, {"chat.channel:c_crit"}},
        {"edit", kDefaultShotSize,
         {"Enter to save · Esc to cancel", "Save", "Cancel", "Moving it to 3pm so the west-coast folks can make it."},
         {}, {"chat.message-edit", "chat.edit-save", "chat.edit-cancel"}, {}},
        {"composer", kDefaultShotSize, {"Shipping the composer on the shared TextInput", "Please check teh adress"}, {},
         {"chat.composer", "chat.send", "chat.attach", "chat.composer-emoji"}, {"chat.message-edit"}},
        {"attach", kDefaultShotSize, {"Share a file (2)", "call-overlay-v3.png", "design-handoff.png", "83 KB"}, {},
         {"chat.attach-pick:orvo-demo://call-grid", "chat.attach-pick:orvo-demo://shared-shot"}, {}},
        {"attach-loading", kDefaultShotSize, {"Share a file", "Loading attachments…"}, {}, {}, {}},
        {"attach-error", kDefaultShotSize, {"Attachment import failed: file is unavailable", "Share a file (2)"}, {},
         {"chat.attach-pick:orvo-demo://shared-shot"}, {}},
        {"people", kDefaultShotSize, {"People", "6 people · Acme Design", "You (you)", "Greta Moss", "#design-crit"},
         {"3 replies"}, {"chat.toggle-details", "chat.composer"}, {"chat.close-thread", "chat.thread-composer"}},
        {"thread-narrow", {700, 800}, {"Thread", "3 replies", "Perfect, that keeps the audio-only state legible."},
         {"6 people"}, {"chat.close-thread", "chat.thread-composer"}, {"chat.channel:c_crit"}},
        {"collaboration", kDefaultShotSize, {"Thread", "3 replies", "Acme Design channels", "#design-crit"}, {},
         {"chat.close-thread", "chat.thread-composer", "chat.composer", "chat.channel:c_crit"}, {}},
        // Open menus paint their items; the thread stays as constructed (closed panel) in "context".
        {"context", kDefaultShotSize, {"Delete", "Archive / unarchive", "Move up", "Move down"}, {"Pin / unpin"},
         {"chat.channel:c_frontend"}, {"chat.close-thread"}},
        {"msgmenu", kDefaultShotSize, {"Edit message", "Pin / unpin", "Delete message"}, {"Archive / unarchive"},
         {"chat.composer"}, {}},
        // Names outside the table render the reset state.
        {"no-such-scene", kDefaultShotSize, {"#design-crit"}, {"Thread", "Delete"}, {"chat.composer"},
         {"chat.close-thread"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        auto shot = paint(c.scene, c.size);
        ASSERT_TRUE(shot);
        for (const auto& text : c.texts) EXPECT_TRUE(scene_has_text(shot->scene, text)) << "missing text: " << text;
        for (const auto& text : c.absent_texts) EXPECT_FALSE(scene_has_text(shot->scene, text)) << "unexpected: " << text;
        for (const auto& id : c.nodes) EXPECT_TRUE(has_node(shot->regions, id)) << "missing region: " << id;
        for (const auto& id : c.absent_nodes) EXPECT_FALSE(has_node(shot->regions, id)) << "unexpected region: " << id;
    }
}

// The open menu is painted last, so its items are the scene's last texts, in display order.
TEST(ShotScenes, MenuScenesEndWithTheMenuItems) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"context", {"Delete", "Archive / unarchive", "Rename", "Move up", "Move down"}},
        {"msgmenu", {"Edit message", "Pin / unpin", "Delete message"}},
    };
    for (const auto& [scene, items] : cases) {
        auto shot = paint(scene);
        ASSERT_TRUE(shot);
        auto texts = chat::testing::scene_texts(shot->scene);
        ASSERT_GE(texts.size(), items.size()) << scene;
        EXPECT_EQ(std::vector<std::string>(texts.end() - static_cast<long>(items.size()), texts.end()), items) << scene;
    }
}

// In the narrow and compact layouts the open side panel lies over a dimmed conversation; when
// wide it is a column beside it.
TEST(ShotScenes, SidePanelDimsTheConversationOnlyWhenItLiesOverIt) {
    auto narrow = paint("thread-narrow", {700, 800});
    auto wide = paint("collaboration");
    ASSERT_TRUE(narrow && wide);
    EXPECT_EQ(regions_of<hit::Dismiss>(narrow->regions).size(), 1u);
    EXPECT_TRUE(regions_of<hit::Dismiss>(wide->regions).empty());
    // The reply input is on top of the backdrop, so it takes the click.
    for (const HitRegion* input : regions_of<hit::FocusThread>(narrow->regions))
        EXPECT_EQ(narrow->regions.at(input->rect.center()), input);
}

TEST(ShotScenes, AttachScenesDimTheWindowBehindTheTray) {
    for (const char* scene : {"attach", "attach-loading", "attach-error"}) {
        auto shot = paint(scene);
        ASSERT_TRUE(shot);
        EXPECT_EQ(regions_of<hit::Dismiss>(shot->regions).size(), 1u) << scene;
        // The tray tiles sit above the backdrop, so they receive the clicks.
        for (const HitRegion* tile : regions_of<hit::AttachPick>(shot->regions))
            EXPECT_EQ(shot->regions.at(tile->rect.center()), tile) << scene;
    }
}

TEST(ShotScenes, StatusLineToneFollowsItsText) {
    auto error = paint("attach-error");
    ASSERT_TRUE(error);
    auto loading = paint("attach-loading");
    ASSERT_TRUE(loading);
    // The error line is painted in the theme's danger colour, the loading line is not.
    using chat::testing::text_color;
    auto danger = orvo_ui::Theme::dark().colors.danger;
    EXPECT_EQ(text_color(error->scene, "Attachment import failed"), danger);
    auto loading_colour = text_color(loading->scene, "Loading attachments…");
    ASSERT_TRUE(loading_colour);
    EXPECT_NE(*loading_colour, danger);
}

TEST(ShotScenes, HistoryIsScrolledUpAndNotStuckToTheBottom) {
    auto history = paint("history");
    auto plain = paint("no-such-scene");
    ASSERT_TRUE(history && plain);
    EXPECT_FALSE(regions_of<hit::JumpToLatest>(history->regions).empty());
    EXPECT_TRUE(regions_of<hit::JumpToLatest>(plain->regions).empty());
    // The same message sits 220 pixels lower when the list is scrolled up by 220.
    auto menu_of = [](const HitRegions& regions, const std::string& msg) -> std::optional<orvo_ui::Rect> {
        for (const HitRegion* r : regions_of<hit::MessageMenu>(regions))
            if (std::get<hit::MessageMenu>(r->target).msg == msg) return r->rect;
        return std::nullopt;
    };
    auto before = menu_of(plain->regions, "m_greta");
    auto after = menu_of(history->regions, "m_greta");
    ASSERT_TRUE(before && after);
    EXPECT_NEAR(after->y - before->y, 220, 0.5);
}

}  // namespace
}  // namespace chat::shots
