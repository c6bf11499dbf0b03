#pragma once

#include <automerge/document.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <orvo_actions/action_context.h>

namespace orvo_ui {

// One action the local user ran that changed the document: the heads before and after it.
// Going back to `before` undoes exactly this action when nothing came after it.
struct RecentAction {
    std::string label;       // "Pin message"
    std::string subject_id;  // "chat.message:m_…", empty when the action had no subject
    std::vector<automerge::ChangeHash> before;
    std::vector<automerge::ChangeHash> after;
};

// The toolkit's bound-dispatch layer: it hands the action host the pre-dispatch state and
// keeps the heads of the local user's recent actions, newest last, at most `capacity`.
class BoundDispatch {
public:
    explicit BoundDispatch(std::size_t capacity = 64) : m_capacity(capacity) {}

    // The state to report against: the document's heads as they are now.
    std::optional<std::vector<automerge::ChangeHash>> typed_action_before(const automerge::Document& doc) const;
    // Records an action that ran; one that left the heads unchanged is not kept.
    void report_typed_action(const orvo_actions::ActionContext& context, std::vector<automerge::ChangeHash> before,
                             std::vector<automerge::ChangeHash> after);

    const std::deque<RecentAction>& recent_actions() const { return m_recent; }
    // The newest action whose `after` heads are the document's current heads (so undoing it
    // discards nothing later), or null.
    const RecentAction* undoable(const automerge::Document& doc) const;

private:
    std::size_t m_capacity;
    std::deque<RecentAction> m_recent;
};

}  // namespace orvo_ui
