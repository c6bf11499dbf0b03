// The action interface: "activate" on every node, and "press" (the secondary activation) on the
// nodes that are not text fields.
#include "atk_node_object.h"

namespace orvo_ui::atk_objects {

namespace {

// One action slot: the name assistive tools see, its description, and the semantic kind sent to
// the application.
struct ActionEntry {
    const char* name;
    const char* description;
    SemanticActionKind kind;
};

// Order matters: index 0 is activate and index 1 is press, and text fields expose only index 0.
constexpr ActionEntry kActions[] = {
    {"activate", "Runs the element's click effect", SemanticActionKind::Activate},
    {"press", "Runs the element's click effect", SemanticActionKind::Press},
};

// The application root offers no actions, text fields offer 1 (activate) and every other node
// offers 2.
gint action_count(const NodeData& data) {
    if (data.is_application) return 0;
    return is_text_field(data.role) ? 1 : 2;
}

// An index outside this node's count gives nullptr, so the name and description queries return
// null and do_action fails.
const ActionEntry* entry(AtkAction* action, gint index) {
    if (index < 0 || index >= action_count(node_data(ATK_OBJECT(action)))) return nullptr;
    return &kActions[index];
}

gint get_n_actions(AtkAction* action) { return action_count(node_data(ATK_OBJECT(action))); }

// Fails when the index is out of range or no host is set. Otherwise the host delivers the action
// for the node's id and its answer becomes the result.
gboolean do_action(AtkAction* action, gint index) {
    const ActionEntry* e = entry(action, index);
    Host* h = host();
    if (!e || !h) return FALSE;
    SemanticAction semantic;
    semantic.kind = e->kind;
    return h->deliver(node_data(ATK_OBJECT(action)).id, semantic) ? TRUE : FALSE;
}

const gchar* get_name(AtkAction* action, gint index) {
    const ActionEntry* e = entry(action, index);
    return e ? e->name : nullptr;
}

const gchar* get_description(AtkAction* action, gint index) {
    const ActionEntry* e = entry(action, index);
    return e ? e->description : nullptr;
}

}  // namespace

// The localized name is the same string as the name.
void action_interface_init(gpointer g_iface, gpointer) {
    auto* iface = static_cast<AtkActionIface*>(g_iface);
    iface->get_n_actions = get_n_actions;
    iface->do_action = do_action;
    iface->get_name = get_name;
    iface->get_localized_name = get_name;
    iface->get_description = get_description;
}

}  // namespace orvo_ui::atk_objects
