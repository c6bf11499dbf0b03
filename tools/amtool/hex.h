// Lower-case hex text for byte strings, as amtool prints and reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace amtool {

std::string to_hex(std::string_view bytes);
// Nothing when the text has an odd length or a character that is not a hex digit.
std::optional<std::string> from_hex(std::string_view hex);

}  // namespace amtool
