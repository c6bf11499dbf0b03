/*
 * enriched_by returns a copy of this context in which each empty field (app id, app name, label,
 * actor) and an unset subject is filled from `other`. Fields already set are kept, and neither
 * input changes.
 */
#include "orvo_actions/action_context.h"

namespace orvo_actions {

ActionContext ActionContext::enriched_by(const ActionContext& other) const {
    ActionContext out = *this;
    if (out.app_id.empty()) out.app_id = other.app_id;
    if (out.app_name.empty()) out.app_name = other.app_name;
    if (out.label.empty()) out.label = other.label;
    if (!out.subject) out.subject = other.subject;
    if (out.actor.empty()) out.actor = other.actor;
    return out;
}

}  // namespace orvo_actions
