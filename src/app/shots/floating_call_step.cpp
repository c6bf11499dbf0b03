/*
 * Turns a shot's scene name into a FloatingCallStep; a name not starting with "floating-call"
 * gives an all-default step. "floating-call-attached" only pins the hand-off; any other such name
 * detaches the surface, and particular names add the hover, a collapse value, the drag back and
 * the reattach.
 */
#include "app/shots/floating_call_step.h"

#include <algorithm>

namespace chat::shots {

namespace {

constexpr std::string_view kFloatingCall = "floating-call";
constexpr std::string_view kCollapsePrefix = "floating-call-collapse-";

// A decimal number of at most 65535 with an optional leading "+".
std::optional<unsigned> parse_small_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so the value cannot overflow: "+70000" fails at its fifth
        // digit.
        if (value > 65535) return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<double> collapse_from_scene_name(std::string_view name) {
    if (!name.starts_with(kCollapsePrefix)) return std::nullopt;
    std::optional<unsigned> n = parse_small_number(name.substr(kCollapsePrefix.size()));
    if (!n) return std::nullopt;
    // n is capped at 1000: "floating-call-collapse-250" gives 0.75 and "-5000" gives 0.
    return std::clamp(1.0 - std::min(*n, 1000u) / 1000.0, 0.0, 1.0);
}

FloatingCallStep plan_floating_call_step(std::string_view name) {
    FloatingCallStep step;
    if (!name.starts_with(kFloatingCall)) return step;
    if (name == "floating-call-attached") {
        step.pin_handoff_ms = 1000;
        return step;
    }
    step.detach = true;
    step.hover_leave = name == "floating-call-hover";
    step.collapse = collapse_from_scene_name(name);
    bool returning = name == "floating-call-returning" || name == "floating-call-returned";
    step.drag_back = returning;
    step.reattach = name == "floating-call-returned";
    // Both returning names pin at 500 ms, every other detached step at 1000.
    step.pin_handoff_ms = returning ? 500 : 1000;
    return step;
}

}  // namespace chat::shots
