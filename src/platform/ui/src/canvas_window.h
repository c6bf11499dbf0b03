#pragma once

// An SDL window whose contents are a rasterised scene (toolkit internal).
//
// The scene is rasterised on the CPU by Cairo, so the window prefers SDL's plain window surface:
// Cairo draws straight into the pixels the window system shows, and no 3D driver is loaded
// (on a machine without a GPU that driver alone is a compiler and close to a hundred megabytes).
// Where the window system offers no such surface in Cairo's pixel layout, the frame goes through
// an SDL renderer's streaming texture instead. SDL_FRAMEBUFFER_ACCELERATION=1 in the environment
// asks SDL to back the window surface with its 3D renderer again.
#include <SDL.h>

#include <memory>
#include <string>

#include "orvo_ui/color.h"
#include "orvo_ui/geometry.h"
#include "orvo_ui/image.h"
#include "orvo_ui/result.h"
#include "orvo_ui/scene.h"

namespace orvo_ui {

class CanvasWindow {
public:
    ~CanvasWindow();

    // `x`, `y` may be SDL_WINDOWPOS_CENTERED. `user_scale` multiplies the HiDPI factor SDL reports.
    static Result<std::unique_ptr<CanvasWindow>> create(const std::string& title, int x, int y, int width, int height,
                                                        Uint32 flags, double user_scale);

    // Rasterises the scene and shows it.
    void present(const Scene& scene, const Color& background);
    // Shows the background alone, for the time before the first scene: the window shows no stale
    // pixels meanwhile, and the first frame finds its memory (on both sides of the X connection)
    // already in place instead of faulting in megabytes of fresh pages.
    void show_background(const Color& background);
    // Refreshes sizes after a resize; true when the logical size changed.
    bool refresh_size();

    SDL_Window* sdl() const { return m_window; }
    Uint32 id() const { return SDL_GetWindowID(m_window); }
    Size logical_size() const { return m_logical; }
    double scale_factor() const { return m_scale; }
    // Multiplier from SDL window coordinates to logical pixels.
    double to_logical() const { return m_to_logical; }
    // Whether frames go straight into the window surface (no renderer, no texture).
    bool draws_into_window_surface() const { return m_renderer == nullptr; }

private:
    CanvasWindow() = default;
    void ensure_buffers();
    void present_into_window_surface(const Scene& scene, const Color& background);

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;  // only when the window surface is not used
    SDL_Texture* m_texture = nullptr;
    std::shared_ptr<Image> m_pixels;
    int m_pixel_width = 0;
    int m_pixel_height = 0;
    double m_user_scale = 1;
    double m_scale = 1;
    double m_to_logical = 1;
    Size m_logical;
};

}  // namespace orvo_ui
