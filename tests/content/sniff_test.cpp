/*
 * Checks sniff, which reads an image's width and height from the header of PNG, GIF, BMP, JPEG and
 * WebP bytes. It gives {0, 0} when the bytes are cut short, malformed, of an unknown kind, or have
 * a side over the given limit. Small builders assemble each header byte by byte. A last test
 * compares the results with images written by gdk-pixbuf's own encoders.
 */
#include "orvo_content/sniff.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvo_content {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return {s.begin(), s.end()}; }
// Concatenation. The left side is taken by value, so a chain like a + b + c keeps growing one
// vector.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// be16 and be32 write big-endian, as PNG and JPEG use; le16, le24 and le32 write little-endian, as
// GIF, BMP and WebP use.
Bytes be16(std::uint32_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }
Bytes be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
Bytes le16(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }
Bytes le24(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)}; }
Bytes le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
Bytes zeros(std::size_t n) { return Bytes(n, 0); }
Bytes cut(Bytes b, std::size_t keep) {
    b.resize(keep);
    return b;
}

Bytes png(std::uint32_t w, std::uint32_t h) {
    // Writes the signature, the IHDR length 13, the chunk type, the width and height, five more
    // header bytes, then four zero bytes where the chunk's CRC sits. The cases expect the sizes to
    // be read without that CRC being checked.
    return text("\x89PNG\r\n\x1a\n") + be32(13) + text("IHDR") + be32(w) + be32(h) + Bytes{8, 6, 0, 0, 0} + zeros(4);
}
Bytes gif(const char* version, std::uint32_t w, std::uint32_t h) { return text(version) + le16(w) + le16(h) + zeros(3); }
Bytes bmp_info(std::int32_t w, std::int32_t h) {
    // Signed sides are stored in two's complement, so -21 becomes 0xFFFFFFEB. A negative height
    // reads as a top-down picture of height 21; a negative width is refused.
    return text("BM") + zeros(12) + le32(40) + le32(std::uint32_t(w)) + le32(std::uint32_t(h)) + zeros(28);
}
// The 12-byte core header uses 16-bit sides instead of 32-bit ones.
Bytes bmp_core(std::uint32_t w, std::uint32_t h) { return text("BM") + zeros(12) + le32(12) + le16(w) + le16(h) + zeros(4); }
Bytes jpeg_segment(std::uint8_t marker, const Bytes& payload) {
    // The length field counts its own two bytes plus the payload, not the marker.
    return Bytes{0xFF, marker} + be16(std::uint32_t(payload.size() + 2)) + payload;
}
Bytes jpeg_frame(std::uint8_t marker, std::uint32_t w, std::uint32_t h) {
    // Height is written before width, followed by three component entries.
    return jpeg_segment(marker, Bytes{8} + be16(h) + be16(w) + Bytes{3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
}
const Bytes kSoi = {0xFF, 0xD8};
const Bytes kApp0 = jpeg_segment(0xE0, text("JFIF") + Bytes{0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
const Bytes kHuffman = jpeg_segment(0xC4, Bytes{0x00} + zeros(16) + Bytes{});
const Bytes kScan = jpeg_segment(0xDA, Bytes{1, 1, 0, 0, 0x3F, 0});
// The RIFF size covers the WEBP tag plus the chunk, hence 4 + chunk.size().
Bytes riff(const Bytes& chunk) { return text("RIFF") + le32(std::uint32_t(4 + chunk.size())) + text("WEBP") + chunk; }
Bytes webp_lossy(std::uint32_t w, std::uint32_t h, std::uint8_t frame_tag = 0x10) {
    // The frame tag's low bit separates a key frame (0x10) from an inter frame (0x11). Only the
    // low 14 bits of each side count, so 320 | 0x4000 reads as 320.
    return riff(text("VP8 ") + le32(10) + Bytes{frame_tag, 0, 0, 0x9D, 0x01, 0x2A} + le16(w) + le16(h));
}
Bytes webp_lossless(std::uint32_t w, std::uint32_t h) {
    // Sides are stored minus one in 14-bit fields, so 16384 by 3 packs as 16383 | (2 << 14).
    return riff(text("VP8L") + le32(5) + Bytes{0x2F} + le32((w - 1) | ((h - 1) << 14)));
}
Bytes webp_extended(std::uint32_t w, std::uint32_t h) {
    // Sides are stored minus one in 24 bits, so 4000 is written as 3999.
    return riff(text("VP8X") + le32(10) + Bytes{0x10, 0, 0, 0} + le24(w - 1) + le24(h - 1));
}

struct SniffCase {
    const char* name;
    Bytes bytes;
    ImageSize expected;
};

TEST(Sniff, ReadsTheSizeFromEachFormatsHeader) {
    // The JPEG cut case keeps 26 bytes: 2 for SOI and 18 for APP0, then the frame's marker, length
    // and precision and only one of its two height bytes. A scan before any frame ends the search
    // even though a frame follows. JPEG length fields under 2, or reaching past the data, are
    // refused.
    const SniffCase cases[] = {
        {"png", png(640, 360), {640, 360}},
        {"png cut inside its header", cut(png(640, 360), 20), {0, 0}},
        {"png whose first chunk is not IHDR", text("\x89PNG\r\n\x1a\n") + be32(13) + text("IDAT") + zeros(17), {0, 0}},
        {"png with a width of 0", png(0, 10), {0, 0}},
        {"png with a side above 2^31", png(0x80000000u, 10), {0, 0}},
        {"gif89a", gif("GIF89a", 500, 300), {500, 300}},
        {"gif87a", gif("GIF87a", 1, 2), {1, 2}},
        {"gif cut", cut(gif("GIF89a", 500, 300), 8), {0, 0}},
        {"bmp", bmp_info(33, 21), {33, 21}},
        {"bmp stored top-down", bmp_info(33, -21), {33, 21}},
        {"bmp with a negative width", bmp_info(-33, 21), {0, 0}},
        {"bmp with the old core header", bmp_core(300, 200), {300, 200}},
        {"bmp with an unknown header size", text("BM") + zeros(12) + le32(20) + zeros(20), {0, 0}},
        {"jpeg", kSoi + kApp0 + jpeg_frame(0xC0, 1024, 768) + kScan, {1024, 768}},
        {"progressive jpeg after a huffman table", kSoi + kApp0 + kHuffman + jpeg_frame(0xC2, 7, 9) + kScan, {7, 9}},
        {"jpeg with fill bytes before a marker", kSoi + Bytes{0xFF, 0xFF} + kApp0 + jpeg_frame(0xC1, 40, 30), {40, 30}},
        {"jpeg scan before any frame", kSoi + kApp0 + kScan + jpeg_frame(0xC0, 40, 30), {0, 0}},
        {"jpeg cut inside its frame header", cut(kSoi + kApp0 + jpeg_frame(0xC0, 40, 30), 26), {0, 0}},
        {"jpeg segment shorter than its length field", kSoi + Bytes{0xFF, 0xE0, 0x00, 0x01}, {0, 0}},
        {"jpeg segment running past the end", kSoi + Bytes{0xFF, 0xE0, 0xFF, 0xFF}, {0, 0}},
        {"webp lossy", webp_lossy(320, 240), {320, 240}},
        {"webp lossy ignores the scale bits", webp_lossy(320 | 0x4000, 240 | 0x8000), {320, 240}},
        {"webp lossy inter frame", webp_lossy(320, 240, 0x11), {0, 0}},
        {"webp lossless", webp_lossless(16384, 3), {16384, 3}},
        {"webp extended", webp_extended(4000, 3000), {4000, 3000}},
        {"webp with an unknown chunk", riff(text("ALPH") + zeros(12)), {0, 0}},
        {"riff that is not webp", text("RIFF") + le32(4) + text("WAVE") + zeros(16), {0, 0}},
        {"plain text", text("hello, this is a text file\n"), {0, 0}},
        {"nothing", {}, {0, 0}},
    };
    for (const SniffCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sniff(c.bytes, 16384), c.expected);
    }
}

TEST(Sniff, PicturesWithASideOverTheLimitHaveNoSize) {
    struct Case {
        Bytes bytes;
        std::uint32_t max_side;
        ImageSize expected;
    };
    const Case cases[] = {
        {png(16384, 16384), 16384, {16384, 16384}},
        {png(16385, 1), 16384, {0, 0}},
        {png(1, 16385), 16384, {0, 0}},
        {webp_extended(16385, 10), 16384, {0, 0}},
        {gif("GIF89a", 100, 100), 99, {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(sniff(c.bytes, c.max_side), c.expected);
}

// The sizes that real encoders write must read back unchanged.
TEST(Sniff, AgreesWithPicturesARealEncoderWrote) {
    // The sides 37 and 19 differ, so a swapped width and height would show.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 37, 19);
    ASSERT_NE(pixbuf, nullptr);
    gdk_pixbuf_fill(pixbuf, 0x336699ff);
    std::vector<std::string> formats;
    for (GSList* item = gdk_pixbuf_get_formats(); item; item = item->next) {
        auto* format = static_cast<GdkPixbufFormat*>(item->data);
        gchar* name = gdk_pixbuf_format_get_name(format);
        std::string n = name;
        g_free(name);
        // Only writable encoders among the four formats sniff reads are tried, and at least three
        // must be present.
        if (gdk_pixbuf_format_is_writable(format) && (n == "png" || n == "jpeg" || n == "bmp" || n == "webp"))
            formats.push_back(n);
    }
    EXPECT_GE(formats.size(), 3u);
    for (const std::string& format : formats) {
        SCOPED_TRACE(format);
        gchar* buffer = nullptr;
        gsize size = 0;
        GError* error = nullptr;
        ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format.c_str(), &error, nullptr))
            << (error ? error->message : "");
        // The buffer is viewed as bytes without copying, so it is freed only after sniff has read
        // it.
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(buffer), size);
        EXPECT_EQ(sniff(bytes, 16384), (ImageSize{37, 19}));
        g_free(buffer);
    }
    g_object_unref(pixbuf);
}

}  // namespace
}  // namespace orvo_content
