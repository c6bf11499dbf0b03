#include "orvo_ui/access_node.h"

namespace orvo_ui {

const AccessNode* AccessNode::find(const std::string& node_id) const {
    if (id == node_id) return this;
    for (const auto& child : children)
        if (const AccessNode* found = child.find(node_id)) return found;
    return nullptr;
}

const char* role_name(AccessRole role) {
    switch (role) {
        case AccessRole::Window: return "window";
        case AccessRole::Heading: return "heading";
        case AccessRole::List: return "list";
        case AccessRole::ListEntry: return "list entry";
        case AccessRole::NavigationEntry: return "navigation entry";
        case AccessRole::Button: return "button";
        case AccessRole::Toggle: return "toggle";
        case AccessRole::TextField: return "text field";
        case AccessRole::MultiLineTextField: return "multi-line text field";
        case AccessRole::Menu: return "menu";
        case AccessRole::MenuItem: return "menu item";
        case AccessRole::Group: return "group";
        case AccessRole::Label: return "label";
    }
    return "group";
}

}  // namespace orvo_ui
