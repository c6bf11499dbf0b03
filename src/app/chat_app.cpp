#include "app/chat_app.h"

#include <algorithm>
#include <cstdio>

#include <orvo_ui/persist.h>
#include <orvo_ui/text_renderer.h>

#include "actions/chat_dispatch.h"
#include "call/media_service.h"
#include "doc/document_writes.h"
#include "doc/migrate_demo_paths.h"
#include "doc/read_model.h"
#include "doc/seeds.h"

namespace chat {

double layout_width(double viewport_width, double text_scale) {
    return viewport_width / std::max(1.0, text_scale);
}

ChatApp::ChatApp()
    : m_own_doc(std::make_unique<automerge::Document>()),
      m_doc(m_own_doc.get()),
      m_images(std::make_unique<orvo_ui::ImageStore>()),
      m_media(MediaService::create_loopback()) {
    m_me = LocalIdentity{std::string(kDemoPersonId), std::string(kDemoPersonName), std::string(kDemoPersonInitials),
                         fnv1a_64(kDemoPersonId)};
    m_state.nav.selected_workspace = kStartWorkspace;
    m_state.nav.sidebar_workspace = kStartWorkspace;
    m_state.nav.selected_channel = kStartChannel;
    m_state.nav.open_thread = kStartThread;
    m_state.input.composer.set_local_author(m_me.user_id);
    m_state.input.reply.set_local_author(m_me.user_id);
    m_state.input.reply.set_placeholder("Reply…");
    m_state.input.editor.set_placeholder("Edit message…");
    use_document(*m_doc);
    refresh_model();
}

ChatApp::~ChatApp() = default;

std::unique_ptr<ChatApp> ChatApp::create_live() {
    auto app = std::make_unique<ChatApp>();
    app->m_state.flags.live = true;
    app->set_local_user(resolve_local_identity());
    app->set_media_service(MediaService::create());
    app->m_state.nav.selected_workspace.clear();
    app->m_state.nav.sidebar_workspace.clear();
    app->m_state.nav.selected_channel.clear();
    app->m_state.nav.open_thread.reset();
    return app;
}

void ChatApp::set_local_user(LocalIdentity identity) {
    m_me = std::move(identity);
    m_state.input.composer.set_local_author(m_me.user_id);
    m_state.input.reply.set_local_author(m_me.user_id);
    m_model.invalidate();
}

void ChatApp::set_media_service(std::unique_ptr<MediaService> media) { m_media = std::move(media); }

void ChatApp::use_document(automerge::Document& doc) {
    if (m_host && m_doc == &doc) return;
    m_doc = &doc;
    m_executor = std::make_unique<orvo_actions::Executor>();
    register_chat_actions(*m_executor, doc);
    m_host = std::make_unique<orvo_ui::ActionHost>(doc, *m_executor, &m_bound);
    m_model.invalidate();
}

void ChatApp::flush_store() {
    if (!m_store) return;
    if (orvo_ui::Status st = m_store->flush(); !st) fprintf(stderr, "chat: saving the workspace failed: %s\n", st.error().c_str());
}

bool ChatApp::dispatch(const ChatAction& action) {
    const bool ok = dispatch_chat_action(*m_host, action).is_ok();
    flush_store();
    m_state.flags.one_shot = true;
    return ok;
}

void ChatApp::refresh_model() {
    m_model.refresh(*m_doc, ReadModelRequest{m_me.user_id, m_state.nav.selected_channel});
}

void ChatApp::ensure_content() {
    if (m_state.flags.live) {
        if (!is_seeded(*m_doc)) seed_starter(*m_doc, m_me.user_id, m_me.display_name, m_me.initials);
        if (upsert_person(*m_doc, PersonFields{m_me.user_id, m_me.display_name, m_me.initials, 0,
                                               PersonStatus::Online}))
            m_doc->commit();
    } else if (m_state.flags.starter) {
        seed_starter(*m_doc, kDemoPersonId, kDemoPersonName, kDemoPersonInitials);
    } else {
        seed_demo(*m_doc);
    }
    if (!m_state.flags.paths_upgraded) {
        m_state.flags.paths_upgraded = true;
        if (migrate_demo_paths(*m_doc) > 0) m_doc->commit();
    }
}

void ChatApp::repair_selection() {
    const auto& workspaces = model().workspaces;
    auto has_workspace = [&](const std::string& id) {
        return std::any_of(workspaces.begin(), workspaces.end(), [&](const Workspace& w) { return w.id == id; });
    };
    if (!has_workspace(m_state.nav.sidebar_workspace) && !workspaces.empty())
        m_state.nav.sidebar_workspace =
            has_workspace(m_state.nav.selected_workspace) ? m_state.nav.selected_workspace : workspaces.front().id;
    if (!has_workspace(m_state.nav.selected_workspace) && !workspaces.empty()) {
        m_state.nav.selected_workspace = workspaces.front().id;
        m_state.nav.sidebar_workspace = workspaces.front().id;
        m_state.nav.selected_channel.clear();
    }
}

void ChatApp::update(orvo_ui::FrameContext& ctx) {
    if (ctx.store) {
        m_store = ctx.store;
        use_document(ctx.store->document());
    }
    ensure_content();
    refresh_model();
    repair_selection();
    refresh_model();
    flush_store();
}

orvo_ui::WidgetNode ChatApp::build(orvo_ui::FrameContext&) { return orvo_ui::WidgetNode::stack("root"); }

void ChatApp::after_layout(const orvo_ui::WidgetLayout&, orvo_ui::FrameContext&) {}

bool ChatApp::input_event(const orvo_ui::InputEvent&, orvo_ui::EventContext&) { return false; }

orvo_ui::OperationOutcome ChatApp::perform_operation(const orvo_ui::Operation&) {
    return orvo_ui::OperationOutcome::not_handled();
}

bool ChatApp::is_busy() const {
    return m_state.overlays.left_flap.animating() || m_state.overlays.right_flap.animating() || !m_images->is_idle();
}

bool ChatApp::take_one_shot_flag() { return std::exchange(m_state.flags.one_shot, false); }

void ChatApp::apply_layout(orvo_ui::Rect viewport, double text_scale, double now) {
    m_state.overlays.viewport = viewport;
    const double width = layout_width(viewport.width, text_scale);
    if (width < 1) return;
    m_state.layout.narrow = width < kNarrowWidth;
    m_state.layout.compact = width < kCompactWidth;
    m_state.overlays.left_flap.observe(m_state.layout.narrow);
    m_state.overlays.right_flap.observe(m_state.layout.compact);
    m_state.overlays.left_flap.step(now);
    m_state.overlays.right_flap.step(now);
}

void ChatApp::paint(orvo_ui::PaintContext& ctx) {
    apply_layout(orvo_ui::Rect{0, 0, ctx.viewport.width, ctx.viewport.height}, ctx.text.text_scale(), ctx.now);
}

void ChatApp::replace_hit_regions(HitRegions regions) { m_state.overlays.regions = std::move(regions); }

}  // namespace chat
