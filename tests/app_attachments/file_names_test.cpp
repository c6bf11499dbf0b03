/*
 * Table checks for the attachment name helpers: image and video kinds by extension, lossy decoding
 * of file names to UTF-8, the attachment folder taken from the environment, and turning stored
 * references into blob URIs.
 */
#include <gtest/gtest.h>

#include "app/attachments/attach_dir.h"
#include "app/attachments/blob_uri.h"
#include "app/attachments/file_kinds.h"
#include "app/attachments/lossy_utf8.h"
#include "content_test_support.h"

namespace chat {
namespace {

TEST(FileKinds, ByTheTextAfterTheLastDotIgnoringCase) {
    struct Case {
        const char* name;
        bool image;
        bool video;
    };
    // Only the text after the last dot counts, compared without case. ".png" still counts as a
    // picture, while a name with no dot, an empty extension, or a further suffix such as ".part"
    // or ".txt" counts as neither.
    const Case cases[] = {
        {"shot.png", true, false},      {"SHOT.PNG", true, false},     {"photo.JpEg", true, false},
        {"a.jpg", true, false},         {"a.webp", true, false},       {"a.gif", true, false},
        {"a.bmp", true, false},         {".png", true, false},         {"clip.MP4", false, true},
        {"clip.webm", false, true},     {"clip.Mov", false, true},     {"clip.mkv", false, true},
        {"clip.m4v", false, true},      {"clip.avi", false, true},     {"clip.ogv", false, true},
        {"png", false, false},          {"mp4", false, false},         {"shot.png.txt", false, false},
        {"clip.mp4.part", false, false}, {"shot.", false, false},       {"shot.pngx", false, false},
        {"notes.md", false, false},     {"", false, false},            {"archive.tar.gz", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_image_name(c.name), c.image);
        EXPECT_EQ(is_video_name(c.name), c.video);
    }
}

TEST(LossyUtf8, ReplacesEachInvalidSequenceOnce) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Valid text passes unchanged. A sequence cut short gets a single replacement character, even
    // when more text follows it. Overlong, surrogate and out-of-range sequences get one
    // replacement per byte.
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xC3\xA9 \xF0\x9F\x8E\xAC.mp4", "caf\xC3\xA9 \xF0\x9F\x8E\xAC.mp4"},
        {"bad\xFF.txt", "bad\xEF\xBF\xBD.txt"},
        {"cut\xE2\x82", "cut\xEF\xBF\xBD"},                                   // one replacement for the cut sequence
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                             // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},             // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xE2\x82x", "\xEF\xBF\xBDx"},
    };
    for (const Case& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.text);
}

TEST(AttachDir, FromTheEnvironmentElseVarWorkspace) {
    ScopedEnvironment environment;
    environment.set("ORVO_CHAT_ATTACH_DIR", std::nullopt);
    // With the variable cleared, attach_dir falls back to the fixed default; a set value comes
    // back as given.
    EXPECT_EQ(attach_dir(), std::filesystem::path("/var/workspace"));
    environment.set("ORVO_CHAT_ATTACH_DIR", "/tmp/elsewhere");
    EXPECT_EQ(attach_dir(), std::filesystem::path("/tmp/elsewhere"));
}

TEST(BlobUri, DemonstrationReferencesStandAsTheyAre) {
    const std::string blob(64, 'a');
    EXPECT_EQ(blob_uri("orvo-demo://call-grid"), "orvo-demo://call-grid");
    EXPECT_EQ(blob_uri(blob), "orvo-blob://" + blob);
    EXPECT_EQ(blob_uri("demo:transport-notes"), "orvo-blob://demo:transport-notes");
}

}  // namespace
}  // namespace chat
