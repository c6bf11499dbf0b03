/*
 * Turns the command line into one Command and runs it. parse_command_line accepts "--name value"
 * or "--name=value" for --shot, --output and --size, plus standalone --help/-h, --version and
 * --list-shots. run prints usage, the version or the shot names, renders one shot through the
 * configured renderer, or opens the App. It returns 2 for a bad command line, 1 for a failure and
 * 0 otherwise. run_or_exit takes its arguments from /proc/self/cmdline and exits with that code.
 */
#include "orvo_ui/launch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "orvo_ui/app.h"
#include "process_setup.h"

namespace orvo_ui::launch {

namespace {

constexpr int kMaxShotSide = 16384;

// Expects WIDTHxHEIGHT with a lowercase x; for example, "800x600" gives {800, 600}. "x600",
// "800x", "0x10" and "20000x10" are rejected.
std::optional<PixelSize> parse_size(const std::string& text) {
    auto x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return std::nullopt;
    auto number = [](const std::string& digits) -> std::optional<int> {
        // At most five digits keeps v under 100000, so the int cannot overflow before the range
        // check.
        if (digits.empty() || digits.size() > 5) return std::nullopt;
        int v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        if (v < 1 || v > kMaxShotSide) return std::nullopt;
        return v;
    };
    auto w = number(text.substr(0, x)), h = number(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return PixelSize{*w, *h};
}

std::string program_name(const LaunchConfig& config) {
    return config.application_id.empty() ? "orvo_ui" : config.application_id;
}

}  // namespace

// No arguments means opening the window. A value option may appear only once, and its value may be
// the next argument even when that argument starts with '-'.
Result<Command> parse_command_line(const std::vector<std::string>& args) {
    using R = Result<Command>;
    if (args.empty()) return Command{OpenWindow{}};

    std::optional<std::string> shot, output, size;
    std::optional<std::string> lone;  // --help, --version, --list-shots
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inline_value;
        // Only "--" options are split at '='; "--output=" gives an empty inline value, while
        // "-h=x" stays whole and is reported as unknown.
        if (arg.rfind("--", 0) == 0) {
            if (auto eq = arg.find('='); eq != std::string::npos) {
                inline_value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        // Sets the option's slot either from the inline value or by consuming the next argument.
        // It returns an error message, or nullopt on success.
        auto take_value = [&](std::optional<std::string>& slot) -> std::optional<std::string> {
            if (slot) return arg + " given twice";
            if (inline_value) {
                slot = *inline_value;
            } else {
                if (i + 1 >= args.size()) return arg + " needs a value";
                slot = args[++i];
            }
            return std::nullopt;
        };
        std::optional<std::string> error;
        if (arg == "--shot") {
            error = take_value(shot);
        } else if (arg == "--output") {
            error = take_value(output);
        } else if (arg == "--size") {
            error = take_value(size);
        } else if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "--list-shots") {
            if (inline_value) return R::failure(arg + " takes no value");
            // Repeating the same standalone option is allowed, but two different ones fail; even
            // "-h" and "--help" count as different.
            if (lone && *lone != arg) return R::failure(*lone + " and " + arg + " cannot be combined");
            lone = arg;
        } else if (arg.rfind("-", 0) == 0) {
            return R::failure("unknown option \"" + args[i] + "\"");
        } else {
            return R::failure("unexpected argument \"" + arg + "\"");
        }
        if (error) return R::failure(*error);
    }
    if (lone) {
        // A standalone option must be used alone, so "--help --shot x" fails.
        if (shot || output || size) return R::failure(*lone + " takes no other options");
        if (*lone == "--version") return Command{ShowVersion{}};
        if (*lone == "--list-shots") return Command{ListShots{}};
        return Command{ShowHelp{}};
    }
    // Every non-standalone argument sets shot, output or size, so reaching here means output or
    // size was given without --shot.
    if (!shot) return R::failure(output ? "--output needs --shot NAME" : "--size needs --shot NAME");
    RenderShot render;
    render.request.scene = *shot;
    if (output) {
        if (output->empty()) return R::failure("--output needs a non-empty path");
        render.request.output = std::filesystem::path(*output);
    }
    if (size) {
        auto parsed = parse_size(*size);
        if (!parsed)
            return R::failure("invalid --size \"" + *size + "\": expected WIDTHxHEIGHT, each 1 to " +
                              std::to_string(kMaxShotSide));
        render.request.size = parsed;
    }
    return Command{std::move(render)};
}

std::string usage_text(const std::string& program) {
    return "Usage: " + program +
           " [options]\n"
           "  (no options)               open the window\n"
           "  --shot NAME --output PATH  render the scene NAME offscreen into the PNG file PATH\n"
           "       [--size WxH]          at WIDTH x HEIGHT pixels\n"
           "  --list-shots               print the names of the scenes, one per line\n"
           "  --help                     print this text\n"
           "  --version                  print the version\n";
}

// The shot path calls prepare_process before the renderer; the window path hands the config
// straight to App.
int run(const LaunchConfig& config, const std::vector<std::string>& args) {
    std::string program = program_name(config);
    auto parsed = parse_command_line(args);
    if (!parsed) {
        std::cerr << program << ": " << parsed.error() << "\n" << usage_text(program);
        return 2;
    }
    const Command& command = *parsed;
    if (std::holds_alternative<ShowHelp>(command)) {
        std::cout << usage_text(program);
        return 0;
    }
    if (std::holds_alternative<ShowVersion>(command)) {
        std::cout << program << " " << kToolkitVersion << "\n";
        return 0;
    }
    if (std::holds_alternative<ListShots>(command)) {
        for (const auto& name : config.shot_names) std::cout << name << "\n";
        return 0;
    }
    if (const auto* shot = std::get_if<RenderShot>(&command)) {
        if (!config.shot_renderer) {
            std::cerr << program << ": this program has no shot renderer\n";
            return 1;
        }
        prepare_process(config);
        Status status = config.shot_renderer(shot->request);
        // Standard output is flushed before any failure is written to standard error.
        std::cout.flush();
        if (!status) {
            std::cerr << program << ": shot \"" << shot->request.scene.value_or("") << "\" failed: " << status.error()
                      << "\n";
            return 1;
        }
        return 0;
    }
    App app(config);
    Status status = app.run();
    if (!status) {
        std::cerr << program << ": " << status.error() << "\n";
        return 1;
    }
    return 0;
}

// /proc/self/cmdline holds NUL-terminated arguments; the first one, the program path, is skipped.
// For example, "prog\0--shot\0main\0" gives {"--shot", "main"}, and an empty argument stays as an
// empty string.
void run_or_exit(const LaunchConfig& config) {
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    bool first = true;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        if (!first) args.push_back(all.substr(start, end - start));
        first = false;
        start = end + 1;
    }
    int code = run(config, args);
    std::cout.flush();
    // std::exit does not unwind the stack, so standard output is flushed first.
    std::exit(code);
}

// The dark theme with text_scale pinned at 1.0.
Theme shot_theme() {
    Theme theme = Theme::dark();
    theme.text_scale = 1.0;
    return theme;
}

// Reads ORVO_UI_TEXT_SCALE. A value that is unset, empty, not a number, followed by trailing
// characters, or not finite gives 1.0; otherwise the value is clamped to the range 0.5 to 4.0. For
// example, "1.25" stays 1.25, "10" becomes 4.0 and "2x" gives 1.0.
double text_scale_setting() {
    const char* value = std::getenv("ORVO_UI_TEXT_SCALE");
    if (!value || !*value) return 1.0;
    char* end = nullptr;
    double v = std::strtod(value, &end);
    if (end == value || *end != '\0' || !std::isfinite(v)) return 1.0;
    return std::clamp(v, 0.5, 4.0);
}

}  // namespace orvo_ui::launch
