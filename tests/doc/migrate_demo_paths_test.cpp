/*
 * Exercises migrate_demo_paths, which moves an image attachment's legacy "path" into "blob" when
 * it carries the demo prefix, and returns how many it upgraded. add_legacy_attachment builds
 * messages in the old shape; blobs_from_paths counts the demo references readers see, and
 * paths_left counts attachments still holding "path". The tests pin the limits of one run: 32
 * upgrades, 256 messages examined and 256 channel keys examined, and which paths qualify.
 */
#include <gtest/gtest.h>

#include "doc/migrate_demo_paths.h"
#include "doc_test_support.h"

namespace chat::test {
namespace {

void add_legacy_attachment(Document& doc, const std::string& channel, const std::string& path,
                           const char* blob = nullptr) {
    const ObjId list = ensure_list(doc, ensure_map(doc, kRoot, "messages"), channel);
    const ObjId message = *doc.insert_object(list, doc.length(list), ObjType::Map);
    // The id comes from the list length after the insert, so a channel's ids run m1, m2 and so on.
    put_string(doc, message, "id", "m" + std::to_string(doc.length(list)));
    const ObjId attachment = ensure_map(doc, message, "attachment");
    put_string(doc, attachment, "kind", "image");
    put_string(doc, attachment, "path", path);
    if (blob) put_string(doc, attachment, "blob", blob);
}

size_t blobs_from_paths(const Document& doc, const std::string& channel) {
    size_t n = 0;
    for (const Message& message : read_messages(doc, channel))
        if (message.attachment) {
            const auto& image = std::get<Attachment::Image>(message.attachment->value);
            // Counts images whose blob reads as a demo reference, whether stored or taken from
            // "path".
            n += image.blob.starts_with("orvo-demo://") ? 1 : 0;
        }
    return n;
}

size_t paths_left(const Document& doc, const std::string& channel) {
    size_t n = 0;
    auto list = get_list(doc, *get_map(doc, kRoot, "messages"), channel);
    for (const auto& item : doc.list_items(*list))
        n += doc.get(*get_map(doc, item.obj, "attachment"), "path").has_value() ? 1 : 0;
    return n;
}

TEST(MigrateDemoPaths, UpgradesAtMost32PerRun) {
    Document doc;
    for (int i = 0; i < 40; ++i) add_legacy_attachment(doc, "c", "orvo-demo://call-grid");
    doc.commit();
    EXPECT_EQ(blobs_from_paths(doc, "c"), 40u);  // readers fall back to "path"
    // Forty legacy attachments: the first run upgrades 32 and leaves 8.
    EXPECT_EQ(migrate_demo_paths(doc), 32u);
    EXPECT_EQ(paths_left(doc, "c"), 8u);
    doc.commit();
    EXPECT_EQ(migrate_demo_paths(doc), 8u);  // the next run
    EXPECT_EQ(paths_left(doc, "c"), 0u);
    EXPECT_EQ(blobs_from_paths(doc, "c"), 40u);
    doc.commit();
    EXPECT_EQ(migrate_demo_paths(doc), 0u);
    // A run with nothing left to upgrade queues no ops.
    EXPECT_EQ(doc.pending_ops(), 0u);
}

TEST(MigrateDemoPaths, WhichPathsAreUpgraded) {
    struct Case {
        const char* name;
        std::string path;
        const char* blob;
        bool upgraded;
    };
    const std::string prefix = "orvo-demo://";
    const Case cases[] = {
        {"demo path", prefix + "x", nullptr, true},
        {"256 bytes", prefix + std::string(256 - prefix.size(), 'a'), nullptr, true},
        {"257 bytes", prefix + std::string(257 - prefix.size(), 'a'), nullptr, false},
        {"another scheme", "file:///tmp/x.png", nullptr, false},
        {"blob already set", prefix + "x", "abc", false},
        {"empty blob", prefix + "x", "", true},
    };
    for (const Case& c : cases) {
        Document doc;
        add_legacy_attachment(doc, "c", c.path, c.blob);
        doc.commit();
        EXPECT_EQ(migrate_demo_paths(doc), c.upgraded ? 1u : 0u) << c.name;
        const auto image = std::get<Attachment::Image>(read_messages(doc, "c")[0].attachment->value);
        // The reference reads the same before and after.
        EXPECT_EQ(image.blob, c.blob && *c.blob ? std::string(c.blob) : c.path) << c.name;
    }
}

TEST(MigrateDemoPaths, ExaminesAtMost256Messages) {
    Document doc;
    const ObjId list = ensure_list(doc, ensure_map(doc, kRoot, "messages"), "c_a");
    // 250 maps with no attachment in c_a still count toward the 256 messages examined.
    for (int i = 0; i < 250; ++i) ASSERT_TRUE(doc.insert_object(list, doc.length(list), ObjType::Map));
    for (int i = 0; i < 10; ++i) add_legacy_attachment(doc, "c_b", "orvo-demo://x");
    doc.commit();
    // 250 in "c_a" plus the first 6 of "c_b".
    EXPECT_EQ(migrate_demo_paths(doc), 6u);
}

TEST(MigrateDemoPaths, ExaminesAtMost256Channels) {
    Document doc;
    const ObjId messages = ensure_map(doc, kRoot, "messages");
    for (int i = 0; i < 256; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "c_%03d", i);
        ensure_list(doc, messages, key);
    }
    // "c_999" sorts after "c_000" through "c_255", so its key is examined last and falls outside
    // the 256.
    add_legacy_attachment(doc, "c_999", "orvo-demo://x");  // the 257th channel key
    add_legacy_attachment(doc, "c_000", "orvo-demo://x");
    doc.commit();
    // Only c_000's attachment is upgraded.
    EXPECT_EQ(migrate_demo_paths(doc), 1u);
    EXPECT_EQ(paths_left(doc, "c_999"), 1u);
}

}
}
