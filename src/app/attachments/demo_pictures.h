#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace chat {

// The generated demonstration pictures as PNG bytes, by name: "call-grid" (640 x 360, a call
// with four participants) and "shared-shot" (620 x 400, a shared application window). Drawn
// once per process; nothing for any other name.
std::optional<std::vector<std::uint8_t>> demo_picture_png(std::string_view name);

}
