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

}  // namespace

// The attachment picker open on two demonstration pictures; "attach-loading" also waits for a
// listing (that no job will deliver: the scene is painted once), "attach-error" shows a failure.
struct AttachmentScene {
    static void show(AttachmentFlow& flow, const std::string& name) {
        flow.m_files = {
            CandidateFile{.path = "orvo-demo://call-grid", .name = "call-overlay-v3.png", .size = 84992},
            CandidateFile{.path = "orvo-demo://shared-shot", .name = "design-handoff.png", .size = 132480},
        };
        flow.m_picker_open = true;
        if (name == "attach-loading") {
            flow.m_pending_listing = flow.m_next_listing++;
            flow.m_status = "Loading attachments…";
        }
        if (name == "attach-error") flow.m_status = "Attachment import failed: file is unavailable";
    }
};

void reset_scene(ChatApp& app) {
    app.navigation().close_thread();
    app.set_flap(ChatApp::Flap::Right, false, true);
    app.call().reset();
}

void apply_scene(ChatApp& app, const std::string& name) {
    if (name == "narrow") {
        reset_scene(app);
        app.set_flap(ChatApp::Flap::Left, false, true);
    } else if (name == "history") {
        reset_scene(app);
        app.navigation().scroll_by(220);
    } else if (name == "people") {
        app.navigation().close_thread();
        app.set_flap(ChatApp::Flap::Right, true, true);
        app.call().reset();
    } else if (name == "thread-narrow") {
        // The start thread is open.
        app.set_flap(ChatApp::Flap::Right, true, true);
        app.call().reset();
    } else if (name == "collaboration") {
        // The start thread beside the conversation; the call in "c_huddle" joins it once calls paint.
        app.set_flap(ChatApp::Flap::Right, true, false);
    } else if (name == "context") {
        // The channel menu opens once the viewport is known (apply_scene_after_layout).
    } else if (name == "starter") {
        app.use_starter_content();
        app.navigation().close_thread();
        app.call().reset();
    } else if (name == "attach" || name == "attach-loading" || name == "attach-error") {
        reset_scene(app);
        AttachmentScene::show(app.attachments(), name);
    } else {
        // "edit" and "composer" type into their inputs once the content is there (after layout).
        reset_scene(app);
    }
}

void apply_scene_after_layout(ChatApp& app, const std::string& name) {
    if (name == "context") app.menus().open_for(hit::Channel{"c_frontend"}, {240, 230});
    if (name == "msgmenu") app.menus().open_for(hit::MessageMenu{"m_me2"}, {360, 300});
    if (name == "edit") {
        app.composer().start_edit("m_me2");
        orvo_ui::TextInput& editor = app.composer().field(ActiveInput::Editor);
        editor.set_text(kEditText);
        editor.set_cursor_pos(editor.text().size());
    }
    if (name == "composer") app.composer().field(ActiveInput::Composer).set_text(kComposerDraft);
}

}  // namespace chat::shots
