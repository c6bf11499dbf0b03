#pragma once

#include <string>
#include <string_view>

namespace chat {

// `prefix` followed by the 32 lower-case hex digits of a fresh random (version 4) UUID,
// e.g. new_id("m_") for a message id.
std::string new_id(std::string_view prefix);

}
