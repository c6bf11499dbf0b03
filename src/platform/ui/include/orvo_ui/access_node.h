#pragma once

#include <string>
#include <vector>

#include "orvo_ui/geometry.h"

namespace orvo_ui {

enum class AccessRole {
    Window,
    Heading,
    List,
    ListEntry,
    NavigationEntry,
    Button,
    Toggle,
    TextField,           // single line
    MultiLineTextField,
    Menu,
    MenuItem,
    Group,
    Label,
};

// One node of the accessibility tree an application returns.
struct AccessNode {
    std::string id;
    std::string label;
    std::string description;
    AccessRole role = AccessRole::Group;
    // The role's state: selected (entries), pressed (toggles), expanded, checked.
    bool state = false;
    // Text fields: the text they hold, so assistive tools can read it and edit by position.
    std::string value;
    Rect rect;
    std::vector<AccessNode> children;

    AccessNode() = default;
    AccessNode(std::string id, std::string label, AccessRole role, bool state = false, Rect rect = {})
        : id(std::move(id)), label(std::move(label)), role(role), state(state), rect(rect) {}

    // This node with `kids` as its children.
    AccessNode with_children(std::vector<AccessNode> kids) && {
        children = std::move(kids);
        return std::move(*this);
    }
    AccessNode with_children(std::vector<AccessNode> kids) const& {
        AccessNode copy = *this;
        copy.children = std::move(kids);
        return copy;
    }
    AccessNode with_description(std::string text) && {
        description = std::move(text);
        return std::move(*this);
    }

    // Depth-first search by id (this node included); null when absent.
    const AccessNode* find(const std::string& node_id) const;
};

}  // namespace orvo_ui
