#pragma once

namespace orvo_ui {

// A value that moves linearly between 0 (closed) and 1 (open) over a duration when the target
// changes. Ease it as you like when drawing (`eased` gives a smoothstep).
class Transition {
public:
    static constexpr double kDefaultDuration = 0.18;

    static Transition open(double duration = kDefaultDuration) { return Transition(1, duration); }
    static Transition closed(double duration = kDefaultDuration) { return Transition(0, duration); }

    // Starts moving towards the new state from wherever the value is at `now`.
    void set_open(bool open, double now);
    bool is_open() const { return m_target >= 1; }
    // 0 closed .. 1 open.
    double value(double now) const;
    // The smoothstep t²(3 − 2t) of `value`.
    double eased(double now) const;
    bool is_animating(double now) const;
    // Same, on the toolkit clock.
    bool is_animating() const;
    // Holds a still value (for shots): not animating until the next `set_open`.
    void pin(double value);

private:
    Transition(double value, double duration) : m_from(value), m_target(value), m_duration(duration > 0 ? duration : 0) {}

    double m_from;
    double m_target;
    double m_start = 0;
    double m_duration;
};

}  // namespace orvo_ui
