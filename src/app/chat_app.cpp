/*
 * Builds ChatApp and runs its per-frame cycle and document plumbing. The constructor wires the
 * navigator, composer, menu host and call control back to the application through hook lambdas
 * capturing this. update runs once per frame: deferred services, sync polling, store adoption,
 * content seeding, bus requests and attachments, then the read model is refreshed and the store
 * flushed. dispatch is the one write path, going through the action host, then store flush, model
 * refresh and repaint request. paint applies layout, assembles a read-only AppView, paints it and
 * replaces the hit regions.
 */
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
#include "app/views/app_view.h"
#include "app/views/views.h"
#include "call/media_service.h"
#include "doc/document_writes.h"
#include "doc/data_dir.h"
#include "doc/migrate_demo_paths.h"
#include "doc/read_model.h"
#include "doc/seeds.h"

namespace chat {

// The text scale is clamped at 1 so a scale below 1 never widens the layout: width 1200 at scale
// 1.5 gives 800, at scale 0.8 stays 1200.
double layout_width(double viewport_width, double text_scale) {
    return viewport_width / std::max(1.0, text_scale);
}

// Members are built in declaration order: m_nav comes before m_composer and m_menus, which take it
// by reference, and m_own_doc comes just before m_doc, which is initialised from it.
ChatApp::ChatApp()
    : m_nav(Navigator::Hooks{
          .refresh = [this] { refresh(); },
          .request_repaint = [this] { request_repaint(); },
          .show_side_panel = [this] { m_overlays.right_flap.set_override(FlapOverride::Open); },
      }),
      m_composer(m_nav,
                 Composer::Hooks{
                     .document = [this]() -> automerge::Document& { return *m_doc; },
                     .model = [this]() -> const ReadModelSnapshot& {
                         // The composer's model hook refreshes first, so it never reads a snapshot
                         // older than the document.
                         refresh_model();
                         return model();
                     },
                     .dispatch = [this](const ChatAction& action) { dispatch(action); },
                     .may_change = [this] { return m_permissions.check(orvo_ui::Permission::Change); },
                     .now = [this] { return now_seconds(); },
                     .save = [this] { flush_store(); },
                     .request_repaint = [this] { request_repaint(); },
                     .keyboard_on_control = [this] { return keyboard_on_control(); },
                 }),
      m_menus(m_overlays, m_nav,
              MenuHost::Hooks{
                  .choose = [this](const menus::MenuTarget& target, std::uint32_t code) { choose_menu_item(target, code); },
                  .request_repaint = [this] { request_repaint(); },
              }),
      m_own_doc(std::make_unique<automerge::Document>()),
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
    // The demo identity, whose last field is the fnv1a_64 hash of the id; create_live replaces it.
    m_me = LocalIdentity{std::string(kDemoPersonId), std::string(kDemoPersonName), std::string(kDemoPersonInitials),
                         fnv1a_64(kDemoPersonId)};
    m_call.set_user(m_me.user_id);
    m_composer.set_user(m_me.user_id);
    m_nav.select(kStartWorkspace, kStartChannel, kStartThread);
    // Builds the executor and action host; dispatch dereferences m_host, so this must run before
    // any dispatch.
    use_document(*m_doc);
    refresh_model();
    m_composer.sync_focus();
}

ChatApp::~ChatApp() = default;

std::unique_ptr<ChatApp> ChatApp::create_live() {
    auto app = std::make_unique<ChatApp>();
    app->m_flags.live = true;
    // Replaces the constructor's demo identity and start selection; the media service and bus wait
    // until start_live_services.
    app->set_local_user(resolve_local_identity());
    app->m_live_services_pending = true;
    app->m_nav.select({}, {}, std::nullopt);
    app->m_composer.sync_focus();
    app->enable_sync(live_sync_options());
    return app;
}

void ChatApp::start_live_services() {
    // exchange makes the body run at most once: every later call finds the flag already false.
    if (!std::exchange(m_live_services_pending, false)) return;
    m_call.set_media_service(MediaService::create());
    // The bus is served only when a data directory resolves; a failure is logged by serve_bus and
    // the window runs without it.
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
    // Each request gets a fresh target over the current document, host and selected workspace;
    // commit flushes the store, or reports ok when there is none, and sync is offered only once
    // enabled.
    const std::size_t answered = m_bus->poll([this](const AutomationRequest& request) {
        AutomationTarget target{*m_doc, *m_host, m_me.user_id, ResourceSelection{m_nav.state().selected_workspace}};
        target.catalog = &m_catalog;
        target.runs_operations = true;
        target.commit = [this] { return m_store ? m_store->flush() : orvo_ui::Status::ok(); };
        if (m_sync) target.sync = [this](const AutomationRequest& r) { return m_sync->answer(r); };
        return run_automation_request(target, request);
    });
    // A repaint is asked for only when at least one request was answered.
    if (answered > 0) request_repaint();
}

void ChatApp::set_local_user(LocalIdentity identity) {
    m_me = std::move(identity);
    m_call.set_user(m_me.user_id);
    m_composer.set_user(m_me.user_id);
    // The read model request carries the user id, so the cached snapshot is dropped.
    m_model.invalidate();
}

void ChatApp::join_call(const std::string& channel_id) { m_call.join(channel_id, *m_doc); }

std::int64_t ChatApp::now_seconds() const {
    // A null clock falls back to the wall clock; at_or_after_epoch keeps the value from reading
    // before the epoch.
    return orvo_base::at_or_after_epoch(m_clock ? m_clock() : orvo_base::wall_clock_seconds());
}

void ChatApp::use_document(automerge::Document& doc) {
    // The constructor's first call has m_host null, so it always builds; later calls rebuild only
    // for a different document, since the executor and host are bound to it.
    if (m_host && m_doc == &doc) return;
    m_doc = &doc;
    m_executor = std::make_unique<orvo_actions::Executor>();
    register_chat_actions(*m_executor, doc,
                          [this](const ChatOperation& operation, orvo_actions::OperationType type) {
                              // Effect maps to Effect and every other type to View; a failed
                              // outcome becomes a Failed action error carrying its message.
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
    // A frame without a store keeps the current document; m_store_damage is set whenever the store
    // reports damage and never cleared here.
    if (!store) return;
    m_store = store;
    if (const auto& damage = store->damage()) m_store_damage = orvo_ui::persist::damage_text(*damage);
    use_document(store->document());
}

void ChatApp::flush_store() {
    if (!m_store) return;
    // A failed save is only logged; callers are not told.
    if (orvo_ui::Status st = m_store->flush(); !st)
        std::fprintf(stderr, "chat: saving the workspace failed: %s\n", st.error().c_str());
}

orvo_actions::ActionStatus ChatApp::dispatch(const ChatAction& action) {
    // The status is returned even when the flush fails, and the model is refreshed for refusals
    // and errors too.
    orvo_actions::ActionStatus status = dispatch_chat_action(*m_host, action);
    flush_store();
    refresh();
    request_repaint();
    return status;
}

void ChatApp::refresh_model() {
    m_model.refresh(*m_doc, ReadModelRequest{m_me.user_id, m_nav.state().selected_channel});
}

void ChatApp::refresh() {
    refresh_model();
    m_composer.refresh_inputs(selected_channel());
}

const Channel* ChatApp::selected_channel() const {
    // Both channel and workspace ids must match; a channel id selected under another workspace
    // yields null.
    for (const Channel& channel : model().channels)
        if (channel.id == m_nav.state().selected_channel && channel.workspace_id == m_nav.state().selected_workspace)
            return &channel;
    return nullptr;
}

void ChatApp::ensure_content() {
    if (m_flags.live) {
        // A live document gets the starter seed only once, and the local person is upserted every
        // frame with a commit only when the upsert reports a change.
        if (!is_seeded(*m_doc)) seed_starter(*m_doc, m_me.user_id, m_me.display_name, m_me.initials);
        if (upsert_person(*m_doc,
                          PersonFields{m_me.user_id, m_me.display_name, m_me.initials, 0, PersonStatus::Online}))
            m_doc->commit();
    } else if (m_flags.starter) {
        seed_starter(*m_doc, kDemoPersonId, kDemoPersonName, kDemoPersonInitials);
    } else {
        seed_demo(*m_doc);
    }
    // The path migration runs once per application object and commits only when it changed
    // something.
    if (!m_flags.paths_upgraded) {
        m_flags.paths_upgraded = true;
        if (migrate_demo_paths(*m_doc) > 0) m_doc->commit();
    }
}

void ChatApp::update(orvo_ui::FrameContext& ctx) {
    // m_first_frame_painted is set by the first paint, so live services never start before a frame
    // is on screen.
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
    if (changes.send) {
        const orvo_actions::ActionStatus sent = dispatch(*changes.send);
        // On success the refusal, possibly empty, is reported; on error its display text is.
        m_attachments.report_share(sent ? sent.refusal() : std::optional<std::string>(sent.error().display()));
    }
    if (changes.any()) request_repaint();
    // The model is refreshed before repair so navigation is repaired against the current document,
    // including this frame's seeding and attachment send.
    refresh_model();
    m_nav.repair(model());
    m_composer.refresh_inputs(selected_channel());
    mark_read_if_at_bottom();
    m_call.media_step(*m_doc);
    m_composer.sync_focus();
    // The final flush saves changes made this frame outside dispatch, such as seeding and
    // migration.
    flush_store();
}

// The tree is a bare stack: the window is drawn in paint and clicks are resolved against the hit
// regions it records.
orvo_ui::WidgetNode ChatApp::build(orvo_ui::FrameContext&) { return orvo_ui::WidgetNode::stack("chat.root"); }

void ChatApp::after_layout(const orvo_ui::WidgetLayout&, orvo_ui::FrameContext& ctx) {
    m_overlays.viewport = orvo_ui::Rect{0, 0, ctx.window_size.width, ctx.window_size.height};
}

bool ChatApp::is_busy() const {
    return m_overlays.left_flap.animating() || m_overlays.right_flap.animating() || !m_images->is_idle();
}

// Returns the pending request and clears it in one step.
bool ChatApp::take_repaint_request() { return std::exchange(m_flags.repaint_requested, false); }

void ChatApp::set_flap(Flap which, bool open, bool at_once) {
    FlapState& flap = which == Flap::Left ? m_overlays.left_flap : m_overlays.right_flap;
    flap.set_override(open ? FlapOverride::Open : FlapOverride::Closed);
    // Without at_once only the override changes and step moves the value over later frames; with
    // it the value jumps to fully open or closed.
    if (at_once) flap.set_value(open ? 1 : 0);
    request_repaint();
}

void ChatApp::apply_layout(orvo_ui::Rect viewport, double text_scale, double now) {
    m_overlays.viewport = viewport;
    const double width = layout_width(viewport.width, text_scale);
    // A viewport under one unit wide, such as a zero-size window, updates the viewport but leaves
    // the layout flags and flaps as they were.
    if (width < 1) return;
    m_layout.narrow = width < kNarrowWidth;
    m_layout.compact = width < kCompactWidth;
    FlapState& left = m_overlays.left_flap;
    FlapState& right = m_overlays.right_flap;
    // The left flap follows the narrow flag and the right flap the compact one, then both advance
    // to now.
    left.observe(m_layout.narrow);
    right.observe(m_layout.compact);
    left.step(now);
    right.step(now);
}

void ChatApp::paint(orvo_ui::PaintContext& ctx) {
    apply_layout(orvo_ui::Rect{0, 0, ctx.viewport.width, ctx.viewport.height}, ctx.text.text_scale(), ctx.now);
    // A channel is picked before the view is assembled, so the view reads the selection made this
    // frame.
    m_nav.pick_first_channel(model());
    HitRegions regions;
    views::PaintState painting{
        .composer = m_composer.field(ActiveInput::Composer),
        .reply = m_composer.field(ActiveInput::Reply),
        .editor = m_composer.field(ActiveInput::Editor),
        .rename = m_composer.field(ActiveInput::Rename),
        .scroll = m_nav.scroll(),
        .row_heights = m_row_heights,
        .tooltips = m_menus.tooltips_to_paint(),
        .menu = m_menus.menu_to_paint(),
        .images = *m_images,
        .repaint_requested = m_flags.repaint_requested,
    };
    const views::AppView view{
        .model = model(),
        .nav = m_nav.state(),
        .layout = m_layout,
        .input = m_composer.state(),
        .overlays = m_overlays,
        .call = m_call.state(),
        .attachments = m_attachments,
        .me = m_me,
        .permissions = m_permissions,
        .store_damage = m_store_damage,
        .selected_channel = selected_channel(),
        .live = m_flags.live,
        .now_seconds = now_seconds(),
        .focus_ring = keyboard_focus_rect(),
        .paint = painting,
    };
    views::paint_window(view, ctx, regions);
    // The new regions replace the previous paint's; input and keyboard focus then work from these.
    replace_hit_regions(std::move(regions));
    if (m_switcher) m_switcher->paint(ctx);
    // On the first paint only, with live services still pending, another frame is requested so the
    // next update sees m_first_frame_painted and starts them.
    if (!std::exchange(m_first_frame_painted, true) && m_live_services_pending) request_repaint();
}

}  // namespace chat
