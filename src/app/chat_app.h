#pragma once

// The one application object. The toolkit owns it and calls it once per frame (update, build,
// after_layout, paint) and for every input event; it holds the navigation, the text inputs, the
// overlays, the attachment flow and the call state, and reads the workspace document the
// toolkit's store lends it. The views are functions of this state (src/app/views/).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <automerge/document.h>
#include <orvo_actions/executor.h>
#include <orvo_ui/action_host.h>
#include <orvo_ui/application.h>
#include <orvo_ui/bound_dispatch.h>
#include <orvo_ui/image_store.h>
#include <orvo_ui/permission_context.h>
#include <orvo_ui/text_input.h>
#include <orvo_ui/tooltip_host.h>

#include <orvo_base/wall_clock.h>

#include "actions/chat_search_catalog.h"
#include "actions/local_identity.h"
#include "app/attachments/attachment_flow.h"
#include "app/flap_state.h"
#include "app/hit_region.h"
#include "app/menus/open_menu.h"
#include "app/views/row_heights.h"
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

// The layout width below which the layout is narrow / compact (logical pixels / text scale).
inline constexpr double kNarrowWidth = 760;
inline constexpr double kCompactWidth = 1040;

// What the construction routine selects (the shots keep it; a live start empties it).
inline constexpr const char* kStartWorkspace = "ws_acme";
inline constexpr const char* kStartChannel = "c_crit";
inline constexpr const char* kStartThread = "m_concept";

// Stands in for "now" when the clock reads before the epoch; shots date their messages against it.
using orvo_base::kReferenceInstant;

struct Navigation {
    std::string selected_workspace;  // empty: none
    std::string sidebar_workspace;   // the rail's current-workspace button
    std::string selected_channel;    // empty: none
    std::optional<std::string> open_thread;  // root message of the thread panel
    std::optional<std::string> revealed_message;
    bool scroll_to_revealed = false;  // consumed by the next layout of the message list
    std::optional<std::string> selected_person;
    bool inbox = false;
    bool reply_focus = false;
    double scroll_offset = 0;            // distance from the bottom of the list
    double previous_content_height = 0;  // the list's content height at the previous frame
    bool stick_to_bottom = true;
};

struct LayoutFlags {
    bool narrow = false;
    bool compact = false;
};

// Layout width = viewport width / text scale (a scale below 1 counts as 1).
double layout_width(double viewport_width, double text_scale);

struct RenameTarget {
    enum class Kind { Channel, Category };
    Kind kind = Kind::Channel;
    std::string id;
    bool operator==(const RenameTarget&) const = default;
};

struct EmojiPickerState {
    bool open = false;
    std::optional<std::string> target;  // the message to react to; absent: insert into the active input
};

struct EditHistoryPopover {
    std::string msg;
    orvo_ui::Point anchor;
};

// Which text input keyboard input goes to.
enum class ActiveInput { Composer, Reply, Editor, Rename };

struct ComposerState {
    orvo_ui::TextInput composer = orvo_ui::TextInput::local(15);
    orvo_ui::TextInput reply = orvo_ui::TextInput::local(13);
    orvo_ui::TextInput editor{15, true};
    orvo_ui::TextInput rename{15, false};
    std::optional<std::string> editing;  // the message being edited
    std::optional<RenameTarget> renaming;
    EmojiPickerState emoji;
    std::optional<EditHistoryPopover> edit_history;
    // The draft keys whose text the composer and reply inputs currently hold.
    std::string composer_draft_key;
    std::string reply_draft_key;
};

struct OverlayState {
    FlapState left_flap{true};
    FlapState right_flap{false};
    orvo_ui::Rect viewport;  // updated at layout; keeps menus inside the window
    HitRegions regions;      // of the last paint
    std::optional<std::size_t> focus_index;
    orvo_ui::Point pointer;  // last pointer position, logical pixels
    std::optional<menus::OpenMenu> menu;  // the context menu on screen
    orvo_ui::TooltipHost tooltips;
    views::RowHeights row_heights;  // the conversation list's, between frames
};

struct AppFlags {
    bool live = false;
    bool starter = false;
    bool paths_upgraded = false;
    bool repaint_requested = false;  // taken by the next frame loop turn
};

// Everything the views read. Views may change the scroll members of `nav` and the text inputs
// while painting; everything else changes through ChatApp's operations.
struct ChatState {
    Navigation nav;
    LayoutFlags layout;
    ComposerState input;
    OverlayState overlays;
    AppFlags flags;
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
    std::optional<orvo_ui::Rect> viewport() const override { return m_state.overlays.viewport; }
    std::optional<orvo_ui::AccessNode> accessibility_tree() override;
    bool semantic_action(const std::string& target_id, const orvo_ui::SemanticAction& action) override;
    std::optional<orvo_ui::Rect> accessible_node_rect(std::size_t index) const override;
    bool focus_accessible_node(std::size_t index) override;
    bool has_overlay() const override;
    std::optional<orvo_ui::Rect> overlay_rect() const override;
    orvo_ui::OperationOutcome perform_operation(const orvo_ui::Operation& operation) override;
    bool is_busy() const override;
    bool take_repaint_request() override;
    void paint(orvo_ui::PaintContext& ctx) override;

    // --- state the views read ---
    const ChatState& state() const { return m_state; }
    ChatState& state_mut() { return m_state; }
    const ReadModelSnapshot& model() const { return m_model.snapshot(); }
    // The document of the last update (the store's, or the application's own).
    const automerge::Document& document() const { return *m_doc; }
    const LocalIdentity& local_user() const { return m_me; }
    const orvo_ui::PermissionContext& permissions() const { return m_permissions; }
    void set_permissions(orvo_ui::PermissionContext permissions) { m_permissions = permissions; }
    orvo_ui::ImageStore& images() { return *m_images; }
    const AttachmentFlow& attachments() const { return m_attachments; }
    // What opening the persisted store could not read, told in the window's banner.
    const std::optional<std::string>& store_damage() const { return m_store_damage; }
    AttachmentFlow& attachments_mut() { return m_attachments; }
    // The local user's recent document changes, newest last (labels such as "Join call").
    const orvo_ui::BoundDispatch& recent_dispatches() const { return m_bound; }
    ActiveInput active_input() const;
    orvo_ui::TextInput& active_text_input();
    // The selected channel of the read model, or null.
    const Channel* selected_channel() const;
    bool is_live() const { return m_state.flags.live; }
    // Asks the frame loop for one more frame: the owner of a piece of state the picture shows
    // calls it when it changes that state.
    void request_repaint() { m_state.flags.repaint_requested = true; }
    std::int64_t now_seconds() const;

    // --- setup (the live factory, shots, tests) ---
    void set_local_user(LocalIdentity identity);
    void set_wall_clock(WallClock clock) { m_clock = std::move(clock); }
    // Serves the session-bus object of the data directory (orvo-chatctl reaches the window
    // through it); requests are answered in update. False, with the reason logged, when there
    // is no session bus or another process serves that directory.
    bool serve_bus(const std::filesystem::path& data_dir);
    // The live window's services the first frame does not need (the peer media endpoint, the
    // session-bus object of orvo-chatctl) start once it is painted, or on joining a call before.
    void start_live_services();
    bool live_services_pending() const { return m_live_services_pending; }
    bool serves_bus() const { return m_bus != nullptr; }
    // Layout flags and flap upkeep for a viewport (run at the start of every paint).
    void apply_layout(orvo_ui::Rect viewport, double text_scale, double now);

    // --- operations (input routing, chat operations, menus) ---
    orvo_ui::OperationOutcome perform_chat_operation(const ChatOperation& operation, orvo_ui::OperationType type);
    // Runs the click effect of a region's target (after clearing the reveal, the selected
    // person and any open menu).
    void click(const HitTarget& target);
    // The regions of the latest paint (paint replaces them).
    void replace_hit_regions(HitRegions regions);
    // Dispatches one chat action through the action host, writes it to the store, refreshes the
    // read model and the inputs that show it, and asks for a repaint: callers do neither.
    bool dispatch(const ChatAction& action);
    // Rebuilds the read model from the document now (after changes made outside an update).
    void refresh();

    // Opens a conversation: selection, no inbox, no thread, no reveal, list at the bottom; the
    // read model follows the selection at once.
    void open_conversation(const std::string& workspace, const std::string& channel);
    void send_from_active_input();
    void start_edit(const std::string& message_id);
    void save_edit();
    void cancel_edit();
    void start_rename(RenameTarget target);
    void confirm_rename();
    void cancel_rename();
    void open_emoji_picker(std::optional<std::string> target_message);
    void choose_emoji(const std::string& emoji);
    void toggle_reaction(const std::string& message_id, const std::string& emoji);
    void open_attachment_tray();
    void pick_attachment(const std::string& path);
    void jump_to_latest();
    // Closes the open tray, emoji picker or edit-history popover (in that order); false when none was.
    bool close_popup();
    void escape();
    void dismiss();
    void mark_read_if_at_bottom();

    // Context menus and hover tooltips (src/app/menus/menu_host.cpp).
    // The menu step of input routing: true when the event ends there.
    bool route_menu_event(const orvo_ui::InputEvent& event);
    // Opens the menu of the topmost region under `position` (nothing where no region is).
    void open_context_menu(orvo_ui::Point position);
    // Opens the menu a region with `region_target` opens, at `position` (kept inside the viewport).
    void open_context_menu_for(const HitTarget& region_target, orvo_ui::Point position);
    void close_context_menu();
    // Runs item `code` of a menu on `target`, when changes are allowed.
    void choose_menu_item(const menus::MenuTarget& target, std::uint32_t code);
    // After the open menu answered: runs a chosen item (closing the menu) or forgets a menu that
    // closed itself. Returns whether an item was chosen.
    bool settle_menu(const orvo_ui::MenuResponse& response);
    // Semantic actions on "context-menu:item:{n}" ids; false with no open menu.
    bool menu_semantic_action(const std::string& target_id, const orvo_ui::SemanticAction& action);
    std::optional<orvo_ui::AccessNode> menu_access_node() const;
    // Tooltip step after a pointer move: the tooltip of the button under `position`, if any.
    void hover_tooltip(orvo_ui::Point position, double now);

    // Keyboard focus and the accessibility tree (src/app/access_actions.cpp): the region nodes
    // of the latest paint, the focus key's move, and the activate key or space on the focused node
    // (false when not taken: no focus, or the focus is on a text field).
    RegionNodes region_nodes() const;
    void move_keyboard_focus(bool reverse);
    bool activate_keyboard_focus();

    // Joins the call of a voice channel (the call's own operations are on call()).
    void join_call(const std::string& channel_id);
    const CallControl& call() const { return m_call; }
    CallControl& call() { return m_call; }

    // Sync with teammates and the quick switcher (src/app/teammate_sync.cpp, quick_switcher_host.cpp):
    // sync runs from the next update on once enabled (the live window; tests that ask).
    void enable_sync(const TeammateSyncOptions& options);
    TeammateSync* teammate_sync() const { return m_sync.get(); }
    QuickSwitcher& quick_switcher();

private:
    void use_document(automerge::Document& doc);
    void adopt_store(orvo_ui::persist::Store* store);
    void refresh_model();
    void refresh_inputs();
    void ensure_content();
    void repair_selection();
    void pick_first_channel();
    void answer_bus_requests();
    void flush_store();
    void write_draft(ActiveInput input);
    void sync_focus();
    std::string composer_draft_key() const;
    std::string reply_draft_key() const;
    const Message* find_message(const std::string& id) const;
    bool route_to_quick_switcher(const orvo_ui::InputEvent& event, orvo_ui::EventContext& ctx);
    bool route_key(const orvo_ui::KeyEvent& key, orvo_ui::EventContext& ctx);
    bool route_text(const orvo_ui::InputEvent& event, orvo_ui::EventContext& ctx);
    bool text_field_action(const HitTarget& target, const orvo_ui::SemanticAction& action);
    void focus_clicked_text_field(const HitRegion& region);
    bool route_pointer_button(const orvo_ui::PointerButtonEvent& button, orvo_ui::EventContext& ctx);
    orvo_ui::OperationOutcome open_person(const std::string& user);

    ChatState m_state;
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
