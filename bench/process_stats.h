// CPU time (user + system) and resident memory of a process, read from /proc, for benchmarks
// that time a program they start or measure themselves.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

// In clock ticks (sysconf(_SC_CLK_TCK) per second); -1 when the process cannot be read.
inline long process_cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = content.rfind(')');  // the command may hold spaces and parentheses
    if (close == std::string::npos) return -1;
    std::istringstream fields(content.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return utime + stime;
}

inline double process_cpu_ms(pid_t pid) {
    long ticks = process_cpu_ticks(pid);
    return ticks < 0 ? -1 : 1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Resident memory in MiB ("VmRSS" of /proc/<pid>/status; this process when `pid` is 0); -1
// when the process cannot be read.
inline double process_resident_mb(pid_t pid = 0) {
    std::ifstream in(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return -1;
}
