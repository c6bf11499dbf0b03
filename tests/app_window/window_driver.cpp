// Drives orvo-chat in a real X window (run under xvfb-run) on the data directory it is given:
// waits for the window, takes a screenshot, clicks into the composer, types a message, adds an
// emoji from the composer's emoji picker and presses Enter, takes a screenshot, quits; then starts
// the program again and takes a screenshot of the restarted window. Every wait is for something
// the program tells or shows, and bounded.
//
// Usage: app_window_driver ORVO_CHAT DATA_DIR OUT_DIR [CHATCTL]
// With CHATCTL, `CHATCTL dump` runs while the window is open after sending; its output goes to
// OUT_DIR/live-dump.json and its exit status to OUT_DIR/live-dump.status.
// The toolkit first: Xlib defines a macro named Status.
#include "orvo_ui/image.h"
#include "orvo_ui/offscreen_renderer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "x11_test_input.h"
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace x11_test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kWindowTitle = "so.orvo.chat";

int fail(const char* what) {
    std::fprintf(stderr, "app_window_driver: %s\n", what);
    return 1;
}

StartedProgram start(const char* program, const char* data_dir) {
    return start_program(program, [&] {
        setenv("ORVO_CHAT_DATA", data_dir, 1);
        setenv("USER", "window.tester", 1);
        unsetenv("ORVO_UI_TEXT_SCALE");
        unsetenv("ORVO_UI_SCALE");
        unsetenv("ORVO_UI_VIEW_ONLY");
        setenv("ORVO_P2P_BIND", "127.0.0.1", 1);
    });
}

// The program's window once its first frame is on screen and what it draws next has settled
// (looked up only then: a toolkit may recreate its window while it starts).
std::optional<Window> wait_for_window(Display* d, StartedProgram& program) {
    if (!wait_until_ready(program, 60s)) return std::nullopt;
    std::optional<Window> window;
    if (!wait_for([&] { return (window = find_window(d, DefaultRootWindow(d), kWindowTitle)).has_value(); }, 30s))
        return std::nullopt;
    if (!wait_until_still(d, *window, 30s)) return std::nullopt;
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return fail("usage: app_window_driver ORVO_CHAT DATA_DIR OUT_DIR [CHATCTL]");
    const char* program = argv[1];
    const char* data_dir = argv[2];
    fs::path out = argv[3];
    fs::create_directories(out);
    Display* d = open_display();
    if (!d) return fail("cannot open the X display");

    int status = 1;
    StartedProgram chat = start(program, data_dir);
    bool clean = false;
    [&] {
        auto window = wait_for_window(d, chat);
        if (!window) return (void)fail(running(chat) ? "the window did not appear" : "the program ended before its first frame");
        if (!save_screenshot(d, *window, out / "before.png")) return (void)fail("cannot read the screen");
        XWindowAttributes attrs;
        XGetWindowAttributes(d, *window, &attrs);
        int wx = 0, wy = 0;
        Window unused;
        XTranslateCoordinates(d, *window, DefaultRootWindow(d), 0, 0, &wx, &wy, &unused);
        // The composer spans the bottom of the conversation, right of the sidebar.
        click(d, wx + 312 + (attrs.width - 312) / 2, wy + attrs.height - 40);
        for (KeySym sym : {XK_h, XK_i, XK_space})
            press_key(d, sym);
        // The emoji comes from the composer's picker: "🙂" at the right of the composer bar, then
        // the fourth of the frequent row (😂), both at their places in a 1280 x 800 window. The
        // second click waits until the picker shows there.
        const Area face{attrs.width - 364, attrs.height - 360, 40, 40};
        std::vector<char> before_picker = read_pixels(d, *window, face);
        click(d, wx + attrs.width - 77, wy + attrs.height - 34);
        if (!wait_until_changed(d, *window, face, before_picker, 20s)) return (void)fail("the emoji picker did not open");
        click(d, wx + attrs.width - 344, wy + attrs.height - 340);
        // Sending shows the message in the list (right of the sidebar, between the header and the
        // composer).
        if (!wait_until_still(d, *window, 20s)) return (void)fail("the window did not settle");
        const Area list{320, 64, attrs.width - 320, attrs.height - 174};
        std::vector<char> before_sending = read_pixels(d, *window, list);
        press_key(d, XK_Return);
        if (!wait_until_changed(d, *window, list, before_sending, 20s) || !wait_until_still(d, *window, 20s))
            return (void)fail("the message list did not change after sending");
        if (!save_screenshot(d, *window, out / "sent.png")) return (void)fail("cannot read the screen");
        if (argc == 5) {
            std::string command = "ORVO_CHAT_DATA='" + std::string(data_dir) + "' timeout 30 '" + argv[4] +
                                  "' dump > '" + (out / "live-dump.json").string() + "' 2>&1";
            int rc = std::system(command.c_str());
            std::ofstream(out / "live-dump.status") << (WIFEXITED(rc) ? WEXITSTATUS(rc) : 255) << "\n";
        }
        status = 0;
    }();
    clean = stop(chat, std::chrono::seconds(15));
    if (status == 0 && !clean) status = fail("the program did not close cleanly");
    if (status == 0) {
        status = 1;
        chat = start(program, data_dir);
        [&] {
            auto window = wait_for_window(d, chat);
            if (!window)
                return (void)fail(running(chat) ? "the restarted window did not appear"
                                                : "the restarted program ended before its first frame");
            if (!save_screenshot(d, *window, out / "restarted.png")) return (void)fail("cannot read the screen");
            status = 0;
        }();
        if (!stop(chat, std::chrono::seconds(15)) && status == 0) status = fail("the restarted program did not close cleanly");
    }
    XCloseDisplay(d);
    return status;
}
