/*
 * Renders an ActionError for display as a fixed prefix for each code followed by the detail text.
 * A code outside the listed cases falls through the switch and yields the bare detail.
 */
#include "orvo_actions/action_error.h"

namespace orvo_actions {

std::string ActionError::display() const {
    switch (m_code) {
    // Here the detail is the kind that had neither a decoder nor a handler, as Executor reports
    // it.
    case ActionErrorCode::UnknownKind: return "no decoder for action kind " + m_detail;
    case ActionErrorCode::Decode: return "cannot decode action: " + m_detail;
    case ActionErrorCode::Rejected: return "action rejected: " + m_detail;
    case ActionErrorCode::Failed: return "action failed: " + m_detail;
    case ActionErrorCode::BadAddress: return "bad action address: " + m_detail;
    }
    return m_detail;
}

}  // namespace orvo_actions
