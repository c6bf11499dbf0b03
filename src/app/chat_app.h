#pragma once

// The one application object. The toolkit owns it and calls it once per frame (update, build,
// after_layout, paint) and for every input event. It owns the parts that hold the state (the
// navigator, the composer, the menu host, the call control, the attachment flow), routes input
// to them, runs the click effect of every region, and reads the workspace document the toolkit's
// store lends it. The views (src/app/views/) paint from a read-only AppView of that state.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <automerge/document.h>
#include <orvo_actions/action_error.h>
#include <orvo_actions/executor.h>
#include <orvo_ui/action_host.h>
#include <orvo_ui/application.h>
#include <orvo_ui/bound_dispatch.h>
#include <orvo_ui/image_store.h>
#include <orvo_ui/permission_context.h>

#include <orvo_base/wall_clock.h>

#include "actions/chat_search_catalog.h"
#include "actions/local_identity.h"
#include "app/attachments/attachment_flow.h"
#include "app/composer.h"
#include "app/hit_region.h"
#include "app/menus/menu_host.h"
#include "app/navigator.h"
#include "app/views/row_heights.h"
#include "app/window_state.h"
#include "call/call_control.h"
#include "doc/read_model_cache.h"
#include "records/chat_action.h"
#include "records/chat_operation.h"

namespace orvo_ui::persist {
class Store;
}

namespace chat {

class TeammateSync;
class BusServer;
class QuickSwitcher;
struct TeammateSyncOptions;
struct RegionNodes;

// What the construction routine selects (the shots keep it; a live start empties it).
inline constexpr const char* kStartWorkspace = "ws_acme";
inline constexpr const char* kStartChannel = "c_crit";
inline constexpr const char* kStartThread = "m_concept";

// Stands in for "now" when the clock reads before the epoch; shots date their messages against it.
using orvo_base::kReferenceInstant;

struct AppFlags {
    bool live = false;
    bool starter = false;
    bool paths_upgraded = false;
    bool repaint_requested = false;  // taken by the next frame loop turn
};

// A read-only look at the application's state, part by part.
struct ChatState {
    const Navigation& nav;
    const LayoutFlags& layout;
    const ComposerState& input;
    const OverlayState& overlays;
};

class ChatApp : public orvo_ui::Application {
public:
    // Whole seconds since the epoch ("now" for new messages, edits and imports).
    using WallClock = std::function<std::int64_t()>;

    // The shared construction routine (shots, tests and the live factory): selects the start
    // workspace and channel and opens the start thread. Until an update lends it a store's
    // document, the application works on a fresh in-memory document of its own.
    ChatApp();
    ~ChatApp() override;
    ChatApp(const ChatApp&) = delete;
    ChatApp& operator=(const ChatApp&) = delete;

    // The application factory's instance: marked live, with the local identity, the media
    // service of this environment and an empty selection.
    static std::unique_ptr<ChatApp> create_live();

    // --- the toolkit's application interface ---
    void update(orvo_ui::FrameContext& ctx) override;
    orvo_ui::WidgetNode build(orvo_ui::FrameContext& ctx) override;
    void after_layout(const orvo_ui::WidgetLayout& layout, orvo_ui::FrameContext& ctx) override;
    bool input_event(const orvo_ui::InputEvent& event, orvo_ui::EventContext& ctx) override;
    std::vector<std::string> handled_operation_kinds() const override { return {"chat.operation"}; }
    std::string name() const override { return "ChatApp"; }
    std::optional<orvo_ui::Rect> viewport() const override { return m_overlays.viewport; }
    std::optional<orvo_ui::AccessNode> accessibility_tree() override;
    bool semantic_action(const std::string& target_id, const orvo_ui::SemanticAction& action) override;
    std::optional<orvo_ui::Rect> accessible_node_rect(std::size_t index) const override;
    bool focus_accessible_node(std::size_t index) override;
    bool has_overlay() const override { return m_menus.has_overlay(); }
    std::optional<orvo_ui::Rect> overlay_rect() const override { return m_menus.overlay_rect(); }
    orvo_ui::OperationOutcome perform_operation(const orvo_ui::Operation& operation) override;
    bool is_busy() const override;
    bool take_repaint_request() override;
    void paint(orvo_ui::PaintContext& ctx) override;

    // --- the parts, and the state the views read ---
    ChatState state() const { return ChatState{m_nav.state(), m_layout, m_composer.state(), m_overlays}; }
    Navigator& navigation() { return m_nav; }
    Composer& composer() { return m_composer; }
    MenuHost& menus() { return m_menus; }
    const MenuHost& menus() const { return m_menus; }
    const CallControl& call() const { return m_call; }
    CallControl& call() { return m_call; }
    AttachmentFlow& attachments() { return m_attachments; }
    const AttachmentFlow& attachments() const { return m_attachments; }
    const ReadModelSnapshot& model() const { return m_model.snapshot(); }
    // The document of the last update (the store's, or the application's own).
    const automerge::Document& document() const { return *m_doc; }
    const LocalIdentity& local_user() const { return m_me; }
    const orvo_ui::PermissionContext& permissions() const { return m_permissions; }
    void set_permissions(orvo_ui::PermissionContext permissions) { m_permissions = permissions; }
    orvo_ui::ImageStore& images() { return *m_images; }
    // What opening the persisted store could not read, told in the window's banner.
    const std::optional<std::string>& store_damage() const { return m_store_damage; }
    // The local user's recent document changes, newest last (labels such as "Join call").
    const orvo_ui::BoundDispatch& recent_dispatches() const { return m_bound; }
    ActiveInput active_input() const { return m_composer.active_input(); }
    // The selected channel of the read model, or null.
    const Channel* selected_channel() const;
    bool is_live() const { return m_flags.live; }
    // Asks the frame loop for one more frame: the owner of a piece of state the picture shows
    // calls it when it changes that state.
    void request_repaint() { m_flags.repaint_requested = true; }
    std::int64_t now_seconds() const;

    // --- setup (the live factory, shots, tests) ---
    void set_local_user(LocalIdentity identity);
    void set_wall_clock(WallClock clock) { m_clock = std::move(clock); }
    // Seeds the starter workspace instead of the demo one (before the first update).
    void use_starter_content() { m_flags.starter = true; }
    // Serves the session-bus object of the data directory (orvo-chatctl reaches the window
    // through it); requests are answered in update. False, with the reason logged, when there
    // is no session bus or another process serves that directory.
    bool serve_bus(const std::filesystem::path& data_dir);
    // The live window's services the first frame does not need (the peer media endpoint, the
    // session-bus object of orvo-chatctl) start once it is painted, or on joining a call before.
    void start_live_services();
    bool live_services_pending() const { return m_live_services_pending; }
    bool serves_bus() const { return m_bus != nullptr; }
    enum class Flap { Left, Right };
    // Opens or folds a flap as its toggle button does; `at_once` skips the slide (rendered scenes).
    void set_flap(Flap flap, bool open, bool at_once);
    // Layout flags and flap upkeep for a viewport (run at the start of every paint).
    void apply_layout(orvo_ui::Rect viewport, double text_scale, double now);

    // --- operations (input routing, chat operations) ---
    orvo_ui::OperationOutcome perform_chat_operation(const ChatOperation& operation, orvo_ui::OperationType type);
    // Runs the click effect of a region's target (after clearing the reveal, the selected
    // person and any open menu).
    void click(const HitTarget& target);
    // The regions of the latest paint (paint replaces them); the keyboard focus follows its
    // element into them, or goes when the element is gone.
    void replace_hit_regions(HitRegions regions);
    // Dispatches one chat action through the action host, writes it to the store, refreshes the
    // read model and the inputs that show it, and asks for a repaint: callers do neither.
    // The status is the host's: an error, or a success that may be a refusal (nothing stored).
    orvo_actions::ActionStatus dispatch(const ChatAction& action);
    // Rebuilds the read model from the document now (after changes made outside an update).
    void refresh();

    void open_attachment_tray();
    void pick_attachment(const std::string& path);
    // Closes the open tray, emoji picker or edit-history popover (in that order); false when none was.
    bool close_popup();
    void escape();
    void dismiss();
    void mark_read_if_at_bottom();

    // Keyboard focus and the accessibility tree (src/app/access_actions.cpp): the region nodes
    // of the latest paint, the focus key's move, and the activate key or space on the focused node
    // (false when not taken: no focus, or the focus is on a text field).
    RegionNodes region_nodes() const;
    void move_keyboard_focus(bool reverse);
    bool activate_keyboard_focus();
    // There is one keyboard focus: a text field holding the caret, or another control. True while
    // it is on a control that is not a text field; keys then go to that control, not to an input.
    bool keyboard_on_control() const;
    // Where the focused control lies (the ring drawn around it); none while a text field has it.
    std::optional<orvo_ui::Rect> keyboard_focus_rect() const;
    // Gives the keyboard back to the active text input.
    void clear_keyboard_focus();

    // Joins the call of a voice channel (the call's own operations are on call()).
    void join_call(const std::string& channel_id);

    // Sync with teammates and the quick switcher (src/app/teammate_sync.cpp, quick_switcher_host.cpp):
    // sync runs from the next update on once enabled (the live window; tests that ask).
    void enable_sync(const TeammateSyncOptions& options);
    TeammateSync* teammate_sync() const { return m_sync.get(); }
    QuickSwitcher& quick_switcher();

private:
    void use_document(automerge::Document& doc);
    void adopt_store(orvo_ui::persist::Store* store);
    void refresh_model();
    void ensure_content();
    void answer_bus_requests();
    void flush_store();
    void choose_menu_item(const menus::MenuTarget& target, std::uint32_t code);
    // The region of the keyboard focus's node in the latest paint, or null.
    const HitRegion* focused_region() const;
    bool route_to_quick_switcher(const orvo_ui::InputEvent& event, orvo_ui::EventContext& ctx);
    bool route_key(const orvo_ui::KeyEvent& key, orvo_ui::EventContext& ctx);
    bool route_text(const orvo_ui::InputEvent& event, orvo_ui::EventContext& ctx);
    bool text_field_action(const HitTarget& target, const orvo_ui::SemanticAction& action);
    void focus_clicked_text_field(const HitRegion& region);
    bool route_pointer_button(const orvo_ui::PointerButtonEvent& button, orvo_ui::EventContext& ctx);
    orvo_ui::OperationOutcome open_person(const std::string& user);

    AppFlags m_flags;
    LayoutFlags m_layout;
    OverlayState m_overlays;
    views::RowHeights m_row_heights;  // the conversation list's, between frames
    Navigator m_nav;
    Composer m_composer;
    MenuHost m_menus;
    std::unique_ptr<automerge::Document> m_own_doc;
    automerge::Document* m_doc = nullptr;
    orvo_ui::persist::Store* m_store = nullptr;
    std::optional<std::string> m_store_damage;
    ReadModelCache m_model;
    LocalIdentity m_me;
    WallClock m_clock;
    orvo_ui::PermissionContext m_permissions = orvo_ui::PermissionContext::permissive();
    std::unique_ptr<orvo_ui::ImageStore> m_images;
    AttachmentFlow m_attachments;
    CallControl m_call;
    std::unique_ptr<orvo_actions::Executor> m_executor;
    orvo_ui::BoundDispatch m_bound;
    std::unique_ptr<orvo_ui::ActionHost> m_host;
    std::unique_ptr<BusServer> m_bus;
    bool m_live_services_pending = false;
    bool m_first_frame_painted = false;
    ChatCatalogCache m_catalog;
    std::unique_ptr<TeammateSync> m_sync;
    std::unique_ptr<QuickSwitcher> m_switcher;
};

}  // namespace chat
