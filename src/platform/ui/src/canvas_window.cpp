/*
 * Shows a rasterised Scene in an SDL window by one of two paths, chosen once in create. When the
 * window surface has Cairo's 32-bit layout, Cairo draws straight into its pixels. Otherwise an SDL
 * renderer's streaming texture is filled from an Image buffer. refresh_size derives the pixel
 * size, scale and logical size that both paths share, and ensure_buffers keeps the texture and
 * buffer at that pixel size. present picks the path by whether m_renderer is set, so refresh_size
 * must run after each resize.
 */
#include "canvas_window.h"

#include <cairo.h>

#include <algorithm>

#include "orvo_ui/heap_pages.h"
#include "scene_rasterizer.h"

namespace orvo_ui {

namespace {

// Cairo's ARGB32 and RGB24 are 32-bit words with red in bits 16-23 and blue in bits 0-7; the
// surfaces SDL gives for 24- and 32-bit X visuals are laid out the same way.
bool cairo_can_draw_into(const SDL_Surface* surface) {
    // Rejects a missing or empty surface up front, so callers can hand its pixels to Cairo without
    // further checks. The pitch test keeps each row a whole number of 32-bit words, which Cairo
    // needs as a stride.
    if (!surface || !surface->pixels || !surface->format || surface->w <= 0 || surface->h <= 0) return false;
    const SDL_PixelFormat& f = *surface->format;
    return f.BytesPerPixel == 4 && f.Rmask == 0x00FF0000u && f.Gmask == 0x0000FF00u && f.Bmask == 0x000000FFu &&
           surface->pitch % 4 == 0;
}

// SDL backs the window surface with its 3D renderer unless told otherwise; the environment's
// SDL_FRAMEBUFFER_ACCELERATION, when set, still wins over this default.
void prefer_plain_window_surface() {
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
}

}  // namespace

CanvasWindow::~CanvasWindow() {
    // Textures go before their renderer, and the renderer before its window. Any pointer may be
    // null when create failed partway.
    if (m_texture) SDL_DestroyTexture(m_texture);
    if (m_renderer) SDL_DestroyRenderer(m_renderer);
    if (m_window) SDL_DestroyWindow(m_window);
}

Result<std::unique_ptr<CanvasWindow>> CanvasWindow::create(const std::string& title, int x, int y, int width,
                                                           int height, Uint32 flags, double user_scale) {
    using R = Result<std::unique_ptr<CanvasWindow>>;
    // Held in a unique_ptr so that every early failure below releases the half-built window
    // through the destructor.
    std::unique_ptr<CanvasWindow> w(new CanvasWindow());
    // A zero or negative scale becomes 1, which keeps the divisions in refresh_size finite.
    w->m_user_scale = user_scale > 0 ? user_scale : 1;
    prefer_plain_window_surface();
    w->m_window = SDL_CreateWindow(title.c_str(), x, y, std::max(1, width), std::max(1, height), flags);
    if (!w->m_window) return R::failure(std::string("cannot create a window: ") + SDL_GetError());
    // A renderer exists only when Cairo cannot write the surface; an accelerated renderer is tried
    // first, then a software one.
    if (!cairo_can_draw_into(SDL_GetWindowSurface(w->m_window))) {
        w->m_renderer = SDL_CreateRenderer(w->m_window, -1, SDL_RENDERER_ACCELERATED);
        if (!w->m_renderer) w->m_renderer = SDL_CreateRenderer(w->m_window, -1, SDL_RENDERER_SOFTWARE);
        if (!w->m_renderer) return R::failure(std::string("cannot create a renderer: ") + SDL_GetError());
    }
    w->refresh_size();
    w->ensure_buffers();
    if (w->m_renderer && !w->m_texture)
        return R::failure(std::string("cannot create the window texture: ") + SDL_GetError());
    return w;
}

bool CanvasWindow::refresh_size() {
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(m_window, &ww, &wh);
    if (m_renderer) {
        if (SDL_GetRendererOutputSize(m_renderer, &pw, &ph) != 0) pw = ph = 0;
    } else if (SDL_Surface* surface = SDL_GetWindowSurface(m_window)) {
        pw = surface->w;
        ph = surface->h;
    }
    // When neither the renderer nor the surface reports a size, the window size is used; clamping
    // all four values to at least 1 keeps the ratios below from dividing by zero.
    if (pw <= 0 || ph <= 0) {
        pw = ww;
        ph = wh;
    }
    ww = std::max(1, ww);
    wh = std::max(1, wh);
    pw = std::max(1, pw);
    ph = std::max(1, ph);
    // Example: an 800x600 window with a 1600x1200 surface and user scale 1.25 gives 2 pixels per
    // window unit, m_scale 2.5, m_to_logical 0.8 and a 640x480 logical size.
    double pixels_per_window_unit = static_cast<double>(pw) / ww;
    m_scale = pixels_per_window_unit * m_user_scale;
    m_to_logical = pixels_per_window_unit / m_scale;
    Size logical{pw / m_scale, ph / m_scale};
    bool changed = !(logical == m_logical) || pw != m_pixel_width || ph != m_pixel_height;
    m_logical = logical;
    // A logical change at the same pixel size still reports true but keeps the texture and buffer.
    if (pw != m_pixel_width || ph != m_pixel_height) {
        m_pixel_width = pw;
        m_pixel_height = ph;
        if (m_texture) {
            SDL_DestroyTexture(m_texture);
            m_texture = nullptr;
        }
        ensure_buffers();
    }
    return changed;
}

void CanvasWindow::ensure_buffers() {
    // The window-surface path needs neither texture nor buffer. ARGB8888 is a packed 32-bit word
    // with alpha on top, the same layout as Cairo's ARGB32, so the buffer uploads unconverted.
    if (!m_renderer || m_pixel_width <= 0) return;
    if (!m_texture)
        m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, m_pixel_width,
                                      m_pixel_height);
    if (!m_pixels || m_pixels->width() != m_pixel_width || m_pixels->height() != m_pixel_height)
        m_pixels = std::make_shared<Image>(m_pixel_width, m_pixel_height);
}

void CanvasWindow::present_into_window_surface(const Scene& scene, const Color& background) {
    SDL_Surface* target = SDL_GetWindowSurface(m_window);
    if (!cairo_can_draw_into(target)) return;
    // A resize SDL has not reported yet: take the new size before drawing at the old scale.
    if (target->w != m_pixel_width || target->h != m_pixel_height) refresh_size();
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(target->pixels),
                                                                   CAIRO_FORMAT_ARGB32, target->w, target->h,
                                                                   target->pitch);
    cairo_t* cr = cairo_create(surface);
    rasterize_scene(cr, scene, m_scale, background);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    SDL_UpdateWindowSurface(m_window);
}

void CanvasWindow::show_background(const Color& background) {
    // Only on the window-surface path, pitch times height bytes of the window's pixels are passed
    // to heap_pages::populate before an empty scene is presented.
    if (!m_renderer)
        if (SDL_Surface* target = SDL_GetWindowSurface(m_window); cairo_can_draw_into(target))
            heap_pages::populate(target->pixels, static_cast<size_t>(target->pitch) * target->h);
    present(Scene{}, background);
}

void CanvasWindow::present(const Scene& scene, const Color& background) {
    if (!m_renderer) {
        present_into_window_surface(scene, background);
        return;
    }
    // Re-run because a resize may have destroyed the texture; if SDL cannot recreate it, the frame
    // is dropped.
    ensure_buffers();
    if (!m_texture) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(m_pixels->data(), CAIRO_FORMAT_ARGB32,
                                                                   m_pixels->width(), m_pixels->height(),
                                                                   m_pixels->stride());
    cairo_t* cr = cairo_create(surface);
    rasterize_scene(cr, scene, m_scale, background);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    SDL_UpdateTexture(m_texture, nullptr, m_pixels->data(), m_pixels->stride());
    SDL_RenderClear(m_renderer);
    SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
    SDL_RenderPresent(m_renderer);
}

}  // namespace orvo_ui
