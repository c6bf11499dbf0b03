/*
 * Picks an unused name for keeping a damaged file: its path plus a UTC stamp to the second.
 */
#include "damaged_copy.h"

#include <ctime>
#include <string>

namespace orvo_ui::persist::detail {

std::filesystem::path damaged_copy_path(const std::filesystem::path& file) {
    char stamp[32] = "unknown-time";
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::filesystem::path base = file;
    base += std::string(".damaged-") + stamp;
    std::filesystem::path candidate = base;
    std::error_code error;
    // The bare stamp is tried first, then -2, -3 and so on. An error from exists ends the search
    // with the current name.
    for (int n = 2; std::filesystem::exists(candidate, error); ++n) {
        std::string suffix = std::to_string(n);
        candidate = base;
        candidate += '-';
        candidate += suffix;
    }
    return candidate;
}

}  // namespace orvo_ui::persist::detail
