// Drives orvo-chat in a real X window (run under xvfb-run) on the data directory it is given:
// waits for the window, takes a screenshot, clicks into the composer, types a message, adds an
// emoji from the composer's emoji picker and presses Enter, takes a screenshot, quits; then starts the program again and takes a
// screenshot of the restarted window. Every wait is bounded.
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
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace x11_test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kWindowTitle = "so.orvo.chat";

int fail(const char* what) {
    std::fprintf(stderr, "app_window_driver: %s\n", what);
    return 1;
}

pid_t start(const char* program, const char* data_dir) {
    pid_t child = fork();
    if (child == 0) {
        setenv("ORVO_CHAT_DATA", data_dir, 1);
        setenv("USER", "window.tester", 1);
        unsetenv("ORVO_UI_TEXT_SCALE");
        unsetenv("ORVO_UI_SCALE");
        unsetenv("ORVO_UI_VIEW_ONLY");
        setenv("ORVO_P2P_BIND", "127.0.0.1", 1);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// Windows can go away between two requests (a toolkit recreating its window): errors are
// counted, not fatal, and the window is looked up again after the first frames.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

std::optional<Window> wait_for_window(Display* d) {
    std::optional<Window> window;
    if (!wait_for([&] { return (window = find_window(d, DefaultRootWindow(d), kWindowTitle)).has_value(); }, 30s))
        return std::nullopt;
    // Until the first frame shows, the window is black.
    auto painted = [&] {
        window = find_window(d, DefaultRootWindow(d), kWindowTitle);
        if (!window) return false;
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(d, *window, &attrs) || attrs.width < 2 || attrs.height < 2) return false;
        XImage* pixel = XGetImage(d, *window, attrs.width / 2, attrs.height / 2, 1, 1, AllPlanes, ZPixmap);
        if (!pixel) return false;
        bool shown = (XGetPixel(pixel, 0, 0) & 0xffffff) != 0;
        XDestroyImage(pixel);
        return shown;
    };
    if (!wait_for(painted, 30s)) return std::nullopt;
    std::this_thread::sleep_for(700ms);
    return find_window(d, DefaultRootWindow(d), kWindowTitle);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return fail("usage: app_window_driver ORVO_CHAT DATA_DIR OUT_DIR [CHATCTL]");
    const char* program = argv[1];
    const char* data_dir = argv[2];
    fs::path out = argv[3];
    fs::create_directories(out);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return fail("cannot open the X display");
    XSetErrorHandler(ignore_x_error);

    int status = 1;
    pid_t child = start(program, data_dir);
    bool clean = false;
    [&] {
        auto window = wait_for_window(d);
        if (!window) return (void)fail("the window did not appear");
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
        // the fourth of the frequent row (😂), both at their places in a 1280 x 800 window.
        click(d, wx + attrs.width - 77, wy + attrs.height - 34);
        std::this_thread::sleep_for(300ms);
        click(d, wx + attrs.width - 344, wy + attrs.height - 340);
        press_key(d, XK_Return);
        std::this_thread::sleep_for(1000ms);
        if (!save_screenshot(d, *window, out / "sent.png")) return (void)fail("cannot read the screen");
        if (argc == 5) {
            std::string command = "ORVO_CHAT_DATA='" + std::string(data_dir) + "' timeout 30 '" + argv[4] +
                                  "' dump > '" + (out / "live-dump.json").string() + "' 2>&1";
            int rc = std::system(command.c_str());
            std::ofstream(out / "live-dump.status") << (WIFEXITED(rc) ? WEXITSTATUS(rc) : 255) << "\n";
        }
        status = 0;
    }();
    clean = stop(child, std::chrono::seconds(15));
    if (status == 0 && !clean) status = fail("the program did not close cleanly");
    if (status == 0) {
        status = 1;
        child = start(program, data_dir);
        [&] {
            auto window = wait_for_window(d);
            if (!window) return (void)fail("the restarted window did not appear");
            if (!save_screenshot(d, *window, out / "restarted.png")) return (void)fail("cannot read the screen");
            status = 0;
        }();
        if (!stop(child, std::chrono::seconds(15)) && status == 0) status = fail("the restarted program did not close cleanly");
    }
    XCloseDisplay(d);
    return status;
}
