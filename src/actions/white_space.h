#pragma once

#include <string_view>

namespace chat {

// `text` without surrounding white space (ASCII white space and the Unicode spaces).
std::string_view trim_white_space(std::string_view text);

}
