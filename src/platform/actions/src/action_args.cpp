/*
 * Holds an action's named text arguments in a map keyed by name. Setting a name again overwrites
 * its text, and text() returns a copy of the text, or nothing when the name is absent.
 */
#include "orvo_actions/action_args.h"

namespace orvo_actions {

ActionArgs ActionArgs::with_text(std::string name, std::string text) {
    ActionArgs args;
    args.set_text(std::move(name), std::move(text));
    return args;
}

void ActionArgs::set_text(std::string name, std::string text) { m_texts[std::move(name)] = std::move(text); }

std::optional<std::string> ActionArgs::text(std::string_view name) const {
    auto it = m_texts.find(name);
    if (it == m_texts.end()) return std::nullopt;
    return it->second;
}

}  // namespace orvo_actions
