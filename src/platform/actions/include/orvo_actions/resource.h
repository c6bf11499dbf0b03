#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvo_actions/action_definition.h"

namespace orvo_actions {

// An addressable thing the user or an automation client can act on: id, kind, label, its
// actions and its child resources, both in the order they were added.
class Resource {
public:
    Resource(std::string id, std::string kind, std::string label);

    // The resource with one more action / child appended.
    Resource with_action(ActionSpec spec) &&;
    Resource with_child(Resource child) &&;
    void add_action(ActionSpec spec);
    void add_child(Resource child);

    const std::string& id() const { return m_id; }
    const std::string& kind() const { return m_kind; }
    const std::string& label() const { return m_label; }
    const std::vector<ActionSpec>& actions() const { return m_actions; }
    std::vector<ActionSpec>& actions_mut() { return m_actions; }
    const std::vector<Resource>& children() const { return m_children; }
    std::vector<Resource>& children_mut() { return m_children; }

    // The action with that id, or null.
    const ActionSpec* find_action(std::string_view action_id) const;

private:
    std::string m_id;
    std::string m_kind;
    std::string m_label;
    std::vector<ActionSpec> m_actions;
    std::vector<Resource> m_children;
};

}  // namespace orvo_actions
