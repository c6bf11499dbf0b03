/*
 * Backs each application node with an ATK object whose instance carries a heap-allocated NodeData,
 * created with the instance and deleted, along with the object's references to its children, when
 * it is finalized. Two types are registered on first use: a base type with the component and
 * action interfaces, and a text-field subtype that adds the editable-text and text interfaces.
 * make_node_object picks the type by role and fills the object through apply_node without
 * announcing. Later calls with announce compare state sets before and after to signal what
 * changed, and all objects share the host set through set_host.
 */
#include "atk_node_object.h"

#include <utility>

namespace orvo_ui::atk_objects {

namespace {

// Null until set_host is called; the readers in this file check it before use.
Host* g_host = nullptr;

// The AtkObject must come first so a pointer to this struct and a pointer to its AtkObject can be
// cast into each other.
struct OrvoAccessible {
    AtkObject parent;
    NodeData* data;
};

struct OrvoAccessibleClass {
    AtkObjectClass parent_class;
};

AtkObjectClass* g_parent_class = nullptr;

// Only valid for objects of the types registered here, since the cast is not checked.
NodeData& data_of(AtkObject* object) { return *reinterpret_cast<OrvoAccessible*>(object)->data; }

void instance_init(GTypeInstance* instance, gpointer) {
    reinterpret_cast<OrvoAccessible*>(instance)->data = new NodeData();
}

// Children are detached before their reference is dropped, so a child kept alive elsewhere does
// not point at a freed parent; the parent class's finalize runs last because it frees the
// instance.
void finalize(GObject* object) {
    NodeData* data = reinterpret_cast<OrvoAccessible*>(object)->data;
    for (AtkObject* child : data->children) {
        data_of(child).parent = nullptr;
        g_object_unref(child);
    }
    delete data;
    G_OBJECT_CLASS(g_parent_class)->finalize(object);
}

gint get_n_children(AtkObject* object) { return static_cast<gint>(data_of(object).children.size()); }

// Returns a new reference the caller must release, or null for an index out of range.
AtkObject* ref_child(AtkObject* object, gint index) {
    const auto& children = data_of(object).children;
    if (index < 0 || static_cast<size_t>(index) >= children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(children[static_cast<size_t>(index)]));
}

AtkObject* get_parent(AtkObject* object) { return data_of(object).parent; }

gint get_index_in_parent(AtkObject* object) { return data_of(object).index_in_parent; }

// Every object is enabled, sensitive and visible, and showing also needs a positive width and
// height. The single state flag means selected for entries, pressed and checked for toggles,
// checked for buttons and menu items, focused for text fields, and expanded for menus, lists and
// groups.
void add_role_states(const NodeData& data, AtkStateSet* set) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    if (data.is_application) return;
    if (data.rect.width > 0 && data.rect.height > 0) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    switch (data.role) {
        case AccessRole::ListEntry:
        case AccessRole::NavigationEntry:
            atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
            atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
            if (data.state) atk_state_set_add_state(set, ATK_STATE_SELECTED);
            break;
        case AccessRole::Toggle:
            atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
            atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
            if (data.state) {
                atk_state_set_add_state(set, ATK_STATE_PRESSED);
                atk_state_set_add_state(set, ATK_STATE_CHECKED);
            }
            break;
        case AccessRole::Button:
        case AccessRole::MenuItem:
            atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
            if (data.state) atk_state_set_add_state(set, ATK_STATE_CHECKED);
            break;
        case AccessRole::TextField:
        case AccessRole::MultiLineTextField:
            atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
            atk_state_set_add_state(set, ATK_STATE_EDITABLE);
            atk_state_set_add_state(set, data.role == AccessRole::TextField ? ATK_STATE_SINGLE_LINE
                                                                              : ATK_STATE_MULTI_LINE);
            if (data.state) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
            break;
        case AccessRole::Menu:
        case AccessRole::List:
        case AccessRole::Group:
            if (data.state) {
                atk_state_set_add_state(set, ATK_STATE_EXPANDABLE);
                atk_state_set_add_state(set, ATK_STATE_EXPANDED);
            }
            break;
        case AccessRole::Window:
            atk_state_set_add_state(set, ATK_STATE_ACTIVE);
            break;
        case AccessRole::Heading:
        case AccessRole::Label:
            break;
    }
}

AtkStateSet* ref_state_set(AtkObject* object) {
    // Built afresh on each call from the current NodeData, which is what lets apply_node compare
    // the sets before and after an update.
    AtkStateSet* set = g_parent_class->ref_state_set(object);
    add_role_states(data_of(object), set);
    return set;
}

// Exposes the node id as one attribute named id, or nothing when the id is empty, as on the
// application object; the caller frees the list and strings.
AtkAttributeSet* get_attributes(AtkObject* object) {
    const NodeData& data = data_of(object);
    if (data.id.empty()) return nullptr;
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup("id");
    attribute->value = g_strdup(data.id.c_str());
    return g_slist_prepend(nullptr, attribute);
}

void class_init(gpointer klass, gpointer) {
    g_parent_class = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = get_n_children;
    atk->ref_child = ref_child;
    atk->get_parent = get_parent;
    atk->get_index_in_parent = get_index_in_parent;
    atk->ref_state_set = ref_state_set;
    atk->get_attributes = get_attributes;
}

GType accessible_type() {
    // The type is registered once, on the first call, by the initializer of a function-local
    // static.
    static GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(OrvoAccessibleClass);
        info.class_init = class_init;
        info.instance_size = sizeof(OrvoAccessible);
        info.instance_init = instance_init;
        GType t = g_type_register_static(ATK_TYPE_OBJECT, "OrvoAccessible", &info, GTypeFlags(0));
        GInterfaceInfo component{component_interface_init, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
        GInterfaceInfo action{action_interface_init, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_ACTION, &action);
        return t;
    }();
    return type;
}

GType text_accessible_type() {
    static GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(OrvoAccessibleClass);
        info.instance_size = sizeof(OrvoAccessible);
        // Deriving from the base type keeps its class functions and its component and action
        // interfaces, so only the text interfaces are added here.
        GType t = g_type_register_static(accessible_type(), "OrvoTextAccessible", &info, GTypeFlags(0));
        GInterfaceInfo editable{editable_text_interface_init, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_EDITABLE_TEXT, &editable);
        GInterfaceInfo text{text_interface_init, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_TEXT, &text);
        return t;
    }();
    return type;
}

}  // namespace

void set_host(Host* h) { g_host = h; }
Host* host() { return g_host; }

NodeData& node_data(AtkObject* object) { return data_of(object); }

bool is_text_field(AccessRole role) {
    return role == AccessRole::TextField || role == AccessRole::MultiLineTextField;
}

AtkRole atk_role_for(AccessRole role) {
    switch (role) {
        case AccessRole::Window: return ATK_ROLE_FRAME;
        case AccessRole::Heading: return ATK_ROLE_HEADING;
        case AccessRole::List: return ATK_ROLE_LIST;
        case AccessRole::ListEntry: return ATK_ROLE_LIST_ITEM;
        case AccessRole::NavigationEntry: return ATK_ROLE_PAGE_TAB;
        case AccessRole::Button: return ATK_ROLE_PUSH_BUTTON;
        case AccessRole::Toggle: return ATK_ROLE_TOGGLE_BUTTON;
        case AccessRole::TextField: return ATK_ROLE_ENTRY;
        // Both kinds of field share the entry role; the state set tells them apart with
        // single-line or multi-line.
        case AccessRole::MultiLineTextField: return ATK_ROLE_ENTRY;
        case AccessRole::Menu: return ATK_ROLE_MENU;
        case AccessRole::MenuItem: return ATK_ROLE_MENU_ITEM;
        case AccessRole::Group: return ATK_ROLE_PANEL;
        case AccessRole::Label: return ATK_ROLE_LABEL;
    }
    return ATK_ROLE_PANEL;
}

// The caller owns the returned reference; is_application makes this object answer with no extents
// and refuse focus.
AtkObject* make_application_object(const std::string& name) {
    auto* object = ATK_OBJECT(g_object_new(accessible_type(), nullptr));
    data_of(object).is_application = true;
    atk_object_set_role(object, ATK_ROLE_APPLICATION);
    atk_object_set_name(object, name.c_str());
    return object;
}

AtkObject* make_node_object(const AccessNode& node) {
    GType type = is_text_field(node.role) ? text_accessible_type() : accessible_type();
    auto* object = ATK_OBJECT(g_object_new(type, nullptr));
    NodeData& data = data_of(object);
    data.id = node.id;
    data.role = node.role;
    apply_node(object, node, false);
    return object;
}

void apply_node(AtkObject* object, const AccessNode& node, bool announce) {
    NodeData& data = data_of(object);
    const char* name = atk_object_get_name(object);
    // Name and description are only set when they differ, so unchanged values cause no
    // property-change notifications.
    if (!name || node.label != name) atk_object_set_name(object, node.label.c_str());
    const char* description = atk_object_get_description(object);
    if (!description || node.description != description) atk_object_set_description(object, node.description.c_str());
    AtkRole role = atk_role_for(node.role);
    if (atk_object_get_role(object) != role) atk_object_set_role(object, role);

    // The text value is replaced in both modes without a signal of its own.
    data.value = node.value;
    // Used when an object is first made: fields are copied with no state or bounds signals.
    if (!announce) {
        data.role = node.role;
        data.state = node.state;
        data.rect = node.rect;
        return;
    }
    // The snapshot must be taken before the fields are overwritten, because the state set is
    // derived from them.
    AtkStateSet* before = atk_object_ref_state_set(object);
    bool moved = data.rect.x != node.rect.x || data.rect.y != node.rect.y || data.rect.width != node.rect.width ||
                 data.rect.height != node.rect.height;
    data.role = node.role;
    data.state = node.state;
    data.rect = node.rect;
    AtkStateSet* after = atk_object_ref_state_set(object);
    // The symmetric difference holds exactly the states that flipped: a toggle whose state goes
    // from false to true gains pressed and checked, and both are signalled as now set.
    AtkStateSet* changed = atk_state_set_xor_sets(before, after);
    if (changed) {
        for (int s = ATK_STATE_INVALID; s < ATK_STATE_LAST_DEFINED; ++s) {
            auto state = static_cast<AtkStateType>(s);
            if (atk_state_set_contains_state(changed, state))
                atk_object_notify_state_change(object, state, atk_state_set_contains_state(after, state));
        }
        g_object_unref(changed);
    }
    g_object_unref(before);
    g_object_unref(after);
    // Bounds are signalled when any coordinate differs, in window pixels when a host exists and in
    // logical units otherwise; the casts drop fractions, so 10.7 becomes 10.
    if (moved) {
        AtkRectangle r{};
        Rect window = g_host ? g_host->to_window(node.rect) : node.rect;
        r.x = static_cast<gint>(window.x);
        r.y = static_cast<gint>(window.y);
        r.width = static_cast<gint>(window.width);
        r.height = static_cast<gint>(window.height);
        g_signal_emit_by_name(object, "bounds-changed", &r);
    }
}

}  // namespace orvo_ui::atk_objects
