/*
 * Animates a value linearly between 0 (closed) and 1 (open) over a duration and offers a
 * smoothstep-eased view of it.
 */
#include "orvo_ui/transition.h"

#include <algorithm>
#include <cmath>

#include "orvo_ui/clock.h"

namespace orvo_ui {

void Transition::set_open(bool open, double now) {
    double target = open ? 1.0 : 0.0;
    // The restart is skipped only when the value already rests at the requested target. Otherwise
    // the move begins from the current value, so reversing midway continues from where it is.
    if (target == m_target && m_duration > 0 && !is_animating(now) && value(now) == target) return;
    m_from = value(now);
    m_target = target;
    m_start = now;
}

double Transition::value(double now) const {
    if (m_duration <= 0 || m_from == m_target) return m_target;
    // Moving the whole way takes the duration; a partial move takes its share of it.
    double span = std::abs(m_target - m_from) * m_duration;
    // Example: with duration 0.2, a move from 0.5 to 1 gives span 0.1, so the value reaches 1 a
    // tenth of a second after m_start.
    double t = std::clamp((now - m_start) / span, 0.0, 1.0);
    return m_from + (m_target - m_from) * t;
}

double Transition::eased(double now) const {
    double t = value(now);
    // Smoothstep 3t² − 2t³ keeps 0 and 1 fixed and has zero slope at both ends.
    return t * t * (3 - 2 * t);
}

bool Transition::is_animating(double now) const { return value(now) != m_target; }

bool Transition::is_animating() const { return is_animating(clock::now()); }

void Transition::pin(double v) {
    v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    // Making m_from equal to m_target makes value return v at any time, which ends any animation.
    m_from = m_target = v;
}

}  // namespace orvo_ui
