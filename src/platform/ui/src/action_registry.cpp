/*
 * Maps action kinds to handlers: registering a kind again replaces its handler, and invoking a
 * kind with no handler, or with an empty one, fails with a status naming the kind.
 */
#include "orvo_ui/action_registry.h"

namespace orvo_ui {

void ActionRegistry::register_handler(std::string kind, Handler handler) {
    m_handlers[std::move(kind)] = std::move(handler);
}

bool ActionRegistry::has_handler(std::string_view kind) const { return m_handlers.find(kind) != m_handlers.end(); }

Status ActionRegistry::invoke(std::string_view kind, std::string_view payload) const {
    auto it = m_handlers.find(kind);
    if (it == m_handlers.end() || !it->second)
        return Status::failure("no handler for action kind " + std::string(kind));
    return it->second(payload);
}

}  // namespace orvo_ui
