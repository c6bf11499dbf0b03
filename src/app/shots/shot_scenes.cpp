#include "app/shots/shot_scenes.h"

#include "app/chat_app.h"
#include "app/hit_region.h"

namespace chat::shots {

namespace {

constexpr const char* kEditText =
    "That's the one. Starting a huddle to walk through the grid — jump in. Moving it to 3pm so the west-coast "
    "folks can make it.";
constexpr const char* kComposerDraft =
    "Shipping the composer on the shared TextInput — real caret, selection, and Ctrl+C/V now.\n"
    "Enter sends, Shift+Enter for a new line.\nPlease check teh adress";

void close_flap(FlapState& flap) {
    flap.set_override(FlapOverride::Closed);
    flap.set_value(0);
}

void open_flap(FlapState& flap) {
    flap.set_override(FlapOverride::Open);
    flap.set_value(1);
}

}  // namespace

void reset_scene(ChatApp& app) {
    ChatState& state = app.state_mut();
    state.nav.open_thread.reset();
    close_flap(state.overlays.right_flap);
    app.call().reset();
}

void apply_scene(ChatApp& app, const std::string& name) {
    ChatState& state = app.state_mut();
    if (name == "narrow") {
        reset_scene(app);
        close_flap(state.overlays.left_flap);
    } else if (name == "history") {
        reset_scene(app);
        state.nav.scroll_offset = 220;
        state.nav.stick_to_bottom = false;
    } else if (name == "people") {
        state.nav.open_thread.reset();
        open_flap(state.overlays.right_flap);
        app.call().reset();
    } else if (name == "thread-narrow") {
        state.nav.open_thread = kStartThread;
        open_flap(state.overlays.right_flap);
        app.call().reset();
    } else if (name == "collaboration") {
        // The thread beside the conversation; the call in "c_huddle" joins it once calls paint.
        state.nav.open_thread = kStartThread;
        state.overlays.right_flap.set_override(FlapOverride::Open);
    } else if (name == "context") {
        // The channel menu opens once the viewport is known (apply_scene_after_layout).
    } else if (name == "starter") {
        state.flags.starter = true;
        state.nav.open_thread.reset();
        app.call().reset();
    } else if (name == "attach" || name == "attach-loading" || name == "attach-error") {
        reset_scene(app);
        AttachmentFlow& flow = app.attachments_mut();
        flow.show_files({
            CandidateFile{.path = "orvo-demo://call-grid", .name = "call-overlay-v3.png", .size = 84992},
            CandidateFile{.path = "orvo-demo://shared-shot", .name = "design-handoff.png", .size = 132480},
        });
        if (name == "attach-loading") {
            flow.show_loading();
            flow.set_status("Loading attachments…");
        }
        if (name == "attach-error") flow.set_status("Attachment import failed: file is unavailable");
    } else if (name == "edit") {
        reset_scene(app);
        state.nav.reply_focus = false;
        state.input.editing = "m_me2";
        state.input.editor.set_text(kEditText);
        state.input.editor.set_cursor_pos(state.input.editor.text().size());
        state.input.editor.set_focused(true);
    } else if (name == "composer") {
        reset_scene(app);
        state.nav.reply_focus = false;
        // Marked as the loaded draft of the start channel, so the first update keeps it.
        state.input.composer_draft_key = state.nav.selected_channel;
        state.input.composer.set_text(kComposerDraft);
        state.input.composer.set_focused(true);
    } else {
        reset_scene(app);
    }
}

void apply_scene_after_layout(ChatApp& app, const std::string& name) {
    if (name == "context") app.open_context_menu_for(hit::Channel{"c_frontend"}, {240, 230});
    if (name == "msgmenu") app.open_context_menu_for(hit::MessageMenu{"m_me2"}, {360, 300});
}

}  // namespace chat::shots
