#pragma once

// Whether someone is speaking, from the loudness of their audio: above about -50 dB RMS counts,
// and the state holds for 300 ms after the last loud moment so short pauses between words do
// not flicker. Written from GStreamer's threads, read on the UI thread.

#include <atomic>
#include <chrono>
#include <limits>

namespace chat {

class SpeakingMeter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kThresholdDb = -50.0;
    static constexpr std::chrono::milliseconds kHangTime{300};

    // One measurement: the RMS level in dB (0 is full scale) of the audio just heard.
    void observe(double rms_db, Clock::time_point at = Clock::now());
    bool speaking(Clock::time_point now = Clock::now()) const;
    // The last measured level; -infinity before the first.
    double level_db() const { return m_level_db.load(std::memory_order_relaxed); }

private:
    static constexpr Clock::rep kNever = std::numeric_limits<Clock::rep>::min();
    std::atomic<Clock::rep> m_last_loud{kNever};
    std::atomic<double> m_level_db{-std::numeric_limits<double>::infinity()};
};

}  // namespace chat
