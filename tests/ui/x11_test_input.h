// What the window tests' drivers share: finding a window by title, clicks, drags and key presses
// through XTest, screenshots, and stopping the program under test. Every wait is bounded.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace x11_test {

template <typename F>
bool wait_for(F ready, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
}

// The viewable window below `w` whose name is `title`.
std::optional<Window> find_window(Display* d, Window w, const char* title);
void click(Display* d, int x, int y);
// Presses at (x0, y0), moves in small steps to (x1, y1) and releases there.
void drag(Display* d, int x0, int y0, int x1, int y1);
// Presses and releases the key of `sym`; a keysym without a key is skipped.
void press_key(Display* d, KeySym sym);
// Writes what the screen shows of `window` as a PNG file; false when it cannot.
bool save_screenshot(Display* d, Window window, const std::filesystem::path& path);
// Asks the program to close (SDL turns SIGTERM into a quit request), waiting up to `patience`;
// true when it ended cleanly. Kills it otherwise.
bool stop(pid_t child, std::chrono::milliseconds patience = std::chrono::seconds(10));

}  // namespace x11_test
