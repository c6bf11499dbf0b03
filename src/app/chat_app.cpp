#include "app/chat_app.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include <orvo_ui/frame_scheduler.h>
#include <orvo_ui/persist.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/widget_layout.h>

#include "actions/bus/automation_service.h"
#include "actions/bus/bus_server.h"
#include "actions/chat_dispatch.h"
#include "app/attachments/attachment_images.h"
#include "app/quick_switcher.h"
#include "app/teammate_sync.h"
#include "app/sidebar_order.h"
#include "app/views/views.h"
#include "call/media_service.h"
#include "doc/document_writes.h"
#include "doc/data_dir.h"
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
      m_clock(orvo_base::wall_clock_seconds),
      m_images(std::make_unique<orvo_ui::ImageStore>()),
      m_call(CallControl::Hooks{
          .publish = [this](const ChatAction& action) { dispatch(action); },
          .may_call = [this] { return m_permissions.check(orvo_ui::Permission::Call); },
          .before_join = [this] { start_live_services(); },
          .request_repaint = [this] { request_repaint(); },
      }) {
    register_attachment_images(*m_images);
    m_me = LocalIdentity{std::string(kDemoPersonId), std::string(kDemoPersonName), std::string(kDemoPersonInitials),
                         fnv1a_64(kDemoPersonId)};
    m_call.set_user(m_me.user_id);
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
    sync_focus();
}

ChatApp::~ChatApp() = default;

std::unique_ptr<ChatApp> ChatApp::create_live() {
    auto app = std::make_unique<ChatApp>();
    app->m_state.flags.live = true;
    app->set_local_user(resolve_local_identity());
    app->m_live_services_pending = true;
    app->m_state.nav.selected_workspace.clear();
    app->m_state.nav.sidebar_workspace.clear();
    app->m_state.nav.selected_channel.clear();
    app->m_state.nav.open_thread.reset();
    app->sync_focus();
    app->enable_sync(live_sync_options());
    return app;
}

void ChatApp::start_live_services() {
    if (!std::exchange(m_live_services_pending, false)) return;
    m_call.set_media_service(MediaService::create());
    if (std::optional<std::filesystem::path> dir = data_dir()) serve_bus(*dir);
}

bool ChatApp::serve_bus(const std::filesystem::path& data_dir) {
    auto bus = BusServer::start(data_dir, orvo_ui::frame_scheduler::request_frame);
    if (!bus) {
        std::fprintf(stderr, "chat: not serving orvo-chatctl on the session bus: %s\n", bus.error().c_str());
        return false;
    }
    m_bus = std::move(bus.value());
    return true;
}

void ChatApp::answer_bus_requests() {
    if (!m_bus) return;
    const std::size_t answered = m_bus->poll([this](const AutomationRequest& request) {
        AutomationTarget target{*m_doc, *m_host, m_me.user_id, ResourceSelection{m_state.nav.selected_workspace}};
        target.catalog = &m_catalog;
        target.runs_operations = true;
        target.commit = [this] { return m_store ? m_store->flush() : orvo_ui::Status::ok(); };
        if (m_sync) target.sync = [this](const AutomationRequest& r) { return m_sync->answer(r); };
        return run_automation_request(target, request);
    });
    if (answered > 0) request_repaint();
}

void ChatApp::set_local_user(LocalIdentity identity) {
    m_me = std::move(identity);
    m_call.set_user(m_me.user_id);
    m_state.input.composer.set_local_author(m_me.user_id);
    m_state.input.reply.set_local_author(m_me.user_id);
    m_model.invalidate();
}

void ChatApp::join_call(const std::string& channel_id) { m_call.join(channel_id, *m_doc); }

std::int64_t ChatApp::now_seconds() const {
    return orvo_base::at_or_after_epoch(m_clock ? m_clock() : orvo_base::wall_clock_seconds());
}

void ChatApp::use_document(automerge::Document& doc) {
    if (m_host && m_doc == &doc) return;
    m_doc = &doc;
    m_executor = std::make_unique<orvo_actions::Executor>();
    register_chat_actions(*m_executor, doc,
                          [this](const ChatOperation& operation, orvo_actions::OperationType type) {
                              const auto ui_type = type == orvo_actions::OperationType::Effect
                                                       ? orvo_ui::OperationType::Effect
                                                       : orvo_ui::OperationType::View;
                              orvo_ui::OperationOutcome outcome = perform_chat_operation(operation, ui_type);
                              if (outcome.kind == orvo_ui::OperationOutcome::Kind::Failed)
                                  return orvo_actions::ActionStatus(orvo_actions::ActionError(
                                      orvo_actions::ActionErrorCode::Failed, outcome.message));
                              return orvo_actions::ActionStatus::ok();
                          });
    m_host = std::make_unique<orvo_ui::ActionHost>(doc, *m_executor, &m_bound);
    m_model.invalidate();
}

void ChatApp::adopt_store(orvo_ui::persist::Store* store) {
    if (!store) return;
    m_store = store;
    if (const auto& damage = store->damage()) m_store_damage = orvo_ui::persist::damage_text(*damage);
    use_document(store->document());
}

void ChatApp::flush_store() {
    if (!m_store) return;
    if (orvo_ui::Status st = m_store->flush(); !st)
        std::fprintf(stderr, "chat: saving the workspace failed: %s\n", st.error().c_str());
}

bool ChatApp::dispatch(const ChatAction& action) {
    const bool ok = dispatch_chat_action(*m_host, action).is_ok();
    flush_store();
    refresh();
    request_repaint();
    return ok;
}

void ChatApp::refresh_model() {
    m_model.refresh(*m_doc, ReadModelRequest{m_me.user_id, m_state.nav.selected_channel});
}

void ChatApp::refresh() {
    refresh_model();
    refresh_inputs();
}

const Channel* ChatApp::selected_channel() const {
    for (const Channel& channel : model().channels)
        if (channel.id == m_state.nav.selected_channel && channel.workspace_id == m_state.nav.selected_workspace)
            return &channel;
    return nullptr;
}

const Message* ChatApp::find_message(const std::string& id) const {
    for (const Message& message : model().messages)
        if (message.id == id) return &message;
    return nullptr;
}

std::string ChatApp::composer_draft_key() const { return m_state.nav.selected_channel; }

std::string ChatApp::reply_draft_key() const {
    if (!m_state.nav.open_thread || m_state.nav.selected_channel.empty()) return {};
    return thread_draft_key(m_state.nav.selected_channel, *m_state.nav.open_thread);
}

void ChatApp::refresh_inputs() {
    ComposerState& in = m_state.input;
    const Channel* channel = selected_channel();
    in.composer.set_placeholder("Message #" + (channel ? channel->name : std::string()));
    in.composer.set_local_author(m_me.user_id);
    in.reply.set_local_author(m_me.user_id);
    // A conversation that changed brings its own draft into the input.
    if (const std::string key = composer_draft_key(); key != in.composer_draft_key) {
        in.composer_draft_key = key;
        in.composer.set_text(key.empty() ? std::string() : draft_text(*m_doc, key));
    }
    if (const std::string key = reply_draft_key(); key != in.reply_draft_key) {
        in.reply_draft_key = key;
        in.reply.set_text(key.empty() ? std::string() : draft_text(*m_doc, key));
    }
}

void ChatApp::ensure_content() {
    if (m_state.flags.live) {
        if (!is_seeded(*m_doc)) seed_starter(*m_doc, m_me.user_id, m_me.display_name, m_me.initials);
        if (upsert_person(*m_doc,
                          PersonFields{m_me.user_id, m_me.display_name, m_me.initials, 0, PersonStatus::Online}))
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
    Navigation& nav = m_state.nav;
    const auto& workspaces = model().workspaces;
    auto has_workspace = [&](const std::string& id) {
        return std::any_of(workspaces.begin(), workspaces.end(), [&](const Workspace& w) { return w.id == id; });
    };
    if (!has_workspace(nav.sidebar_workspace) && !workspaces.empty())
        nav.sidebar_workspace = has_workspace(nav.selected_workspace) ? nav.selected_workspace : workspaces.front().id;
    if (!has_workspace(nav.selected_workspace) && !workspaces.empty()) {
        nav.selected_workspace = workspaces.front().id;
        nav.sidebar_workspace = workspaces.front().id;
        nav.selected_channel.clear();
        refresh_model();
    }
    if (nav.open_thread && !find_message(*nav.open_thread)) {
        nav.open_thread.reset();
        nav.reply_focus = false;
    }
}

void ChatApp::pick_first_channel() {
    Navigation& nav = m_state.nav;
    if (nav.inbox || !nav.selected_channel.empty() || nav.selected_workspace.empty()) return;
    if (const Channel* channel = first_text_channel(model(), nav.selected_workspace))
        open_conversation(nav.selected_workspace, channel->id);
}

void ChatApp::update(orvo_ui::FrameContext& ctx) {
    if (m_first_frame_painted) start_live_services();
    // Before the store's document is read: a finished join replaces it.
    if (m_sync && ctx.store && m_sync->poll(*ctx.store)) request_repaint();
    adopt_store(ctx.store);
    // Call upkeep: a screen share that stopped by itself reaches the document after the content
    // steps below.
    ensure_content();
    m_call.publish_stopped_share();
    answer_bus_requests();
    AttachmentFlow::Changes changes = m_attachments.poll(m_permissions.check(orvo_ui::Permission::Attach));
    if (changes.send) dispatch(*changes.send);
    if (changes.any()) request_repaint();
    refresh_model();
    repair_selection();
    refresh_inputs();
    mark_read_if_at_bottom();
    m_call.media_step(*m_doc);
    sync_focus();
    flush_store();
}

orvo_ui::WidgetNode ChatApp::build(orvo_ui::FrameContext&) { return orvo_ui::WidgetNode::stack("chat.root"); }

void ChatApp::after_layout(const orvo_ui::WidgetLayout&, orvo_ui::FrameContext& ctx) {
    m_state.overlays.viewport = orvo_ui::Rect{0, 0, ctx.window_size.width, ctx.window_size.height};
}

bool ChatApp::is_busy() const {
    return m_state.overlays.left_flap.animating() || m_state.overlays.right_flap.animating() || !m_images->is_idle();
}

bool ChatApp::take_repaint_request() { return std::exchange(m_state.flags.repaint_requested, false); }

void ChatApp::apply_layout(orvo_ui::Rect viewport, double text_scale, double now) {
    m_state.overlays.viewport = viewport;
    const double width = layout_width(viewport.width, text_scale);
    if (width < 1) return;
    m_state.layout.narrow = width < kNarrowWidth;
    m_state.layout.compact = width < kCompactWidth;
    FlapState& left = m_state.overlays.left_flap;
    FlapState& right = m_state.overlays.right_flap;
    left.observe(m_state.layout.narrow);
    right.observe(m_state.layout.compact);
    left.step(now);
    right.step(now);
}

void ChatApp::paint(orvo_ui::PaintContext& ctx) {
    apply_layout(orvo_ui::Rect{0, 0, ctx.viewport.width, ctx.viewport.height}, ctx.text.text_scale(), ctx.now);
    pick_first_channel();
    HitRegions regions;
    views::paint_window(*this, ctx, regions);
    replace_hit_regions(std::move(regions));
    if (m_switcher) m_switcher->paint(ctx);
    if (!std::exchange(m_first_frame_painted, true) && m_live_services_pending) request_repaint();
}

void ChatApp::replace_hit_regions(HitRegions regions) {
    m_state.overlays.regions = std::move(regions);
    if (m_state.overlays.focus_index && *m_state.overlays.focus_index >= m_state.overlays.regions.size())
        m_state.overlays.focus_index.reset();
}

}  // namespace chat
