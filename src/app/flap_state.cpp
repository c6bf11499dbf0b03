/*
 * Keeps one sliding panel's open state. effective_open decides open or closed: a set override
 * wins, otherwise the panel is open when it is default-open and the condition is false. observe
 * records the layout condition, and step moves m_value smoothly towards 0 or 1 at whatever rate
 * the caller calls it.
 */
#include "app/flap_state.h"

#include <algorithm>
#include <cmath>

namespace chat {

bool FlapState::effective_open(bool condition) const {
    switch (m_override) {
        case FlapOverride::Open: return true;
        case FlapOverride::Closed: return false;
        case FlapOverride::Automatic: break;
    }
    return m_default_open && !condition;
}

void FlapState::observe(bool condition) {
    if (m_last_condition == condition) return;
    // An empty m_last_condition means this is the first observation, so the value snaps to its
    // target instead of animating from the value the constructor set.
    if (!m_last_condition) {
        m_last_condition = condition;
        m_value = effective_open(condition) ? 1.0 : 0.0;
        m_animating = false;
        return;
    }
    // A real change of condition drops any manual override, so the panel goes back to following
    // the layout.
    m_override = FlapOverride::Automatic;
    m_last_condition = condition;
}

bool FlapState::step(double now) {
    // The first step has dt 0 and so does not move. The clamp caps a stalled frame at 0.1 s. At 60
    // fps the gap moves by 1 - exp(-14/60), about 21%, per step.
    const double dt = m_last_step ? std::clamp(now - *m_last_step, 0.0, 0.1) : 0.0;
    m_last_step = now;
    const double target = is_open() ? 1.0 : 0.0;
    m_value += (1.0 - std::exp(-14.0 * dt)) * (target - m_value);
    if (std::abs(target - m_value) <= 0.001) {
        m_value = target;
        m_animating = false;
    } else {
        m_animating = true;
    }
    return m_animating;
}

void FlapState::toggle() { m_override = is_open() ? FlapOverride::Closed : FlapOverride::Open; }

}  // namespace chat
