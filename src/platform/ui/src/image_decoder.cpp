/*
 * Decodes encoded image bytes with a GdkPixbuf loader into an Image. A size-prepared handler
 * refuses pictures with a side larger than kMaxDecodedSide, or a side of zero or less, before
 * large buffers are made. 8-bit RGBA output is copied directly, and 8-bit RGB is first expanded to
 * opaque RGBA; any other layout fails. The loader is released on every return path after creation,
 * and the file variant simply reads the whole file and hands it over.
 */
#include "orvo_ui/image_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fstream>
#include <iterator>

namespace orvo_ui {

namespace {

using R = Result<std::shared_ptr<Image>>;

struct SizeGuard {
    bool too_large = false;
};

// Runs when the loader learns the picture size, before it allocates the pixels; data points to the
// caller's SizeGuard.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    if (width > kMaxDecodedSide || height > kMaxDecodedSide || width <= 0 || height <= 0) {
        static_cast<SizeGuard*>(data)->too_large = true;
        // Ask for a tiny picture so nothing large is allocated; the result is refused below.
        gdk_pixbuf_loader_set_size(loader, 1, 1);
    }
}

}  // namespace

Result<std::shared_ptr<Image>> decode_image_bytes(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return R::failure("no image data");
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    SizeGuard guard;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &guard);
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
    // The error pointer is passed to close only when write succeeded, because after a failed write
    // it already holds a GError, which must not be overwritten.
    bool closed = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr);
    std::string message;
    if (!ok || !closed) message = error ? error->message : "unreadable image";
    if (error) g_error_free(error);
    // A refused size wins over any decode message, because the 1 x 1 picture it produced must not
    // be returned.
    if (guard.too_large) {
        g_object_unref(loader);
        return R::failure("image is larger than " + std::to_string(kMaxDecodedSide) + " pixels on a side");
    }
    // The pixbuf belongs to the loader and is taken only when neither write nor close failed.
    GdkPixbuf* pixbuf = message.empty() ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!pixbuf) {
        g_object_unref(loader);
        return R::failure(message.empty() ? "unreadable image" : "cannot decode image: " + message);
    }
    int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::shared_ptr<Image> image;
    if (channels == 4 && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
        image = Image::from_rgba(width, height, pixels, stride);
    } else if (channels == 3 && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
        // RGB rows are repacked into a tight RGBA buffer with alpha 255; its stride is width*4.
        std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const guchar* s = pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
                uint8_t* d = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;
            }
        image = Image::from_rgba(width, height, rgba.data(), width * 4);
    }
    // The loader, and with it the pixbuf, is released only after from_rgba has copied the pixels.
    g_object_unref(loader);
    if (!image) return R::failure("unsupported pixel layout");
    return image;
}

Result<std::shared_ptr<Image>> decode_image_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return R::failure("cannot open " + path);
    // The whole file is read into memory; an empty file fails as "no image data".
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decode_image_bytes(bytes);
}

}  // namespace orvo_ui
