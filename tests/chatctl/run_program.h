#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    int exit_status = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `args` and exactly the environment `env` ("NAME=value" entries).
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env);
