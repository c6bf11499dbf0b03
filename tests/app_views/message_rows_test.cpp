/*
 * Checks that build_rows turns a flat list of messages into one row per top-level message, each
 * carrying a summary of its thread, and that row_of maps a message id back to a row. A second test
 * checks the icon, caption and detail text attachment_caption gives each kind of attachment. Rows
 * refer to messages by their index in the input vector, so row_of is given the same vector.
 */
#include "app/views/message_rows.h"

#include <gtest/gtest.h>

#include "app/views/attachment_text.h"

namespace chat::views {
namespace {

// With no parent the message is top-level; with one it is a reply to the message of that id.
Message message(std::string id, std::string author, std::int64_t ts, std::optional<std::string> parent = {}) {
    Message m;
    m.id = std::move(id);
    m.author_id = std::move(author);
    m.ts = ts;
    m.parent = std::move(parent);
    return m;
}

TEST(MessageRows, OneRowPerTopLevelMessageWithItsThread) {
    std::vector<Message> messages = {
        message("m_root", "u_a", 100),
        message("m_r1", "u_b", 110, "m_root"),
        message("m_other", "u_a", 120),
        message("m_r2", "u_c", 130, "m_root"),
        message("m_r3", "u_d", 140, "m_root"),
        message("m_r4", "u_b", 150, "m_root"),
        message("m_r5", "u_e", 160, "m_root"),
        message("m_lost", "u_f", 170, "m_missing"),
        message("m_single", "u_a", 180),
        message("m_s1", "u_b", 190, "m_single"),
    };
    // Only m_root (index 0), m_other (2) and m_single (8) are top-level. m_lost replies to an id
    // that is not in the list, so it neither gets a row nor counts in any thread.
    auto rows = build_rows(messages);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].first);
    EXPECT_FALSE(rows[1].first);
    EXPECT_EQ(rows[0].message, 0u);
    EXPECT_EQ(rows[1].message, 2u);
    EXPECT_EQ(rows[2].message, 8u);

    EXPECT_EQ(rows[0].thread.replies, 5u);
    // Five replies but only three authors: the first three distinct authors in posting order, so
    // u_b's second reply adds no one.
    EXPECT_EQ(rows[0].thread.authors, (std::vector<std::string>{"u_b", "u_c", "u_d"}));
    EXPECT_EQ(rows[0].thread.count_label(), "5 replies");
    // The newest reply is m_r5 at 160.
    EXPECT_EQ(rows[0].thread.newest_ts, 160);
    EXPECT_EQ(rows[1].thread.replies, 0u);
    EXPECT_EQ(rows[2].thread.count_label(), "1 reply");

    EXPECT_EQ(row_of(rows, messages, "m_other"), 1u);
    // A reply has no row of its own, so the lookup gives rows.size() as its not-found value.
    EXPECT_EQ(row_of(rows, messages, "m_r1"), rows.size());
}

TEST(AttachmentText, CaptionsByKind) {
    struct Case {
        const char* name;
        Attachment attachment;
        AttachmentCaption caption;
    };
    // A video with a zero width loses its dimensions and is labelled "video". 2048 bytes reads
    // "2.0 KB" while 512 stays in bytes. A file's extension is upper-cased, and a name that only
    // begins with a dot counts as having none. Only images and videos put the icon into the
    // caption.
    const Case cases[] = {
        {"image", {Attachment::Image{"grid.png", "b", 1280, 720}}, {"🖼", "🖼  grid.png", "1280×720"}},
        {"video with dimensions",
         {Attachment::Video{"demo.mp4", "b", 640, 480, 2048}},
         {"🎬", "🎬  demo.mp4", "640×480 · 2.0 KB"}},
        {"video without dimensions", {Attachment::Video{"demo.mp4", "b", 0, 480, 512}}, {"🎬", "🎬  demo.mp4", "video · 512 B"}},
        {"file with extension", {Attachment::File{"notes.md", "b", 512}}, {"📄", "notes.md", "MD · 512 B"}},
        {"file without extension", {Attachment::File{"Makefile", "b", 512}}, {"📄", "Makefile", "512 B"}},
        {"hidden file is no extension", {Attachment::File{".bashrc", "b", 512}}, {"📄", ".bashrc", "512 B"}},
    };
    for (const auto& c : cases) {
        AttachmentCaption got = attachment_caption(c.attachment);
        EXPECT_EQ(got.icon, c.caption.icon) << c.name;
        EXPECT_EQ(got.caption, c.caption.caption) << c.name;
        EXPECT_EQ(got.detail, c.caption.detail) << c.name;
    }
}

}  // namespace
}  // namespace chat::views
