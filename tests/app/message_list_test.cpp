// The conversation list's row heights: stuck to the bottom, a frame measures only the rows that
// reach into the view and counts the others with an estimate until later frames measure them.
// What shows must not depend on that: each case below paints a channel whose long messages wrap
// over several lines (so estimates are far off), applies a step, and compares the rows on screen
// with an application that had measured every row before the step.

#include <functional>
#include <map>

#include <orvo_ui/scene.h>
#include <orvo_ui/theme.h>

#include "app_fixture.h"
#include "doc/apply_chat_action.h"

namespace chat::testing {
namespace {

constexpr int kMessages = 240;

class MessageListTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        m_channel = nav().selected_channel;
        ASSERT_FALSE(m_channel.empty());
        std::string paragraph;
        for (int i = 0; i < kMessages; ++i) {
            ChatAction::SendMessage send;
            send.channel = m_channel;
            send.id = "m_list_" + std::to_string(i);
            send.author = m_app->local_user().user_id;
            send.ts = 1782400000 + i * 60;
            // Every third message wraps over many lines; every fifth has explicit line breaks.
            send.text = "note " + std::to_string(i);
            if (i % 3 == 0)
                for (int w = 0; w < 30 + i % 4 * 10; ++w) send.text += " words that wrap";
            if (i % 5 == 0) send.text += "\nsecond line\nthird line";
            apply_chat_action(doc(), ChatAction{send});
        }
        ASSERT_TRUE(m_store->flush());
        frame();
    }

    // One frame's paint; returns whether the application asked for another frame.
    bool paint() {
        m_scene.clear();
        orvo_ui::PaintContext ctx{m_scene, m_text, m_theme, m_monotonic, {1280, 800}, 1.0};
        m_app->paint(ctx);
        return m_app->take_repaint_request();
    }

    // Paints until no more frames are asked for; returns how many frames that took.
    int paint_until_settled() {
        int frames = 1;
        while (paint()) ++frames;
        return frames;
    }

    std::map<std::string, orvo_ui::Rect> rows_on_screen() const {
        std::map<std::string, orvo_ui::Rect> rows;
        for (const HitRegion& region : m_app->state().overlays.regions.regions())
            if (const auto* row = std::get_if<hit::MessageMenu>(&region.target)) rows[row->msg] = region.rect;
        return rows;
    }

    void expect_same_rows(const std::map<std::string, orvo_ui::Rect>& got,
                          const std::map<std::string, orvo_ui::Rect>& want, const std::string& step) {
        ASSERT_FALSE(want.empty()) << step;
        ASSERT_EQ(got.size(), want.size()) << step;
        for (const auto& [id, rect] : want) {
            auto found = got.find(id);
            ASSERT_NE(found, got.end()) << step << ": " << id;
            EXPECT_NEAR(found->second.y, rect.y, 1e-6) << step << ": " << id;
            EXPECT_NEAR(found->second.height, rect.height, 1e-6) << step << ": " << id;
        }
    }

    std::string m_channel;
    orvo_ui::Theme m_theme = orvo_ui::Theme::dark();
    orvo_ui::Scene m_scene;
};

TEST_F(MessageListTest, TheFirstFrameMeasuresTheViewAndLaterFramesTheRest) {
    EXPECT_TRUE(paint());  // rows above the view are estimated until the next frames measure them
    auto lazily = rows_on_screen();
    int frames = paint_until_settled();
    EXPECT_LE(frames, kMessages / 100 + 2);
    EXPECT_FALSE(paint());
    EXPECT_TRUE(nav().scroll.stick_to_bottom);
    expect_same_rows(rows_on_screen(), lazily, "all measured");
    // The newest message sits at the bottom of the list.
    EXPECT_TRUE(lazily.count("m_list_" + std::to_string(kMessages - 1)));
}

TEST_F(MessageListTest, StepsRightAfterTheFirstFrameShowWhatFullyMeasuredHeightsShow) {
    struct Case {
        const char* name;
        std::function<void()> step;
        std::function<void()> undo;  // puts the document back as the next run needs it
    };
    auto remove_arrived = [this] {
        ASSERT_TRUE(m_app->dispatch(ChatAction{ChatAction::DeleteMessage{m_channel, "m_list_arrived"}}));
        frame();
    };
    const Case cases[] = {
        {"wheel three lines up",
         [this] { send(orvo_ui::WheelEvent{{700, 400}, 0, 3, false, 0}); }},
        {"wheel up, a message arrives",
         [this] {
             send(orvo_ui::WheelEvent{{700, 400}, 0, 2, false, 0});
             ChatAction::SendMessage send;
             send.channel = m_channel;
             send.id = "m_list_arrived";
             send.author = m_app->local_user().user_id;
             send.ts = 1782477000;
             send.text = "arrived while reading";
             ASSERT_TRUE(m_app->dispatch(ChatAction{send}));
             frame();
         },
         remove_arrived},
        {"reveal the oldest message",
         [this] {
             m_app->navigation().reveal_message(nav().selected_workspace, m_channel, "m_list_1", std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        // Fully measured first.
        open_app(std::make_unique<ChatApp>());
        paint_until_settled();
        c.step();
        paint();
        auto want = rows_on_screen();
        double want_offset = nav().scroll.offset;
        if (c.undo) c.undo();

        // The step right after the first frame, while most rows only have an estimate.
        open_app(std::make_unique<ChatApp>());
        ASSERT_TRUE(paint()) << c.name;
        c.step();
        paint();
        EXPECT_NEAR(nav().scroll.offset, want_offset, 1e-6) << c.name;
        expect_same_rows(rows_on_screen(), want, c.name);
        if (c.undo) c.undo();
    }
}

}  // namespace
}  // namespace chat::testing
