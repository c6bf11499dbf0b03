#pragma once

// The open/close state of a sliding panel: the navigation drawer (left) or the side panel
// (right). Its value animates towards the effective state, which is the override when one is
// set and otherwise "open exactly when default-open and the layout condition is false".

#include <optional>

namespace chat {

enum class FlapOverride { Automatic, Closed, Open };

class FlapState {
public:
    explicit FlapState(bool default_open) : m_value(default_open ? 1.0 : 0.0), m_default_open(default_open) {}

    double value() const { return m_value; }
    bool default_open() const { return m_default_open; }
    FlapOverride override_state() const { return m_override; }
    std::optional<bool> last_condition() const { return m_last_condition; }
    bool animating() const { return m_animating; }

    bool effective_open(bool condition) const;
    // Effective state under the last seen condition (false when none was seen yet).
    bool is_open() const { return effective_open(m_last_condition.value_or(false)); }

    // First observation: sets the value at once. A changed condition resets the override.
    void observe(bool condition);
    // One animation step at monotonic time `now` (seconds); returns whether it is animating.
    bool step(double now);
    // Sets the override to the opposite of the current effective state.
    void toggle();
    void set_override(FlapOverride value) { m_override = value; }
    // Puts the value somewhere at once (shot scenes); the next step animates from there.
    void set_value(double value) { m_value = value; }

private:
    double m_value;
    bool m_default_open;
    FlapOverride m_override = FlapOverride::Automatic;
    std::optional<bool> m_last_condition;
    std::optional<double> m_last_step;
    bool m_animating = false;
};

}  // namespace chat
