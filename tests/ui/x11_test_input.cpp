// The toolkit first: Xlib defines a macro named Status.
#include "orvo_ui/image.h"
#include "orvo_ui/offscreen_renderer.h"

#include "x11_test_input.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>

using namespace std::chrono_literals;

namespace x11_test {

// Depth-first search from w. A window matches only when its name equals title and it is mapped and
// viewable; otherwise its children are searched in order until the first hit.
std::optional<Window> find_window(Display* d, Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool match = std::strcmp(name, title) == 0;
        // The fetched name is freed before the attribute check, whatever the outcome.
        XFree(name);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    // If the tree cannot be queried, for example because the window has gone, this branch finds
    // nothing.
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) found = find_window(d, children[i], title);
    // The child list from XQueryTree is freed even after an early match.
    if (children) XFree(children);
    return found;
}

void click(Display* d, int x, int y) {
    // Screen −1 means the current screen. Each event is flushed, and the pauses let the program
    // see the hover before the press and the release before the next action.
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(100ms);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(60ms);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(250ms);
}

void drag(Display* d, int x0, int y0, int x1, int y1) {
    XTestFakeMotionEvent(d, -1, x0, y0, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(150ms);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(100ms);
    constexpr int kSteps = 12;
    for (int i = 1; i <= kSteps; ++i) {
        // Integer interpolation: step i covers i/12 of the way, and the last step lands exactly on
        // (x1, y1); for example, going from x 100 to 400 the first step is at 125.
        XTestFakeMotionEvent(d, -1, x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps, CurrentTime);
        XFlush(d);
        std::this_thread::sleep_for(40ms);
    }
    // Pausing at the end point lets the program handle the drop at the final position before the
    // release.
    std::this_thread::sleep_for(150ms);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(300ms);
}

void press_key(Display* d, KeySym sym) {
    KeyCode code = XKeysymToKeycode(d, sym);
    // A keysym with no key in the current keymap yields code 0 and sends nothing.
    if (!code) return;
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(40ms);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(120ms);
}

bool save_screenshot(Display* d, Window window, const std::filesystem::path& path) {
    XWindowAttributes attrs;
    XGetWindowAttributes(d, window, &attrs);
    int wx = 0, wy = 0;
    Window unused;
    // The image is read from the root window at the window's screen position, so it shows what is
    // actually on screen there.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &wx, &wy, &unused);
    XImage* shot = XGetImage(d, DefaultRootWindow(d), wx, wy, static_cast<unsigned>(attrs.width),
                             static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (!shot) return false;
    orvo_ui::Image image(attrs.width, attrs.height);
    for (int py = 0; py < attrs.height; ++py)
        for (int px = 0; px < attrs.width; ++px) {
            unsigned long p = XGetPixel(shot, px, py);
            // The low 24 bits of the pixel value are kept and alpha is forced to 0xff. The word is
            // copied in native byte order into the pixel's four bytes at offset py × stride + px ×
            // 4.
            uint32_t word = 0xff000000u | static_cast<uint32_t>(p & 0xffffff);
            std::memcpy(image.data() + static_cast<size_t>(py) * image.stride() + static_cast<size_t>(px) * 4, &word, 4);
        }
    XDestroyImage(shot);
    auto png = orvo_ui::encode_png(image);
    if (!png) return false;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                static_cast<std::streamsize>(png->size()));
    return true;
}

bool stop(pid_t child, std::chrono::milliseconds patience) {
    // SIGTERM first, then poll every 50 ms without blocking until the patience runs out.
    kill(child, SIGTERM);
    int status = 0;
    for (auto waited = 0ms; waited < patience; waited += 50ms) {
        // Clean means a normal exit with code 0; death by a signal or a non-zero code returns
        // false.
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(50ms);
    }
    // After the patience runs out, SIGKILL and a blocking wait reap the child, so it is never left
    // behind.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
}

}  // namespace x11_test
