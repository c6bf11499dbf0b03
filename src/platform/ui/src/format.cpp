/*
 * Turns a byte count into short text: exact bytes below 1024, otherwise binary units, for example
 * 1536 gives "1.5 KB".
 */
#include "orvo_ui/format.h"

#include <cstdio>

namespace orvo_ui::format {

std::string bytes(uint64_t count) {
    if (count < 1024) return std::to_string(count) + " B";
    static const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(count) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    // At 9.95 and above, one decimal would round up to "10.0", so whole numbers are printed
    // instead.
    if (value < 9.95)
        std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    else
        std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
    return text;
}

}  // namespace orvo_ui::format
