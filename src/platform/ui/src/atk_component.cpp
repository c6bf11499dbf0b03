// The component interface: where a node sits on the screen, and focusing it.
#include <cmath>

#include "atk_node_object.h"

namespace orvo_ui::atk_objects {

namespace {

// The application object, or a bridge with no host, gets a default-constructed rectangle.
Rect window_rect(AtkObject* object) {
    const NodeData& data = node_data(object);
    Host* h = host();
    if (data.is_application || !h) return {};
    return h->to_window(data.rect);
}

// Window coordinates are left as they are. Screen coordinates add the window's desktop origin.
// Parent coordinates subtract the parent's window rectangle, so a child at x 110 inside a parent
// at x 100 reports 10.
void get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coord_type) {
    AtkObject* object = ATK_OBJECT(component);
    Rect r = window_rect(object);
    if (coord_type == ATK_XY_SCREEN && host()) {
        Point origin = host()->screen_origin();
        r.x += origin.x;
        r.y += origin.y;
    } else if (coord_type == ATK_XY_PARENT) {
        if (AtkObject* parent = node_data(object).parent) {
            Rect p = window_rect(parent);
            r.x -= p.x;
            r.y -= p.y;
        }
    }
    // A null output pointer is skipped; values round to the nearest integer, so 10.5 becomes 11.
    if (x) *x = static_cast<gint>(std::lround(r.x));
    if (y) *y = static_cast<gint>(std::lround(r.y));
    if (width) *width = static_cast<gint>(std::lround(r.width));
    if (height) *height = static_cast<gint>(std::lround(r.height));
}

// Focus is requested from the application as a Focus action, and the result says whether it was
// handled.
gboolean grab_focus(AtkComponent* component) {
    const NodeData& data = node_data(ATK_OBJECT(component));
    Host* h = host();
    if (data.is_application || !h) return FALSE;
    SemanticAction focus;
    focus.kind = SemanticActionKind::Focus;
    return h->deliver(data.id, focus) ? TRUE : FALSE;
}

// Menus and menu items sit on the popup layer; everything but windows otherwise sits on the widget
// layer.
AtkLayer get_layer(AtkComponent* component) {
    AccessRole role = node_data(ATK_OBJECT(component)).role;
    if (role == AccessRole::Window) return ATK_LAYER_WINDOW;
    if (role == AccessRole::Menu || role == AccessRole::MenuItem) return ATK_LAYER_POPUP;
    return ATK_LAYER_WIDGET;
}

}  // namespace

void component_interface_init(gpointer g_iface, gpointer) {
    auto* iface = static_cast<AtkComponentIface*>(g_iface);
    iface->get_extents = get_extents;
    iface->grab_focus = grab_focus;
    iface->get_layer = get_layer;
}

}  // namespace orvo_ui::atk_objects
