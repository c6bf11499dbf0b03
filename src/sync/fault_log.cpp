/*
 * Throttles fault lines per kind. report either writes a line through note or counts it as left
 * out and keeps the latest one. flush, which the destructor also runs, writes one summary per kind
 * that has lines left out. note drops lines when the sink is empty.
 */
#include "sync/fault_log.h"

#include <cstdio>

namespace chat::sync {

LogSink stderr_sink(std::string prefix) {
    return [prefix = std::move(prefix)](const std::string& line) {
        std::fprintf(stderr, "%s%s\n", prefix.c_str(), line.c_str());
    };
}

FaultLog::FaultLog(LogSink sink, size_t burst, Clock::duration interval)
    : m_sink(std::move(sink)), m_burst(burst), m_interval(interval) {}

FaultLog::~FaultLog() { flush(); }

void FaultLog::report(std::string_view kind, const std::string& line, Clock::time_point now) {
    auto it = m_kinds.find(kind);
    if (it == m_kinds.end()) it = m_kinds.emplace(std::string(kind), Kind{}).first;
    Kind& k = it->second;
    // E.g. with burst 5 and 10 s, a sixth line less than 10 s after the fifth is only counted.
    if (k.written < m_burst || now - k.last_written >= m_interval) {
        std::string text = line;
        if (k.left_out > 0) text += " (" + std::to_string(k.left_out) + " more before it)";
        note(text);
        ++k.written;
        k.last_written = now;
        k.left_out = 0;
        k.last_left_out.clear();
        return;
    }
    ++k.left_out;
    k.last_left_out = line;
}

void FaultLog::flush() {
    for (auto& [name, k] : m_kinds) {
        if (k.left_out == 0) continue;
        note(k.last_left_out + " (the last of " + std::to_string(k.left_out) + " more)");
        k.left_out = 0;
        k.last_left_out.clear();
    }
}

void FaultLog::note(const std::string& line) const {
    if (m_sink) m_sink(line);
}

}  // namespace chat::sync
