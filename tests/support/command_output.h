#pragma once

// What a shell command prints on its standard output (empty when it cannot be started).

#include <cstdio>
#include <string>

namespace orvo_test_support {

inline std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

}  // namespace orvo_test_support
