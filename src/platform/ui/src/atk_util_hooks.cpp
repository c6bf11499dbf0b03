// ATK's utility class, answered for this toolkit: the root object, the toolkit's name and the
// global event listeners through which the ATK bridge learns about signals of our objects.
#include <map>
#include <string>

#include "atk_node_object.h"
#include "orvo_ui/launch.h"

namespace orvo_ui::atk_objects {

namespace {

AtkObject* g_root = nullptr;

struct Listener {
    guint signal_id;
    gulong hook_id;
};
std::map<guint, Listener> g_listeners;
guint g_next_listener = 1;

AtkObject* get_root() { return g_root; }
const gchar* get_toolkit_name() { return "orvo_ui"; }
const gchar* get_toolkit_version() { return launch::kToolkitVersion; }

// `event_type` names "Toolkit:TypeName:signal-name", e.g. "Gtk:AtkObject:state-change".
guint add_global_event_listener(GSignalEmissionHook listener, const gchar* event_type) {
    if (!listener || !event_type) return 0;
    gchar** parts = g_strsplit(event_type, ":", 3);
    guint result = 0;
    if (parts[0] && parts[1] && parts[2]) {
        GType type = g_type_from_name(parts[1]);
        if (type != 0) {
            // Classes and interfaces must exist before their signals can be looked up.
            if (G_TYPE_IS_INTERFACE(type))
                g_type_default_interface_ref(type);
            else
                g_type_class_ref(type);
            guint signal_id = g_signal_lookup(parts[2], type);
            if (signal_id != 0) {
                gulong hook = g_signal_add_emission_hook(signal_id, 0, listener, g_strdup(event_type), g_free);
                result = g_next_listener++;
                g_listeners[result] = {signal_id, hook};
            }
        }
    }
    g_strfreev(parts);
    return result;
}

void remove_global_event_listener(guint listener_id) {
    auto found = g_listeners.find(listener_id);
    if (found == g_listeners.end()) return;
    g_signal_remove_emission_hook(found->second.signal_id, found->second.hook_id);
    g_listeners.erase(found);
}

}  // namespace

void install_util_hooks(AtkObject* root) {
    g_root = root;
    auto* klass = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    klass->get_root = get_root;
    klass->get_toolkit_name = get_toolkit_name;
    klass->get_toolkit_version = get_toolkit_version;
    klass->add_global_event_listener = add_global_event_listener;
    klass->remove_global_event_listener = remove_global_event_listener;
}

}  // namespace orvo_ui::atk_objects
