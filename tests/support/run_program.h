#pragma once

#include <optional>
#include <string>
#include <vector>

struct ProgramRun {
    int exit_status = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `args` and exactly the environment `env` ("NAME=value" entries), as the
// user and group `uid` when one is given (needs root).
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, std::optional<unsigned> uid = std::nullopt);
