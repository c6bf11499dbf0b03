// Drives the gallery in a real X window (run under xvfb-run): waits for its first frame, clicks the
// "Click me" button, clicks into the composer and types "hi", asks the gallery for its offscreen
// render (F12) and takes a screenshot of the window; then drags the call card out of the window
// and back. Every wait is for something the gallery shows or writes, and bounded.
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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace x11_test;
using namespace std::chrono_literals;

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "xvfb_driver: %s\n", what);
    return 1;
}

using Points = std::map<std::string, std::pair<double, double>>;

// The positions the gallery writes with every frame it paints (the "ready" file).
Points read_points(const fs::path& file) {
    Points points;
    std::ifstream in(file);
    std::string name;
    double x, y;
    while (in >> name >> x >> y) points[name] = {x, y};
    return points;
}

bool has_all_points(const Points& points) {
    for (const char* name : {"click", "composer", "neutral", "grip"})
        if (!points.count(name)) return false;
    return true;
}

// When the gallery last painted a frame: it rewrites the ready file each time.
std::optional<fs::file_time_type> last_paint(const fs::path& folder) {
    std::error_code ec;
    auto at = fs::last_write_time(folder / "ready", ec);
    if (ec) return std::nullopt;
    return at;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: ui_xvfb_driver GALLERY REPORT_FOLDER");
    fs::path folder = argv[2];
    fs::create_directories(folder);
    for (const char* f : {"ready", "report.txt", "offscreen.png", "screenshot.png"}) fs::remove(folder / f);

    StartedProgram gallery = start_program(argv[1], [&] {
        setenv("ORVO_GALLERY_REPORT", folder.c_str(), 1);
        unsetenv("ORVO_UI_TEXT_SCALE");
        unsetenv("ORVO_UI_SCALE");
    });
    Display* d = open_display();
    if (!d) {
        stop(gallery);
        return fail("cannot open the X display");
    }
    int status = 1;
    [&] {
        if (!wait_until_ready(gallery, 60s)) {
            fail(running(gallery) ? "the gallery showed no first frame in time" : "the gallery ended before its first frame");
            return;
        }
        std::optional<Window> window;
        if (!wait_for([&] { return (window = find_window(d, DefaultRootWindow(d), "orvo-ui-gallery")).has_value(); }, 20s)) {
            fail("the gallery window did not appear");
            return;
        }
        // The first frames still bring in the decoded picture; the positions are those of the
        // last frame.
        if (!wait_until_still(d, *window, 20s)) {
            fail("the gallery did not settle");
            return;
        }
        Points points;
        if (!wait_for([&] { return has_all_points(points = read_points(folder / "ready")); }, 20s)) {
            fail("the ready file lacks positions");
            return;
        }
        int wx = 0, wy = 0;
        Window unused;
        XWindowAttributes attrs;
        XGetWindowAttributes(d, *window, &attrs);
        XTranslateCoordinates(d, *window, DefaultRootWindow(d), 0, 0, &wx, &wy, &unused);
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
        // Away from every widget (no tooltip can be pending there); once the gallery painted the
        // frame for that move and the screen settled, what it renders offscreen is on screen.
        auto painted = last_paint(folder);
        at("neutral", x, y);
        move_pointer(d, x, y);
        if (!wait_for([&] { return last_paint(folder) != painted; }, 20s) || !wait_until_still(d, *window, 20s)) {
            fail("the gallery did not paint after the pointer moved");
            return;
        }
        press_key(d, XK_F12);
        if (!wait_for([&] { return fs::exists(folder / "report.txt"); }, 20s)) {
            fail("the gallery wrote no report");
            return;
        }
        if (!wait_until_still(d, *window, 20s) || !save_screenshot(d, *window, folder / "screenshot.png")) {
            fail("cannot take the screenshot");
            return;
        }

        // Drag the call card out of the window: it moves to a desktop window of its own; then drag
        // that window back in and it returns.
        points = read_points(folder / "ready");
        if (!has_all_points(points)) {
            fail("the ready file lacks positions");
            return;
        }
        at("grip", x, y);
        drag(d, x, y, wx + attrs.width + 80, y);
        std::optional<Window> surface;
        bool detached = wait_for([&] { return (surface = find_window(d, DefaultRootWindow(d), "Active call")).has_value(); }, 10s);
        bool returned = false;
        if (detached && wait_until_still(d, *surface, 10s)) {
            int sx = 0, sy = 0;
            XTranslateCoordinates(d, *surface, DefaultRootWindow(d), 0, 0, &sx, &sy, &unused);
            drag(d, sx + 20, sy + 10, wx + attrs.width / 2, wy + attrs.height / 2);
            returned = wait_for([&] { return !find_window(d, DefaultRootWindow(d), "Active call").has_value(); }, 10s);
        }
        std::ofstream(folder / "detach.txt") << "detached=" << detached << "\nreturned=" << returned << "\n";
        status = 0;
    }();
    XCloseDisplay(d);
    if (!stop(gallery) && status == 0) return fail("the gallery did not close cleanly");
    return status;
}
