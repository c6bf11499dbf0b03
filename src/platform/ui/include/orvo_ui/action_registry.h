#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "orvo_ui/result.h"

namespace orvo_ui {

// Handlers for encoded actions, by kind ("chat.action"). The launch's action registration fills
// it; the action host executes through it.
class ActionRegistry {
public:
    using Handler = std::function<Status(std::string_view payload)>;

    // Replaces any handler registered for `kind`.
    void register_handler(std::string kind, Handler handler);
    bool has_handler(std::string_view kind) const;
    // Runs the handler for `kind`; fails with "no handler for action kind {}" when none.
    Status invoke(std::string_view kind, std::string_view payload) const;

private:
    std::map<std::string, Handler, std::less<>> m_handlers;
};

}  // namespace orvo_ui
