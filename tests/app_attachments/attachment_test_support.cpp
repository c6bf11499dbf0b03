/*
 * Test helpers. png_picture paints a solid colour on an ARGB surface of the requested size and
 * gathers cairo's PNG output into a vector. file_identity_of returns the device and inode of a
 * path.
 */
#include "attachment_test_support.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

std::vector<std::uint8_t> png_picture(int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::vector<std::uint8_t> bytes;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

chat::FileIdentity file_identity_of(const std::filesystem::path& path) {
    struct stat info {};
    // stat follows symbolic links, so a link yields the identity of its target; on failure the
    // test is marked failed and the zeroed struct gives zeros.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}
