/*
 * Renders a recorded Scene into an owned ARGB32 Image with Cairo, and converts images to and from
 * PNG bytes. Each operation wraps the image's pixel buffer in a short-lived Cairo surface that
 * borrows the memory, so drawing writes straight into the Image, and the surface is destroyed
 * before the call returns. render_resilient hands the work to rasterize_scene and turns a Cairo
 * error, or a non-empty scene in which nothing could be drawn, into a failure Status. encode_png
 * streams into a growing byte vector, and decode_png reads from a cursor over the input bytes and
 * repaints the result into a fresh ARGB32 image.
 */
#include "orvo_ui/offscreen_renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "scene_rasterizer.h"

namespace orvo_ui {

namespace {

// Both sides are clamped to [1, kMaxSide], so a zero, negative or huge request still yields a
// usable image; for example, 0 x 20000 becomes 1 x 16384.
constexpr int kMaxSide = 16384;

// The surface borrows the image's buffer and stride without owning them, so the Image must outlive
// the surface, and every caller destroys the surface itself.
cairo_surface_t* surface_for(Image& image) {
    return cairo_image_surface_create_for_data(image.data(), CAIRO_FORMAT_ARGB32, image.width(), image.height(),
                                               image.stride());
}

}  // namespace

// A scale factor that is zero, negative or NaN fails the `> 0` test and falls back to 1.0.
OffscreenRenderer::OffscreenRenderer(int width, int height, double scale_factor)
    : m_image(std::make_shared<Image>(std::clamp(width, 1, kMaxSide), std::clamp(height, 1, kMaxSide))),
      m_scale_factor(scale_factor > 0 ? scale_factor : 1.0) {}

OffscreenRenderer::~OffscreenRenderer() = default;

// m_skipped is recorded even when the call fails. An empty scene only paints the background and
// succeeds. For example, three commands that all have NaN rectangles give drawn 0 and skipped 3,
// so the call returns "... (3 skipped)".
Status OffscreenRenderer::render_resilient(const Scene& scene, const Color& background) {
    cairo_surface_t* surface = surface_for(*m_image);
    cairo_t* cr = cairo_create(surface);
    RasterStats stats = rasterize_scene(cr, scene, m_scale_factor, background);
    // The status belongs to the context, so it is read before cairo_destroy releases the context.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // Flushing finishes any pending writes into the Image's memory before the borrowed surface
    // goes away.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    m_skipped = stats.skipped;
    if (status != CAIRO_STATUS_SUCCESS)
        return Status::failure(std::string("rasterising failed: ") + cairo_status_to_string(status));
    if (!scene.empty() && stats.drawn == 0 && stats.skipped > 0)
        return Status::failure("no drawable command in the scene (" + std::to_string(stats.skipped) + " skipped)");
    return Status::ok();
}

Result<std::vector<uint8_t>> OffscreenRenderer::encode_png() const { return orvo_ui::encode_png(*m_image); }

Result<std::vector<uint8_t>> encode_png(const Image& image) {
    cairo_surface_t* surface = surface_for(const_cast<Image&>(image));
    std::vector<uint8_t> bytes;
    // Each chunk Cairo produces is appended to the vector, and the callback never reports an
    // error, so a failure can only come from the encoder itself.
    auto write = [](void* closure, const unsigned char* data, unsigned int length) -> cairo_status_t {
        auto* out = static_cast<std::vector<uint8_t>*>(closure);
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, write, &bytes);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return Result<std::vector<uint8_t>>::failure(std::string("PNG encoding failed: ") +
                                                     cairo_status_to_string(status));
    return bytes;
}

Result<std::shared_ptr<Image>> OffscreenRenderer::decode_png(const std::vector<uint8_t>& bytes) {
    struct Reader {
        const std::vector<uint8_t>* bytes;
        size_t offset = 0;
    } reader{&bytes};
    auto read = [](void* closure, unsigned char* data, unsigned int length) -> cairo_status_t {
        auto* r = static_cast<Reader*>(closure);
        // A request that would run past the end returns READ_ERROR, so truncated PNG data fails
        // cleanly instead of reading beyond the vector.
        if (r->offset + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes->data() + r->offset, length);
        r->offset += length;
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read, &reader);
    using R = Result<std::shared_ptr<Image>>;
    // On failure Cairo still returns a surface object in an error state, and it must be destroyed
    // as well.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::string error = std::string("PNG decoding failed: ") + cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return R::failure(error);
    }
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    auto image = std::make_shared<Image>(w, h);
    // Convert whatever format the PNG gave into ARGB32.
    cairo_surface_t* target = surface_for(*image);
    cairo_t* cr = cairo_create(target);
    // SOURCE replaces the new image's pixels, alpha included, rather than blending the PNG over
    // them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace orvo_ui
