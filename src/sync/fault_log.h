#pragma once

// Logging of faults a remote party can repeat at will (unknown messages, messages about other
// documents, refused frames). Each kind of fault gets its first few lines as they come; after
// that at most one line per interval: "<line> (N more before it)". What is
// still left out when the log goes away is summed up then.
//
//   FaultLog log(stderr_sink("sync: " + url + ": "));
//   log.report("unknown type", "dropped a message of unknown type \"x\"");

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace chat::sync {

// Receives one finished line (no newline). May be called from any thread of the log's owner.
using LogSink = std::function<void(const std::string& line)>;

// Writes `prefix` and the line to standard error.
LogSink stderr_sink(std::string prefix);

class FaultLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kDefaultBurst = 5;
    static constexpr std::chrono::seconds kDefaultInterval{10};

    explicit FaultLog(LogSink sink, size_t burst = kDefaultBurst,
                      Clock::duration interval = kDefaultInterval);
    // Sums up what was left out.
    ~FaultLog();
    FaultLog(const FaultLog&) = delete;
    FaultLog& operator=(const FaultLog&) = delete;

    // `kind` is a fixed text of the caller's (never remote data); `line` says what happened.
    void report(std::string_view kind, const std::string& line, Clock::time_point now = Clock::now());
    // Writes the last left-out line of every kind that has some: "<line> (the last of N more)".
    void flush();
    // Writes `line` at once, unlimited (for what happens once per connection at most).
    void note(const std::string& line) const;

private:
    struct Kind {
        size_t written = 0;
        Clock::time_point last_written;
        uint64_t left_out = 0;
        std::string last_left_out;
    };

    LogSink m_sink;
    size_t m_burst;
    Clock::duration m_interval;
    std::map<std::string, Kind, std::less<>> m_kinds;
};

}  // namespace chat::sync
