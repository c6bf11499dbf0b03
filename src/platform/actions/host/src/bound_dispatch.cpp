/*
 * Keeps a bounded, newest-last list of the local user's actions that changed the document, and
 * answers which one can still be undone by going back to its before heads.
 */
#include "orvo_ui/bound_dispatch.h"

namespace orvo_ui {

std::optional<std::vector<automerge::ChangeHash>> BoundDispatch::typed_action_before(
    const automerge::Document& doc) const {
    // Always returns the current heads, never nothing.
    return doc.heads();
}

void BoundDispatch::report_typed_action(const orvo_actions::ActionContext& context,
                                        std::vector<automerge::ChangeHash> before,
                                        std::vector<automerge::ChangeHash> after) {
    // An action that left the heads unchanged, or a capacity of 0, records nothing.
    if (before == after || m_capacity == 0) return;
    // When full, the oldest entry is dropped; with capacity 64, the 65th action evicts the first.
    if (m_recent.size() == m_capacity) m_recent.pop_front();
    m_recent.push_back(RecentAction{context.label, context.subject ? context.subject->id : std::string(),
                                    std::move(before), std::move(after)});
}

const RecentAction* BoundDispatch::undoable(const automerge::Document& doc) const {
    if (m_recent.empty()) return nullptr;
    const RecentAction& last = m_recent.back();
    // Only the newest entry is considered. Once any later change moves the heads, nothing is
    // undoable, even with older entries in the list.
    return last.after == doc.heads() ? &last : nullptr;
}

}  // namespace orvo_ui
