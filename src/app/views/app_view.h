#pragma once

// What the views get each paint: the read model and the application's state, all read-only, and
// the few things painting itself owns and writes (where the text inputs lie, the message list's
// scroll and row heights, the tooltip's and menu's animation, image loading).

#include <cstdint>
#include <optional>
#include <string>

#include <orvo_ui/context_menu.h>
#include <orvo_ui/image_store.h>
#include <orvo_ui/permission_context.h>
#include <orvo_ui/text_input.h>
#include <orvo_ui/tooltip_host.h>

#include "actions/local_identity.h"
#include "app/attachments/attachment_flow.h"
#include "app/composer_state.h"
#include "app/navigation.h"
#include "app/views/row_heights.h"
#include "app/window_state.h"
#include "call/local_call.h"
#include "doc/read_model_cache.h"

namespace chat::views {

struct PaintState {
    // Laid out and drawn where they are painted.
    orvo_ui::TextInput& composer;
    orvo_ui::TextInput& reply;
    orvo_ui::TextInput& editor;
    orvo_ui::TextInput& rename;
    ListScroll& scroll;
    RowHeights& row_heights;
    orvo_ui::TooltipHost& tooltips;
    orvo_ui::ContextMenu* menu;  // the open context menu, or null
    orvo_ui::ImageStore& images;
    // Set when what was painted needs another frame (rows measured for the first time).
    bool& repaint_requested;

    void request_repaint() { repaint_requested = true; }
};

struct AppView {
    const ReadModelSnapshot& model;
    const Navigation& nav;
    const LayoutFlags& layout;
    const ComposerState& input;
    const OverlayState& overlays;
    const CallState& call;
    const AttachmentFlow& attachments;
    const LocalIdentity& me;
    const orvo_ui::PermissionContext& permissions;
    const std::optional<std::string>& store_damage;
    const Channel* selected_channel;  // of the read model, or null
    bool live;
    std::int64_t now_seconds;
    // Around the control that has the keyboard focus (none while a text field has it).
    std::optional<orvo_ui::Rect> focus_ring;
    PaintState& paint;
};

}  // namespace chat::views
