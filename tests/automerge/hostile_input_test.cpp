/*
 * Feeds damaged or crafted files to Document::load and apply_changes and checks that each is
 * refused with an error rather than accepted. A small sample document is saved uncompressed so
 * single bytes can be cut, flipped or replaced. Crafted chunks are built by hand from LEB128
 * values and make_chunk. The file layout used here has magic in bytes 0 to 3, checksum in 4 to 7
 * and the chunk type in byte 8.
 */
#include <automerge/document.h>

#include "chunk.h"
#include "leb128.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace automerge;

namespace {

// Two commits, a text object, a counter and a deletion give the file several kinds of op. The
// uncompressed save keeps string bytes readable in place.
Bytes sample_file() {
    Document doc(ActorId{Bytes(16, 7)});
    ObjId text = *doc.put_object(kRoot, "t", ObjType::Text);
    doc.splice_text(text, 0, 0, "hello world, this is a sample");
    doc.put(kRoot, "n", Scalar::counter(1));
    doc.commit();
    doc.del(kRoot, "n");
    doc.commit();
    return doc.save_nocompress();
}

}  // namespace

TEST(HostileInput, TruncationsAndBitFlipsNeverCrash) {
    Bytes file = sample_file();
    ASSERT_TRUE(Document::load(file));
    // Every proper prefix must fail to load. The result for the empty prefix is not checked.
    for (size_t len = 0; len < file.size(); ++len) {
        Bytes cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(len));
        auto loaded = Document::load(cut);
        if (len > 0) EXPECT_FALSE(loaded) << len;
    }
    for (size_t i = 0; i < file.size(); ++i) {
        // Both the lowest and the highest bit of every byte are flipped, one at a time.
        for (uint8_t bit : {0x01, 0x80}) {
            Bytes flipped = file;
            flipped[i] ^= bit;
            auto loaded = Document::load(flipped);
            // Any damage past the magic is caught by the checksum.
            EXPECT_FALSE(loaded) << "byte " << i;
        }
    }
}

TEST(HostileInput, NamedFaultsGiveErrors) {
    struct Case {
        const char* name;
        Bytes data;
        const char* error;
    };
    Bytes good = sample_file();
    Bytes bad_checksum = good;
    // Byte 4 is the first byte of the checksum.
    bad_checksum[4] ^= 1;
    Bytes unknown_type = {0x85, 0x6f, 0x4a, 0x83, 0, 0, 0, 0, 0x04, 0x00};
    // The length field declares far more bytes than follow it.
    Bytes huge_length = {0x85, 0x6f, 0x4a, 0x83, 0, 0, 0, 0, 0x00, 0xff, 0xff, 0xff, 0xff, 0x0f};
    // A length written with a redundant continuation byte is refused as invalid rather than read
    // as zero.
    Bytes overlong_length = {0x85, 0x6f, 0x4a, 0x83, 0, 0, 0, 0, 0x00, 0x80, 0x00};
    Bytes bad_magic = good;
    bad_magic[0] = 0;
    const Case cases[] = {
        {"bad checksum", bad_checksum, "bad checksum"},
        {"unknown chunk type", unknown_type, "unknown chunk type: 4"},
        {"declared length past the end", huge_length, "chunk length exceeds the data"},
        {"overlong length", overlong_length, "invalid chunk length"},
        {"bad magic", bad_magic, "invalid magic bytes"},
    };
    for (const Case& c : cases) {
        auto loaded = Document::load(c.data);
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error().message, c.error) << c.name;
    }
}

// The run counts claim 2^40 ops in a few bytes. With max_ops at 1000 both load paths must stop
// with "too many ops" instead of expanding the runs. The empty heads afterwards show that the
// failed apply left the document unchanged.
TEST(HostileInput, HugeRunsAreBoundedByTheOpLimit) {
    // A change whose columns declare 2^40 identical ops in a few bytes.
    using namespace automerge::detail;
    const int64_t huge = int64_t{1} << 40;
    ByteVec contents = {0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00};  // no deps, actor 01, seq 1, start 1
    std::vector<std::pair<uint32_t, ByteVec>> columns;
    // A run is its signed count followed by one encoded value.
    auto run = [&](ByteVec value) {
        ByteVec out;
        write_sleb(out, huge);
        out.insert(out.end(), value.begin(), value.end());
        return out;
    };
    ByteVec insert_col;
    write_uleb(insert_col, static_cast<uint64_t>(huge));
    columns.push_back({21, run({0x01, 'a'})});
    columns.push_back({52, insert_col});
    columns.push_back({66, run({0x01})});
    columns.push_back({86, run({0x00})});
    columns.push_back({112, run({0x00})});
    write_uleb(contents, columns.size());
    // All column specs and lengths come first, then all column data in the same order.
    for (auto& [spec, data] : columns) {
        write_uleb(contents, spec);
        write_uleb(contents, data.size());
    }
    for (auto& [spec, data] : columns) contents.insert(contents.end(), data.begin(), data.end());
    Bytes chunk = make_chunk(kChangeChunk, contents);
    auto loaded = Document::load(chunk, LoadOptions{.max_ops = 1000});
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "too many ops");
    Document doc;
    std::vector<Bytes> changes{chunk};
    Status applied = doc.apply_changes(changes, LoadOptions{.max_ops = 1000});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message, "too many ops");
    EXPECT_TRUE(doc.heads().empty());
}

// Typed text is read a stretch of characters at a time: a damaged character inside a stretch is
// caught as it is on its own. The file is damaged and then sealed again with a good checksum.
TEST(HostileInput, DamagedCharactersInsideTypedTextGiveErrors) {
    using namespace automerge::detail;
    const std::string ascii = "plain typed characters, one after another";
    const std::string accents = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
    struct Case {
        const char* name;
        const std::string& typed;
        size_t at;  // byte of the typed text to damage
        uint8_t replacement;
    };
    const Case cases[] = {
        {"a byte no character starts with", ascii, 12, 0xff},
        {"a two-byte lead where one byte is stored", ascii, 20, 0xc3},
        {"a broken second byte", accents, 7, 'A'},
        {"a lone continuation byte", accents, 6, 0xa9},
    };
    for (const Case& c : cases) {
        Document doc(ActorId{Bytes(16, 7)});
        ObjId text = *doc.put_object(kRoot, "t", ObjType::Text);
        // Each character is spliced separately so the text is typed one character at a time. The
        // sample strings only hold one-byte ASCII and two-byte characters, so a width of 1 or 2 is
        // enough.
        for (size_t i = 0; i < c.typed.size();) {
            size_t width = static_cast<uint8_t>(c.typed[i]) < 0x80 ? 1 : 2;
            doc.splice_text(text, doc.length(text), 0, c.typed.substr(i, width));
            i += width;
        }
        doc.commit();
        Bytes file = doc.save_nocompress();
        // The undamaged file must load, so any later failure comes from the damage.
        ASSERT_TRUE(Document::load(file, LoadOptions{.defer_history = true})) << c.name;

        std::span<const uint8_t> rest(file.data() + 9, file.size() - 9);  // after magic, checksum, type
        // Reading the length moves rest past it, so contents holds only the chunk's contents.
        auto length = read_uleb(rest);
        ASSERT_TRUE(length) << c.name;
        ByteVec contents(rest.begin(), rest.end());
        const ByteVec typed(c.typed.begin(), c.typed.end());
        auto found = std::search(contents.begin(), contents.end(), typed.begin(), typed.end());
        ASSERT_NE(found, contents.end()) << c.name;
        found[static_cast<ptrdiff_t>(c.at)] = c.replacement;
        // Resealing with the original type byte gives a valid checksum, so the failure must come
        // from the UTF-8 check.
        Bytes damaged = make_chunk(file[8], contents);
        // Loading with and without deferred history must both reject the damaged text with the
        // same message.
        for (bool defer : {false, true}) {
            auto loaded = Document::load(damaged, LoadOptions{.defer_history = defer});
            ASSERT_FALSE(loaded) << c.name;
            EXPECT_EQ(loaded.error().message, "invalid UTF-8 in a string value") << c.name;
        }
    }
}

