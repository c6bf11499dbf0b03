#pragma once

// The accessible objects behind the ATK bridge (toolkit internal; only the bridge's .cpp files
// include this header, so ATK and GLib stay out of everything else).
#include <atk/atk.h>

#include <optional>
#include <string>
#include <vector>

#include "orvo_ui/access_node.h"
#include "orvo_ui/geometry.h"
#include "orvo_ui/semantic_action.h"

namespace orvo_ui::atk_objects {

// What the accessible objects need from the running bridge. Called on the loop's thread only.
class Host {
public:
    virtual ~Host() = default;
    // Sends an action to the application's node; true when the application handled it.
    virtual bool deliver(const std::string& node_id, const SemanticAction& action) = 0;
    virtual Rect to_window(Rect logical) const = 0;
    virtual Point screen_origin() const = 0;
};

void set_host(Host* host);
Host* host();

// The fields of one node an object mirrors, and its place in the tree.
struct NodeData {
    std::string id;
    AccessRole role = AccessRole::Group;
    bool state = false;
    std::string value;  // text fields
    bool is_application = false;
    Rect rect;
    AtkObject* parent = nullptr;        // not owned
    std::vector<AtkObject*> children;   // owned references
    int index_in_parent = -1;
};

NodeData& node_data(AtkObject* object);

// The object that stands for the whole application (the bridge's root).
AtkObject* make_application_object(const std::string& name);
// A new object for `node` (its children are not made here). Text fields get the type that
// also edits text.
AtkObject* make_node_object(const AccessNode& node);
bool is_text_field(AccessRole role);
AtkRole atk_role_for(AccessRole role);
// Copies the node's own fields into the object; with `announce`, changed names, descriptions
// and states are signalled to listening assistive tools.
void apply_node(AtkObject* object, const AccessNode& node, bool announce);

// Makes ATK's utility class answer with `root` as the application object and forward the
// bridge's signal listeners to our objects' signals. `root` may be null to detach.
void install_util_hooks(AtkObject* root);

void component_interface_init(gpointer iface, gpointer data);
void action_interface_init(gpointer iface, gpointer data);
void editable_text_interface_init(gpointer iface, gpointer data);
void text_interface_init(gpointer iface, gpointer data);

// The byte offset of character `offset` in `text` (the count means the end); nothing past it.
std::optional<size_t> byte_offset(const std::string& text, size_t offset);

}  // namespace orvo_ui::atk_objects
