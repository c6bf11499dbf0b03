/*
 * Checks how attachment references become image bytes. The two demonstration pictures must decode
 * as PNGs of fixed sizes, and each call must return the same bytes. Stored blobs come back through
 * the process-wide store, and every other reference form yields nothing. Once registered, the UI
 * image store must load both kinds. A local helper decodes the returned bytes fully with cairo, so
 * a truncated or corrupt stream fails rather than passing on its header alone.
 */
#include "app/attachments/attachment_images.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "app/attachments/demo_pictures.h"
#include "attachment_test_support.h"
#include "orvo_ui/image_store.h"

namespace chat {
namespace {

struct Decoded {
    int width = 0;
    int height = 0;
};

// Decodes PNG bytes in full, so a broken stream shows.
std::optional<Decoded> decode_png(const std::vector<std::uint8_t>& bytes) {
    // Reader holds a reference to the caller's vector and a read offset, which the callback
    // advances by each chunk cairo asks for.
    struct Reader {
        const std::vector<std::uint8_t>& bytes;
        std::size_t at = 0;
    } reader{bytes};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            // Fails any request longer than what remains, so a truncated PNG makes cairo report an
            // error instead of reading past the end.
            if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
            std::copy_n(r->bytes.begin() + static_cast<std::ptrdiff_t>(r->at), length, data);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    std::optional<Decoded> decoded;
    // A failed decode still returns a surface that carries the error status, and that surface is
    // destroyed below either way; decoded stays empty.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
        decoded = Decoded{cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
    cairo_surface_destroy(surface);
    return decoded;
}

TEST(AttachmentImages, DemonstrationPicturesArePngsOfTheirSizes) {
    struct Case {
        const char* uri;
        int width;
        int height;
    };
    for (const Case& c : {Case{"orvo-demo://call-grid", 640, 360}, Case{"orvo-demo://shared-shot", 620, 400}}) {
        SCOPED_TRACE(c.uri);
        auto bytes = attachment_image_bytes(c.uri);
        ASSERT_TRUE(bytes);
        auto decoded = decode_png(*bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, c.width);
        EXPECT_EQ(decoded->height, c.height);
        // Equal bytes on a second call show the pictures are produced the same way every time.
        EXPECT_EQ(attachment_image_bytes(c.uri), bytes) << "the same picture every time";
    }
    EXPECT_NE(attachment_image_bytes("orvo-demo://call-grid"), attachment_image_bytes("orvo-demo://shared-shot"));
}

TEST(AttachmentImages, BlobsComeFromTheStoreAndEverythingElseIsNothing) {
    AttachmentFixture fixture;
    const auto picture = png_picture(5, 3);
    auto stored = fixture.store->put(picture);
    auto empty = fixture.store->put(std::vector<std::uint8_t>{});
    ASSERT_TRUE(stored && empty);

    EXPECT_EQ(attachment_image_bytes("orvo-blob://" + stored.value()), picture);
    // Each of these must yield nothing: a blob stored empty, malformed and path-like blob
    // references, an unknown demo name, a demo reference without the slashes, a file URI aimed at
    // the blob's place under the data folder, the bare address and the empty string.
    const std::string nothing[] = {
        "orvo-blob://" + empty.value(),
        "orvo-blob://" + std::string(64, '0'),
        "orvo-blob://../../etc/passwd",
        "orvo-blob://",
        "orvo-demo://",
        "orvo-demo://call-grid-large",
        "orvo-demo:call-grid",
        "file://" + (fixture.data.path() / "blobs" / stored.value()).string(),
        stored.value(),
        "",
    };
    for (const std::string& uri : nothing) EXPECT_FALSE(attachment_image_bytes(uri)) << uri;
}

TEST(AttachmentImages, TheImageStoreDecodesThemOnceRegistered) {
    AttachmentFixture fixture;
    auto stored = fixture.store->put(png_picture(7, 9));
    ASSERT_TRUE(stored);
    orvo_ui::ImageStore images;
    register_attachment_images(images);
    const std::string demo = "orvo-demo://shared-shot";
    const std::string blob = "orvo-blob://" + stored.value();
    // The first get only starts loading; block_until_idle waits for that work before the second
    // get reads the decoded pictures.
    images.get(demo);
    images.get(blob);
    ASSERT_TRUE(images.block_until_idle(30));
    auto demo_picture = images.get(demo);
    auto blob_picture = images.get(blob);
    ASSERT_TRUE(demo_picture) << images.error(demo);
    ASSERT_TRUE(blob_picture) << images.error(blob);
    EXPECT_EQ(demo_picture->width(), 620);
    EXPECT_EQ(blob_picture->height(), 9);
}

}  // namespace
}  // namespace chat
