#pragma once

#include <string_view>

namespace orvo_base {

// Writes `message` and a line break to standard error, then aborts: for states the program
// cannot continue from (a broken invariant, a resource that must exist).
[[noreturn]] void stop(std::string_view message);

}  // namespace orvo_base

// Stops the program with `message` when `condition` does not hold. `message` is evaluated only
// then, so it may build its text.
#define ORVO_VERIFY(condition, message)                            \
    do {                                                           \
        if (!(condition)) [[unlikely]] ::orvo_base::stop(message); \
    } while (false)
