#pragma once

// ChatApp on a temporary data directory, driven without a window: frames are run by calling
// update (and paint where the layout matters) with the store the toolkit would lend.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <orvo_ui/persist.h>
#include <orvo_ui/text_renderer.h>

#include "app/chat_app.h"
#include "doc/data_dir.h"
#include "doc/read_model.h"

namespace chat::testing {

class TempDataDir {
public:
    TempDataDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "chat-app-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
        setenv("ORVO_CHAT_DATA", m_path.c_str(), 1);
        // The loopback media service: no desktop session in tests.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("WAYLAND_DISPLAY");
    }
    ~TempDataDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class AppFixture : public ::testing::Test {
protected:
    // The text renderer's font library loads its configuration on a thread of its own, reading
    // the environment as it goes; tests that change their environment (a private session bus)
    // would race with it (setenv may move the environment a reader is walking), so the fixture
    // waits for the fonts before any test starts.
    AppFixture() { m_text.measure("Ag", 14); }

    void SetUp() override { open_app(std::make_unique<ChatApp>()); }

    void open_app(std::unique_ptr<ChatApp> app) {
        m_app.reset();
        m_store.reset();
        auto store = orvo_ui::persist::open_migrating("so.orvo.chat", workspace_file(m_dir.path()));
        ASSERT_TRUE(store) << store.error();
        m_store = std::make_unique<orvo_ui::persist::Store>(std::move(store.value()));
        m_app = std::move(app);
        m_app->set_wall_clock([this] { return m_now; });
        frame();
    }

    void frame() {
        orvo_ui::FrameContext ctx;
        ctx.now = m_monotonic;
        ctx.window_size = {m_size.width, m_size.height};
        ctx.store = m_store.get();
        m_app->update(ctx);
    }

    // Layout flags and flaps for a window of this size, as paint computes them.
    void layout(double width, double height = 800, double text_scale = 1.0) {
        m_size = {width, height};
        m_app->apply_layout(orvo_ui::Rect{0, 0, width, height}, text_scale, m_monotonic);
    }

    orvo_ui::EventContext event_context() {
        orvo_ui::EventContext ctx;
        ctx.now = m_monotonic;
        ctx.window_size = m_size;
        ctx.text = &m_text;
        ctx.store = m_store.get();
        return ctx;
    }
    bool send(const orvo_ui::InputEvent& event) {
        orvo_ui::EventContext ctx = event_context();
        return m_app->input_event(event, ctx);
    }
    void press_key(orvo_ui::Key key, uint32_t modifiers = 0) {
        send(orvo_ui::KeyEvent{key, true, false, modifiers});
        send(orvo_ui::KeyEvent{key, false, false, modifiers});
    }
    void type(const std::string& text) { send(orvo_ui::TextEvent{text}); }
    void click_at(orvo_ui::Point p) {
        send(orvo_ui::PointerButtonEvent{p, orvo_ui::PointerButton::Primary, true, 1, 0});
        send(orvo_ui::PointerButtonEvent{p, orvo_ui::PointerButton::Primary, false, 1, 0});
    }

    orvo_ui::OperationOutcome operate(const ChatOperation& op,
                                      orvo_ui::OperationType type = orvo_ui::OperationType::View) {
        return m_app->perform_chat_operation(op, type);
    }

    automerge::Document& doc() { return m_store->document(); }
    const Navigation& nav() { return m_app->state().nav; }
    std::vector<Message> messages(const std::string& channel) { return read_messages(doc(), channel); }
    std::vector<std::string> recent_labels() {
        std::vector<std::string> out;
        for (const auto& action : m_app->recent_dispatches().recent_actions()) out.push_back(action.label);
        return out;
    }

    TempDataDir m_dir;
    std::unique_ptr<orvo_ui::persist::Store> m_store;
    std::unique_ptr<ChatApp> m_app;
    orvo_ui::TextRenderer m_text;
    orvo_ui::Size m_size{1280, 800};
    double m_monotonic = 100.0;
    std::int64_t m_now = 1782477600;
};

}  // namespace chat::testing
