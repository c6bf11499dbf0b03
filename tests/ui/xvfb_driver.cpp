// Drives the gallery in a real X window (run under xvfb-run): waits for its window, clicks the
// "Click me" button, clicks into the composer and types "hi", asks the gallery for its offscreen
// render (F12) and takes a screenshot of the window. Every wait is bounded.
//
// Usage: ui_xvfb_driver GALLERY REPORT_FOLDER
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
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace x11_test;
using namespace std::chrono_literals;

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "xvfb_driver: %s\n", what);
    return 1;
}

std::map<std::string, std::pair<double, double>> read_points(const fs::path& file) {
    std::map<std::string, std::pair<double, double>> points;
    std::ifstream in(file);
    std::string name;
    double x, y;
    while (in >> name >> x >> y) points[name] = {x, y};
    return points;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: ui_xvfb_driver GALLERY REPORT_FOLDER");
    fs::path folder = argv[2];
    fs::create_directories(folder);
    for (const char* f : {"ready", "report.txt", "offscreen.png", "screenshot.png"}) fs::remove(folder / f);

    pid_t child = fork();
    if (child == 0) {
        setenv("ORVO_GALLERY_REPORT", folder.c_str(), 1);
        unsetenv("ORVO_UI_TEXT_SCALE");
        unsetenv("ORVO_UI_SCALE");
        execl(argv[1], argv[1], static_cast<char*>(nullptr));
        _exit(127);
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        stop(child);
        return fail("cannot open the X display");
    }
    int status = 1;
    [&] {
        std::optional<Window> window;
        if (!wait_for([&] { return (window = find_window(d, DefaultRootWindow(d), "orvo-ui-gallery")).has_value(); }, 20s)) {
            fail("the gallery window did not appear");
            return;
        }
        if (!wait_for([&] { return fs::exists(folder / "ready"); }, 20s)) {
            fail("the gallery painted no frame");
            return;
        }
        std::this_thread::sleep_for(300ms);
        int wx = 0, wy = 0;
        Window unused;
        XWindowAttributes attrs;
        XGetWindowAttributes(d, *window, &attrs);
        XTranslateCoordinates(d, *window, DefaultRootWindow(d), 0, 0, &wx, &wy, &unused);
        auto points = read_points(folder / "ready");
        if (!points.count("click") || !points.count("composer") || !points.count("neutral")) {
            fail("the ready file lacks positions");
            return;
        }
        auto at = [&](const char* name, int& x, int& y) {
            x = wx + static_cast<int>(points[name].first);
            y = wy + static_cast<int>(points[name].second);
        };
        int x, y;
        at("click", x, y);
        click(d, x, y);
        at("composer", x, y);
        click(d, x, y);
        press_key(d, XK_h);
        press_key(d, XK_i);
        at("neutral", x, y);
        XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
        XFlush(d);
        std::this_thread::sleep_for(900ms);  // past the tooltip delay, so nothing is pending
        press_key(d, XK_F12);
        if (!wait_for([&] { return fs::exists(folder / "report.txt"); }, 20s)) {
            fail("the gallery wrote no report");
            return;
        }
        std::this_thread::sleep_for(400ms);
        if (!save_screenshot(d, *window, folder / "screenshot.png")) {
            fail("cannot take the screenshot");
            return;
        }

        // Drag the call card out of the window: it moves to a desktop window of its own; then drag
        // that window back in and it returns.
        points = read_points(folder / "ready");
        at("grip", x, y);
        drag(d, x, y, wx + attrs.width + 80, y);
        std::optional<Window> surface;
        bool detached = wait_for([&] { return (surface = find_window(d, DefaultRootWindow(d), "Active call")).has_value(); }, 10s);
        bool returned = false;
        if (detached) {
            std::this_thread::sleep_for(300ms);
            int sx = 0, sy = 0;
            XTranslateCoordinates(d, *surface, DefaultRootWindow(d), 0, 0, &sx, &sy, &unused);
            drag(d, sx + 20, sy + 10, wx + attrs.width / 2, wy + attrs.height / 2);
            returned = wait_for([&] { return !find_window(d, DefaultRootWindow(d), "Active call").has_value(); }, 10s);
        }
        std::ofstream(folder / "detach.txt") << "detached=" << detached << "\nreturned=" << returned << "\n";
        status = 0;
    }();
    XCloseDisplay(d);
    if (!stop(child) && status == 0) return fail("the gallery did not close cleanly");
    return status;
}
