/*
 * Prints the message by its exact length, so it needs no terminating null, then aborts.
 */
#include "orvo_base/verify.h"

#include <cstdio>
#include <cstdlib>

namespace orvo_base {

void stop(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
}

}  // namespace orvo_base
