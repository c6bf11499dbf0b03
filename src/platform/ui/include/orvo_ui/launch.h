#pragma once

#include <string>
#include <variant>
#include <vector>

#include "orvo_ui/launch_config.h"
#include "orvo_ui/theme.h"

namespace orvo_ui::launch {

// The toolkit's version, printed by --version.
inline constexpr const char* kToolkitVersion = "0.1.0";

// What the command line asks for.
struct OpenWindow {};
struct RenderShot {
    ShotRequest request;
};
struct ListShots {};
struct ShowHelp {};
struct ShowVersion {};
using Command = std::variant<OpenWindow, RenderShot, ListShots, ShowHelp, ShowVersion>;

// Parses the arguments after the program name. Unknown options and malformed values fail
// with a one-line message (the usage text follows it when printed).
Result<Command> parse_command_line(const std::vector<std::string>& args);

std::string usage_text(const std::string& program);

// Runs the command the arguments ask for and returns the process exit status: 0 on success,
// 1 on failure (message on standard error), 2 on a usage error.
int run(const LaunchConfig& config, const std::vector<std::string>& args);

// Reads the process's own command line, runs it, and ends the process with the exit status.
[[noreturn]] void run_or_exit(const LaunchConfig& config);

// The theme shots are rendered with: the dark theme at text scale 1, whatever the settings.
Theme shot_theme();

// The text scale setting (`ORVO_UI_TEXT_SCALE`, default 1, kept within 0.5 .. 4).
double text_scale_setting();

}  // namespace orvo_ui::launch
