// What the window tests' drivers share: starting a toolkit program and knowing when its first
// frame is on screen, finding a window by title, clicks, drags and key presses through XTest,
// watching what a window shows, screenshots, and stopping the program under test.
//
// Input helpers return once the X server has handled the fake events, so they are queued for the
// program under test in order; they do not wait for the program. A driver that needs the program
// to have acted (a picker open before clicking into it, a frame drawn before a screenshot) waits
// for what the program shows. Every wait is bounded.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace x11_test {

// Polls `ready` until it holds or `timeout` passed; returns whether it holds.
template <typename F>
bool wait_for(F ready, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

// A toolkit program started with a pipe on which it writes one line once its first frame is on
// screen (ORVO_UI_READY_FD).
struct StartedProgram {
    pid_t pid = -1;
    int ready_fd = -1;
};

// Forks and runs `program`; `prepare` runs in the child first (to set its environment).
StartedProgram start_program(const char* program, const std::function<void()>& prepare);
// Waits for the program's line; false when it closed the pipe without it (it ended) or
// `timeout` passed.
bool wait_until_ready(StartedProgram& program, std::chrono::milliseconds timeout);
// Whether the program is still running (one that ended is reaped).
bool running(StartedProgram& program);
// Asks the program to close (SDL turns SIGTERM into a quit request), waiting up to `patience`;
// true when it ended cleanly. Kills it otherwise.
bool stop(StartedProgram& program, std::chrono::milliseconds patience = std::chrono::seconds(10));

// Opens the display named by DISPLAY. Windows come and go while a driver looks at them (a desktop
// card closing, a toolkit recreating its window), so a request naming one that is gone is not
// fatal: it fails and the driver looks again.
Display* open_display();

// The viewable window below `w` whose name is `title`.
std::optional<Window> find_window(Display* d, Window w, const char* title);

void click(Display* d, int x, int y);
// Presses at (x0, y0), moves in small steps to (x1, y1) and releases there.
void drag(Display* d, int x0, int y0, int x1, int y1);
// Presses and releases the key of `sym`; a keysym without a key is skipped.
void press_key(Display* d, KeySym sym);
// Moves the pointer to (x, y).
void move_pointer(Display* d, int x, int y);

// A rectangle in a window's coordinates.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};
// The whole of `window`.
Area area_of(Display* d, Window window);
// The raw pixels the screen shows in `area` of `window`; empty when they cannot be read.
std::vector<char> read_pixels(Display* d, Window window, const Area& area);
// Waits until `area` of `window` no longer shows `before` (read_pixels of the same area).
bool wait_until_changed(Display* d, Window window, const Area& area, const std::vector<char>& before,
                        std::chrono::milliseconds timeout);
// Waits until `window` shows the same pixels for `quiet` on end: the program has drawn what it
// had to draw.
bool wait_until_still(Display* d, Window window, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds quiet = std::chrono::milliseconds(200));

// Writes what the screen shows of `window` as a PNG file; false when it cannot.
bool save_screenshot(Display* d, Window window, const std::filesystem::path& path);

}  // namespace x11_test
