// The toolkit first: Xlib defines a macro named Status.
#include "orvo_ui/image.h"
#include "orvo_ui/offscreen_renderer.h"

#include "x11_test_input.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace std::chrono_literals;

namespace x11_test {

// The read end gets close-on-exec so the launched program does not inherit it. The write end's
// number is passed in ORVO_UI_READY_FD, and a line written to it counts as ready. prepare runs in
// the child before exec, and the call returns {} when the pipe or fork fails.
StartedProgram start_program(const char* program, const std::function<void()>& prepare) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    pid_t child = fork();
    if (child == 0) {
        if (prepare) prepare();
        setenv("ORVO_UI_READY_FD", std::to_string(fds[1]).c_str(), 1);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent drops its copy of the write end so that end of file arrives once the child closes
    // it or exits.
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return {};
    }
    return {child, fds[0]};
}

// Reads until a newline arrives, the time runs out, or the pipe reaches end of file. The
// descriptor is closed on every path, so a second call returns false.
bool wait_until_ready(StartedProgram& program, std::chrono::milliseconds timeout) {
    if (program.ready_fd < 0) return false;
    auto end = std::chrono::steady_clock::now() + timeout;
    std::string line;
    bool ready = false;
    while (!ready) {
        // The time left is recomputed on every pass, so retries after EINTR do not stretch the
        // total timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left <= 0ms) break;
        pollfd p{program.ready_fd, POLLIN, 0};
        int polled = poll(&p, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        char buffer[64];
        ssize_t n = read(program.ready_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the program closed the pipe or exited without ever writing a newline.
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
        ready = line.find('\n') != std::string::npos;
    }
    close(program.ready_fd);
    program.ready_fd = -1;
    return ready;
}

// waitpid with WNOHANG returns 0 while the child still runs. Any other result means it was reaped
// or cannot be waited on, so the pid is cleared and later calls return false at once.
bool running(StartedProgram& program) {
    if (program.pid <= 0) return false;
    if (waitpid(program.pid, nullptr, WNOHANG) == 0) return true;
    program.pid = -1;
    return false;
}

// The pid is cleared first, so stop runs at most once per start. The child gets SIGTERM and up to
// patience to exit; the result is true only for a normal exit with status 0. Otherwise SIGKILL
// follows, the child is reaped, and the result is false.
bool stop(StartedProgram& program, std::chrono::milliseconds patience) {
    if (program.ready_fd >= 0) {
        close(program.ready_fd);
        program.ready_fd = -1;
    }
    if (program.pid <= 0) return false;
    pid_t child = program.pid;
    program.pid = -1;
    kill(child, SIGTERM);
    int status = 0;
    if (wait_for([&] { return waitpid(child, &status, WNOHANG) == child; }, patience))
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
}

namespace {

// Returning 0 replaces Xlib's default handler, which ends the process on a protocol error, for
// example when a window vanishes mid-query.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

Display* open_display() {
    Display* d = XOpenDisplay(nullptr);
    if (d) XSetErrorHandler(ignore_x_error);
    return d;
}

// Depth-first search from w for a viewable window whose title equals title exactly. A matching
// window that is not viewable is skipped, and its children are still searched.
std::optional<Window> find_window(Display* d, Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool match = std::strcmp(name, title) == 0;
        XFree(name);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    // The loop stops at the first match, and the children list is freed on every path after
    // XQueryTree succeeds.
    for (unsigned int i = 0; i < count && !found; ++i) found = find_window(d, children[i], title);
    if (children) XFree(children);
    return found;
}

// Each step is sent on its own and handled by the server before the next, as a hand would.
void click(Display* d, int x, int y) {
    move_pointer(d, x, y);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

void drag(Display* d, int x0, int y0, int x1, int y1) {
    move_pointer(d, x0, y0);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    constexpr int kSteps = 12;
    // Twelve intermediate moves with integer division. From x0=0 to x1=100, step 1 lands on
    // 100*1/12=8 and step 12 lands exactly on x1.
    for (int i = 1; i <= kSteps; ++i) move_pointer(d, x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

void press_key(Display* d, KeySym sym) {
    KeyCode code = XKeysymToKeycode(d, sym);
    // A keysym with no keycode in the current keyboard map is silently skipped.
    if (!code) return;
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XSync(d, False);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

void move_pointer(Display* d, int x, int y) {
    // Screen -1 means the pointer's current screen; x and y are screen coordinates, not window
    // coordinates.
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
}

Area area_of(Display* d, Window window) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, window, &attrs)) return {};
    // The area is window-relative, starting at 0,0. On failure a default Area comes back, and grab
    // then has nothing to read.
    return {0, 0, attrs.width, attrs.height};
}

namespace {

// What the screen shows in `area` of `window`, read from the root window so that whatever lies
// on top (a desktop card) is included as it is seen; the part off the screen is left out.
XImage* grab(Display* d, Window window, const Area& area) {
    int x = 0, y = 0;
    Window unused;
    // The window's area is translated to root coordinates, then clipped to the screen. With x=-10,
    // width 100 and a 1920-wide screen, x0 is 0 and x1 is 90, so 90 columns are read.
    if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), area.x, area.y, &x, &y, &unused)) return nullptr;
    int screen = DefaultScreen(d);
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + area.width, DisplayWidth(d, screen)), y1 = std::min(y + area.height, DisplayHeight(d, screen));
    // An area lying entirely off the screen gives no image.
    if (x1 <= x0 || y1 <= y0) return nullptr;
    return XGetImage(d, DefaultRootWindow(d), x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                     AllPlanes, ZPixmap);
}

}  // namespace

std::vector<char> read_pixels(Display* d, Window window, const Area& area) {
    XImage* shot = grab(d, window, area);
    if (!shot) return {};
    // Copies bytes_per_line times height bytes, row padding included; the wait functions compare
    // these bytes exactly.
    std::vector<char> pixels(shot->data, shot->data + static_cast<size_t>(shot->bytes_per_line) * shot->height);
    XDestroyImage(shot);
    return pixels;
}

// A read that comes back empty never counts as a change, only readable pixels that differ from
// before.
bool wait_until_changed(Display* d, Window window, const Area& area, const std::vector<char>& before,
                        std::chrono::milliseconds timeout) {
    return wait_for(
        [&] {
            std::vector<char> now = read_pixels(d, window, area);
            return !now.empty() && now != before;
        },
        timeout);
}

// Rereads the whole window each time. Any difference, or an empty read, restarts the quiet period.
// last starts empty, so the first read always restarts it, and the result is true once the pixels
// stay unchanged for quiet.
bool wait_until_still(Display* d, Window window, std::chrono::milliseconds timeout, std::chrono::milliseconds quiet) {
    std::vector<char> last;
    auto since = std::chrono::steady_clock::now();
    return wait_for(
        [&] {
            std::vector<char> now = read_pixels(d, window, area_of(d, window));
            auto at = std::chrono::steady_clock::now();
            if (now.empty() || now != last) {
                last = std::move(now);
                since = at;
                return false;
            }
            return at - since >= quiet;
        },
        timeout);
}

bool save_screenshot(Display* d, Window window, const std::filesystem::path& path) {
    XImage* shot = grab(d, window, area_of(d, window));
    if (!shot) return false;
    orvo_ui::Image image(shot->width, shot->height);
    for (int py = 0; py < shot->height; ++py)
        for (int px = 0; px < shot->width; ++px) {
            unsigned long p = XGetPixel(shot, px, py);
            // Keeps the low 24 bits of each pixel value and sets the top byte to all ones, then
            // stores the word in native byte order at the pixel's offset within its stride-long
            // row.
            uint32_t word = 0xff000000u | static_cast<uint32_t>(p & 0xffffff);
            std::memcpy(image.data() + static_cast<size_t>(py) * image.stride() + static_cast<size_t>(px) * 4, &word, 4);
        }
    XDestroyImage(shot);
    auto png = orvo_ui::encode_png(image);
    // Nothing is written when PNG encoding fails.
    if (!png) return false;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                static_cast<std::streamsize>(png->size()));
    return true;
}

}  // namespace x11_test
