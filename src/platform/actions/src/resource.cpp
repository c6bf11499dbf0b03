/*
 * A Resource is a tree node with an id, kind and label that holds its actions and child resources
 * in insertion order. The rvalue with_ methods append and move the node on for chained building,
 * while the add_ methods append in place. find_action scans in order and returns the first action
 * with the id, or null. The pointer stays valid only until the action list changes.
 */
#include "orvo_actions/resource.h"

namespace orvo_actions {

Resource::Resource(std::string id, std::string kind, std::string label)
    : m_id(std::move(id)), m_kind(std::move(kind)), m_label(std::move(label)) {}

Resource Resource::with_action(ActionSpec spec) && {
    m_actions.push_back(std::move(spec));
    return std::move(*this);
}

Resource Resource::with_child(Resource child) && {
    m_children.push_back(std::move(child));
    return std::move(*this);
}

void Resource::add_action(ActionSpec spec) { m_actions.push_back(std::move(spec)); }
void Resource::add_child(Resource child) { m_children.push_back(std::move(child)); }

const ActionSpec* Resource::find_action(std::string_view action_id) const {
    for (const ActionSpec& spec : m_actions)
        if (spec.id() == action_id) return &spec;
    return nullptr;
}

}  // namespace orvo_actions
