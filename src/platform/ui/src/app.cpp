/*
 * Runs the desktop application. App::run prepares the process once, opens the persisted store and
 * warms a text renderer on their own threads while it creates the application and starts SDL, then
 * hands everything to Loop. Loop owns the main window and sleeps on SDL events until an input, a
 * scheduler deadline, a wake event or the accessibility bridge asks for a frame. Then it updates,
 * builds, lays out, paints and presents the application; a busy application is redrawn each pass,
 * paced to the display rate. Loop also shows the application's floating surface as a draggable
 * borderless window. Quitting goes through one atomic flag shared by SDL events and
 * App::request_quit.
 */
#include "orvo_ui/app.h"

#include <SDL.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "atk_bridge.h"
#include "canvas_window.h"
#include "orvo_ui/clock.h"
#include "orvo_ui/frame_scheduler.h"
#include "orvo_ui/heap_pages.h"
#include "orvo_ui/i18n_manager.h"
#include "orvo_ui/image_decoder.h"
#include "orvo_ui/launch.h"
#include "orvo_ui/scene.h"
#include "orvo_ui/state.h"
#include "orvo_ui/text_renderer.h"
#include "orvo_ui/widget_layout.h"
#include "ime_caret.h"
#include "process_setup.h"
#include "ready_notice.h"
#include "sdl_input.h"

namespace orvo_ui {

namespace {

// Set by SDL quit and main-window close events and by App::request_quit; the loop checks it on
// every pass and again before drawing.
std::atomic<bool> g_quit_requested{false};
// Holds SDL_RegisterEvents' failure value until App::run registers the event; the wake hook pushes
// nothing while it is unset.
Uint32 g_wake_event = static_cast<Uint32>(-1);

// Each entry is NAME=value split at the first '=': "A=b=c" sets A to "b=c". An entry without '='
// or with an empty name is skipped with a message. setenv's overwrite argument of 0 keeps any
// value already in the environment, so these only fill in unset variables.
void apply_environment_defaults(const std::vector<std::string>& settings) {
    for (const auto& setting : settings) {
        auto eq = setting.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::fprintf(stderr, "orvo_ui: ignoring setting without NAME=value: %s\n", setting.c_str());
            continue;
        }
        setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 0);
    }
}

// Passing a null configuration adds each file to fontconfig's current configuration; a file that
// cannot be added is reported and the rest still load.
void register_fonts(const std::vector<std::string>& files) {
    for (const auto& file : files)
        if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str())))
            std::fprintf(stderr, "orvo_ui: cannot load font file %s\n", file.c_str());
}

// Parses ORVO_UI_SCALE with strtod, so "1.5x" reads as 1.5. The value is clamped to 0.5–4.0, so
// "6" gives 4.0. Unset, unparsable ("abc") or non-finite values give 1.0.
double user_scale_setting() {
    const char* value = std::getenv("ORVO_UI_SCALE");
    if (!value) return 1.0;
    char* end = nullptr;
    double v = std::strtod(value, &end);
    return (end != value && std::isfinite(v)) ? std::clamp(v, 0.5, 4.0) : 1.0;
}

// Tries the files in order and stops at the first one that decodes and wraps into a surface. The
// surface points at the decoded ARGB pixels and is freed while the image is still in scope.
void set_window_icon(SDL_Window* window, const std::vector<std::string>& files) {
    for (const auto& file : files) {
        auto image = decode_image_file(file);
        if (!image) continue;
        const Image& img = **image;
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(img.data()), img.width(),
                                                                  img.height(), 32, img.stride(),
                                                                  SDL_PIXELFORMAT_ARGB8888);
        if (surface) {
            SDL_SetWindowIcon(window, surface);
            SDL_FreeSurface(surface);
            return;
        }
    }
}

// A card the application moved out of the window, shown in a borderless desktop window.
struct DetachedSurface {
    FloatingSurfaceDescriptor descriptor;
    std::unique_ptr<CanvasWindow> window;
    // True from a left press inside the card until that button's release; while it is set,
    // main-window pointer events are routed to the card.
    bool dragging = false;
    Point grab;  // pointer offset inside the window while dragging (desktop pixels)
};

// Owns the main window, the frame state and the detached card. open must succeed before
// show_background, and attach must come before run, because frames use the window, the text
// renderer and the store.
class Loop {
public:
    Loop(App& app, const LaunchConfig& config, Application& application)
        : m_app(app), m_config(config), m_application(application), m_state(Theme::dark()) {}

    Status open() {
        // Falls back to 1280×800 when the configuration gives no default size.
        PixelSize size{1280, 800};
        if (m_config.default_window_size) size = m_config.default_window_size();
        Uint32 flags = SDL_WINDOW_SHOWN;
        if (m_config.resizable) flags |= SDL_WINDOW_RESIZABLE;
        if (m_config.allow_high_dpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
        if (m_config.start_maximized) flags |= SDL_WINDOW_MAXIMIZED;
        if (m_config.start_fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Without a title callback the application id is the title; it is kept so the
        // accessibility root can be named after start_access.
        std::string title = m_config.window_title ? m_config.window_title() : m_config.application_id;
        auto window = CanvasWindow::create(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                           size.height, flags, user_scale_setting());
        if (!window) return Status::failure(window.error());
        m_window = std::move(*window);
        set_window_icon(m_window->sdl(), m_config.window_icon_files);
        // Text input stays on for the window's whole life, so typed text and IME composition
        // events reach sdl_input::translate.
        SDL_StartTextInput();
        m_title = std::move(title);
        return Status::ok();
    }

    // Fills the window with the theme's background while the store is still opening.
    void show_background() { m_window->show_background(m_state.theme.colors.background); }

    // The store opens and the text renderer warms up while the window system starts; frames
    // need both from the first on.
    void attach(persist::Store* store, std::unique_ptr<TextRenderer> text) {
        m_store = store;
        m_text = std::move(text);
        m_state.theme.text_scale = m_text->text_scale();
    }

    void run() {
        bool need_frame = true;
        while (!g_quit_requested.load()) {
            SDL_Event event;
            // The loop blocks only when no frame is pending and the application is not busy;
            // otherwise it just drains what is queued and draws at once.
            if (!need_frame && !m_busy) {
                int timeout = -1;
                if (auto deadline = frame_scheduler::next_deadline())
                    timeout = std::max(0, static_cast<int>(std::ceil((*deadline - clock::now()) * 1000)));
                if (SDL_WaitEventTimeout(&event, timeout)) need_frame |= handle(event);
            }
            while (SDL_PollEvent(&event)) need_frame |= handle(event);
            // pump returns true when an accessibility action reached the application, so the
            // change is drawn before the bridge takes more requests.
            if (m_access && m_access->pump()) need_frame = true;
            if (g_quit_requested.load()) break;
            // A due deadline is consumed here so it cannot cause more than one frame.
            if (auto deadline = frame_scheduler::next_deadline(); deadline && *deadline <= clock::now()) {
                frame_scheduler::take_deadline();
                need_frame = true;
            }
            if (need_frame || m_busy) {
                double started = clock::now();
                frame();
                // Done once, after the first present: readiness is announced, the accessibility
                // bus is joined, and the heap pages made resident at startup but left unused are
                // released.
                if (!m_shown_first_frame) {
                    m_shown_first_frame = true;
                    ready_notice::send();
                    start_access();
                    heap_pages::give_back_free();
                }
                // After a frame, another one follows only if the application asks for a repaint or
                // stays busy; busy frames are paced to the refresh rate.
                need_frame = m_application.take_repaint_request();
                m_busy = m_application.is_busy();
                if (m_busy) pace(started);
            }
        }
    }

private:
    // Joins the desktop accessibility bus once the first frame is up: connecting and building the
    // first tree of accessible objects would otherwise delay that frame by some 20 ms.
    void start_access() {
        CanvasWindow* shown = m_window.get();
        m_access = AtkBridge::start_if_available(
            m_application, {m_title, [shown](Rect r) {
                                // Application rects are logical, and dividing by to_logical turns
                                // them into window units: with to_logical 0.5, k is 2, so x 10
                                // becomes 20.
                                double k = 1.0 / shown->to_logical();
                                return Rect{r.x * k, r.y * k, r.width * k, r.height * k};
                            },
                            [shown] {
                                // The screen origin is the window's desktop position, read at call
                                // time so moves are followed.
                                int x = 0, y = 0;
                                SDL_GetWindowPosition(shown->sdl(), &x, &y);
                                return Point{static_cast<double>(x), static_cast<double>(y)};
                            }});
        if (m_access) m_access->refresh();
    }

    FrameContext frame_context() {
        FrameContext ctx;
        ctx.now = clock::now();
        ctx.window_size = m_window->logical_size();
        ctx.scale_factor = m_window->scale_factor();
        ctx.text_scale = m_text->text_scale();
        ctx.store = m_store;
        ctx.app = &m_app;
        return ctx;
    }

    // Returns true when the event may change what is shown.
    bool handle(const SDL_Event& event) {
        // Quitting needs no frame; the loop sees the flag before drawing and exits.
        if (event.type == SDL_QUIT) {
            g_quit_requested = true;
            return false;
        }
        // The frame scheduler's wake event carries no input; its only job is to end the wait and
        // force a frame.
        if (event.type == g_wake_event) return true;
        // While the desktop card is dragged, every pointer event belongs to that drag, whichever
        // window SDL reports it for (the pointer grab may still sit on the main window).
        bool pointer_event = event.type == SDL_MOUSEMOTION || event.type == SDL_MOUSEBUTTONUP;
        // Events reported for the card's window go to the card, and so does any pointer motion or
        // release while it is dragged. Keyboard and wheel events for the card are consumed there
        // too.
        if (m_detached && (event_window(event) == m_detached->window->id() || (m_detached->dragging && pointer_event)))
            return handle_detached(event);
        if (event.type == SDL_WINDOWEVENT) {
            if (event.window.event == SDL_WINDOWEVENT_CLOSE && event.window.windowID == m_window->id()) {
                g_quit_requested = true;
                return false;
            }
            // Any other main-window event may be a resize, so the size is read again before
            // translation uses it.
            m_window->refresh_size();
        }
        // Mouse capture follows the application's wish before the event is handled, so a drag that
        // leaves the window keeps sending events.
        if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP || event.type == SDL_MOUSEMOTION) {
            bool captured = m_application.pointer_captured();
            if (captured != m_capturing) {
                SDL_CaptureMouse(captured ? SDL_TRUE : SDL_FALSE);
                m_capturing = captured;
            }
        }
        auto input = sdl_input::translate(event, m_window->to_logical());
        // Events that translate to no input ask for a frame only when they are window events, such
        // as a resize.
        if (!input) return event.type == SDL_WINDOWEVENT;
        EventContext ctx{clock::now(), m_window->scale_factor(), m_window->logical_size(), m_text.get(), m_store};
        m_application.input_event(*input, ctx);
        // Handling the event may start or end a pointer capture, so the SDL capture is brought in
        // line again afterwards.
        if (m_application.pointer_captured() != m_capturing) {
            m_capturing = m_application.pointer_captured();
            SDL_CaptureMouse(m_capturing ? SDL_TRUE : SDL_FALSE);
        }
        return true;
    }

    // Returns the SDL window id for the event kinds that carry one. Every other kind gets 0, so it
    // is never routed to the card by window.
    static Uint32 event_window(const SDL_Event& e) {
        switch (e.type) {
            case SDL_WINDOWEVENT: return e.window.windowID;
            case SDL_MOUSEMOTION: return e.motion.windowID;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: return e.button.windowID;
            case SDL_MOUSEWHEEL: return e.wheel.windowID;
            case SDL_KEYDOWN:
            case SDL_KEYUP: return e.key.windowID;
            default: return 0;
        }
    }

    // Dragging the desktop card by its header; releasing it over the app window returns it.
    bool handle_detached(const SDL_Event& e) {
        DetachedSurface& d = *m_detached;
        // Closing the card window only reports Closed. The window itself goes away when
        // sync_detached_surface no longer gets a descriptor from the application.
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
            report(FloatingSurfaceReport::Kind::Closed, {});
            return true;
        }
        if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
            int gx, gy, wx, wy;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_GetWindowPosition(d.window->sdl(), &wx, &wy);
            d.dragging = true;
            // The grab is the pointer's offset from the card's top-left corner in desktop pixels.
            // Capturing the mouse keeps motion coming when the pointer leaves the card.
            d.grab = {static_cast<double>(gx - wx), static_cast<double>(gy - wy)};
            SDL_CaptureMouse(SDL_TRUE);
            return true;
        }
        if (e.type == SDL_MOUSEMOTION && d.dragging) {
            int gx, gy, wx, wy;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_GetWindowPosition(d.window->sdl(), &wx, &wy);
            // The card moves so the grab offset stays under the pointer: with a grab of (40,10)
            // and the pointer at (500,300), the card goes to (460,290). The reported delta is the
            // move from the previous position, and nothing is reported when the position is
            // unchanged.
            int nx = gx - static_cast<int>(d.grab.x), ny = gy - static_cast<int>(d.grab.y);
            if (nx != wx || ny != wy) {
                SDL_SetWindowPosition(d.window->sdl(), nx, ny);
                report(FloatingSurfaceReport::Kind::Moved, {static_cast<double>(nx - wx), static_cast<double>(ny - wy)});
            }
            return true;
        }
        if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT && d.dragging) {
            d.dragging = false;
            SDL_CaptureMouse(SDL_FALSE);
            int gx, gy, mx, my, mw, mh;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_GetWindowPosition(m_window->sdl(), &mx, &my);
            SDL_GetWindowSize(m_window->sdl(), &mw, &mh);
            // The main-window test is half-open: a release at exactly mx + mw is outside. A
            // release outside leaves the card where it was dropped, with no report.
            if (gx >= mx && gy >= my && gx < mx + mw && gy < my + mh) report(FloatingSurfaceReport::Kind::Returned, {});
            return true;
        }
        // Other card events ask for a frame only when they are window events.
        return e.type == SDL_WINDOWEVENT;
    }

    // Does nothing without a card. Every report carries the card's id and its current desktop
    // rect, read after any move made just before.
    void report(FloatingSurfaceReport::Kind kind, Point delta) {
        if (!m_detached) return;
        FloatingSurfaceReport r;
        r.kind = kind;
        r.id = m_detached->descriptor.id;
        r.delta = delta;
        int x, y, w, h;
        SDL_GetWindowPosition(m_detached->window->sdl(), &x, &y);
        SDL_GetWindowSize(m_detached->window->sdl(), &w, &h);
        r.desktop_rect = {static_cast<double>(x), static_cast<double>(y), static_cast<double>(w), static_cast<double>(h)};
        m_application.floating_surface_report(r);
    }

    // Runs once per frame, after the main window is presented. No support or no wanted surface
    // destroys any card. The same id only refreshes the descriptor. A new id creates a new window,
    // which replaces the old card when m_detached is reassigned.
    void sync_detached_surface() {
        bool supported = m_config.detached_surfaces_supported && m_config.detached_surfaces_supported();
        std::optional<FloatingSurfaceDescriptor> wanted;
        if (supported) wanted = m_application.floating_surface();
        if (!wanted) {
            m_detached.reset();
            return;
        }
        if (m_detached && m_detached->descriptor.id == wanted->id) {
            m_detached->descriptor = *wanted;
            return;
        }
        // Create the desktop window under the pointer, grabbed by its header.
        int gx, gy;
        SDL_GetGlobalMouseState(&gx, &gy);
        // The size is at least 1×1. The window is placed so the pointer sits at its horizontal
        // centre, 18 pixels below its top edge.
        int w = std::max(1, static_cast<int>(wanted->size.width)), h = std::max(1, static_cast<int>(wanted->size.height));
        Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALLOW_HIGHDPI;
        if (wanted->flags & kSurfaceKeepAbove) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        auto window = CanvasWindow::create(wanted->title, gx - w / 2, gy - 18, w, h, flags, user_scale_setting());
        // On failure m_detached keeps what it held, so a card wanted under a new id is tried again
        // on the next frame.
        if (!window) {
            std::fprintf(stderr, "orvo_ui: %s\n", window.error().c_str());
            return;
        }
        m_detached = std::make_unique<DetachedSurface>();
        m_detached->descriptor = *wanted;
        m_detached->window = std::move(*window);
        // Adopted is sent only after m_detached is set, because report does nothing without a
        // card.
        report(FloatingSurfaceReport::Kind::Adopted, {});
    }

    // Frame order: update, build, bind nodes, lay out, after_layout, paint, present, IME rect,
    // card, accessibility. If binding or layout fails, m_state keeps the previous layout, and
    // painting and presenting still run.
    void frame() {
        FrameContext ctx = frame_context();
        m_state.window_size = ctx.window_size;
        m_state.scale_factor = ctx.scale_factor;
        m_application.update(ctx);
        WidgetNode root = m_application.build(ctx);
        if (Status bound = m_state.nodes.rebuild(root); !bound) {
            std::fprintf(stderr, "orvo_ui: %s\n", bound.error().c_str());
        } else {
            auto layout = compute_widget_layout(root, m_state.nodes, ctx.window_size.width, ctx.window_size.height);
            if (layout) {
                m_state.layout = std::move(*layout);
                m_application.after_layout(*m_state.layout, ctx);
            } else {
                std::fprintf(stderr, "orvo_ui: layout failed: %s\n", layout.error().display().c_str());
            }
        }
        // The scene is kept across frames and cleared here, so each frame paints from nothing.
        m_scene.clear();
        PaintContext paint{m_scene, *m_text, m_state.theme, ctx.now, ctx.window_size, ctx.scale_factor};
        m_application.paint(paint);
        m_window->present(m_scene, m_state.theme.colors.background);
        // The caret arrives in logical units and is scaled to window units, with width and height
        // at least 1.
        if (auto caret = ime_caret::take()) {
            double to_window = 1.0 / m_window->to_logical();
            SDL_Rect area{static_cast<int>(caret->x * to_window), static_cast<int>(caret->y * to_window),
                          std::max(1, static_cast<int>(caret->width * to_window)),
                          std::max(1, static_cast<int>(caret->height * to_window))};
            // SDL is told only when x, y or height differ from the rect last sent.
            if (area.x != m_ime_area.x || area.y != m_ime_area.y || area.h != m_ime_area.h) {
                SDL_SetTextInputRect(&area);
                m_ime_area = area;
            }
        }

        sync_detached_surface();
        if (m_detached) {
            m_detached->window->refresh_size();
            Scene card;
            // The card gets its own scene, sized and scaled for its own window, and is drawn over
            // the theme's raised-surface colour.
            PaintContext card_paint{card, *m_text, m_state.theme, ctx.now, m_detached->window->logical_size(),
                                    m_detached->window->scale_factor()};
            m_application.paint_floating_surface(m_detached->descriptor.id, card_paint);
            m_detached->window->present(card, m_state.theme.colors.surface_raised);
        }
        // refresh compares the new tree with the last one, so an unchanged tree costs only that
        // comparison.
        if (m_access) m_access->refresh();
    }

    // Keeps a busy loop at the display's refresh rate (60 Hz when unknown).
    void pace(double started) {
        SDL_DisplayMode mode;
        int display = SDL_GetWindowDisplayIndex(m_window->sdl());
        int rate = (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
                       ? mode.refresh_rate
                       : 60;
        double remaining = 1.0 / rate - (clock::now() - started);
        if (remaining > 0) std::this_thread::sleep_for(std::chrono::duration<double>(remaining));
    }

    App& m_app;
    const LaunchConfig& m_config;
    Application& m_application;
    persist::Store* m_store = nullptr;
    State m_state;
    std::unique_ptr<TextRenderer> m_text;
    Scene m_scene;
    std::unique_ptr<CanvasWindow> m_window;
    std::string m_title;
    std::unique_ptr<DetachedSurface> m_detached;
    bool m_busy = false;
    bool m_capturing = false;
    bool m_shown_first_frame = false;
    // Starts at -1,-1 so the first caret rect is normally sent to SDL.
    SDL_Rect m_ime_area{-1, -1, 0, 0};
    std::unique_ptr<AtkBridge> m_access;  // the desktop accessibility bus, when there is one
};

}  // namespace

App::App(const LaunchConfig& config) : m_config(config) {}
App::~App() = default;

// Asking the scheduler for a frame as well as setting the flag gives a loop asleep in its wait a
// pass in which to see the flag.
void App::request_quit() {
    g_quit_requested = true;
    frame_scheduler::request_frame();
}

// A static flag makes this run once per process, even across several App::run calls. The first
// preferred locale that initialises is used.
void prepare_process(const LaunchConfig& config) {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    apply_environment_defaults(config.environment_defaults);
    register_fonts(config.font_files);
    auto& i18n = I18nManager::current();
    for (const auto& locale : config.preferred_locales)
        if (i18n.init(locale)) break;
}

// Order: take the readiness notice, prepare the process, start the store and text threads, create
// the application, register actions, start SDL, then open the window and run. Each failure path
// waits for the store thread before returning.
Status App::run() {
    ready_notice::take_from_environment();
    prepare_process(m_config);
    if (!m_config.application_factory) return Status::failure("no application factory configured");
    // Opening the store (reading and checking the saved document), choosing and loading fonts, and
    // starting the application and the window system take tens of milliseconds each: the store
    // and the text renderer get threads of their own meanwhile. The factory must not need the
    // store; frames get it through their context. Each thread makes the heap it is about to fill
    // resident first (the free pages go back after the first frame): the first fonts and styles
    // take some 2.5 MB, the first frame and the window system's start a few more.
    constexpr size_t kTextWarmupHeap = size_t{3} << 20;
    // 3 << 20 is 3 MiB for the text thread, and 4 << 20 is 4 MiB for the main thread's first
    // frame.
    constexpr size_t kFirstFrameHeap = size_t{4} << 20;
    std::future<std::shared_ptr<persist::Store>> opening;
    if (m_config.persistence_opener)
        opening = std::async(std::launch::async, m_config.persistence_opener, m_config.application_id);
    const double text_scale = launch::text_scale_setting();
    // Builds the renderer with the dark theme's font family, matching the theme Loop starts with.
    // text_warmup also runs on this thread.
    std::future<std::unique_ptr<TextRenderer>> warming = std::async(std::launch::async, [this, text_scale] {
        heap_pages::make_resident(kTextWarmupHeap);
        auto text = std::make_unique<TextRenderer>(Theme::dark().font_family, text_scale);
        if (m_config.text_warmup) m_config.text_warmup(*text);
        return text;
    });
    // Blocks until the opener finishes. A null store is a failure naming the application id.
    auto take_store = [&]() -> Status {
        if (!opening.valid()) return Status::ok();
        m_store = opening.get();
        if (!m_store) return Status::failure("cannot open the persisted store \"" + m_config.application_id + "\"");
        return Status::ok();
    };
    heap_pages::make_resident(kFirstFrameHeap);
    std::unique_ptr<Application> application = m_config.application_factory();
    if (!application) {
        (void)take_store();
        return Status::failure("the application factory returned no application");
    }
    if (m_config.action_registration) m_config.action_registration(*this);

    // Hints take effect only when set before SDL_Init.
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        (void)take_store();
        return Status::failure(std::string("cannot start the window system: ") + SDL_GetError());
    }
    // The wake hook may run on any thread; SDL_PushEvent then ends a loop blocked in
    // SDL_WaitEventTimeout.
    g_wake_event = SDL_RegisterEvents(1);
    frame_scheduler::set_wake_hook([] {
        if (g_wake_event == static_cast<Uint32>(-1)) return;
        SDL_Event e{};
        e.type = g_wake_event;
        SDL_PushEvent(&e);
    });
    Status result;
    {
        Loop loop(*this, m_config, *application);
        result = loop.open();
        // The background is shown while take_store waits for the store.
        if (result) loop.show_background();
        Status stored = take_store();
        // A window failure takes precedence over a store failure.
        if (result && !stored) result = stored;
        if (result) {
            // warming.get() waits for the text thread; frames need both the renderer and the store
            // from the first one on.
            loop.attach(m_store.get(), warming.get());
            loop.run();
        }
    }
    // The hook is cleared before the application goes, so nothing can push a wake event for this
    // run afterwards.
    frame_scheduler::set_wake_hook(nullptr);
    application.reset();
    // The windows are gone; the video subsystem stays up until the process ends. Shutting it
    // down unloads the X libraries SDL opened at run time while they still hold their caches,
    // which leak checkers then report against code that is no longer mapped.
    return result;
}

}  // namespace orvo_ui
