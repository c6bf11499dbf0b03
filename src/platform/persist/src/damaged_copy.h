#pragma once

#include <filesystem>

namespace orvo_ui::persist::detail {

// "<file>.damaged-<UTC time>", with "-2", "-3", ... added when that name is taken.
std::filesystem::path damaged_copy_path(const std::filesystem::path& file);

}  // namespace orvo_ui::persist::detail
