#pragma once

#include <string>
#include <string_view>

namespace chat {

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD (file names are bytes).
std::string lossy_utf8(std::string_view bytes);

}
