#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvo_actions {

// The named text arguments an action is invoked with ("value" for a text parameter).
class ActionArgs {
public:
    ActionArgs() = default;
    // Arguments holding one text, e.g. ActionArgs::with_text("value", "hello").
    static ActionArgs with_text(std::string name, std::string text);

    void set_text(std::string name, std::string text);
    // The text argument of that name, or nothing.
    std::optional<std::string> text(std::string_view name) const;

private:
    std::map<std::string, std::string, std::less<>> m_texts;
};

}  // namespace orvo_actions
