/*
 * Checks the bs58check text form of document ids against known texts, the refusal of texts that
 * are not ids, the UUID v4 shape of newly made ids, and reading an id from an "automerge:" URL, a
 * bare id or a URL with a fragment.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "orvo_ui/persist/document_id.h"

namespace {

using namespace orvo_ui::persist;

// Turns each pair of hex digits into one byte, so "0000ff" gives {0x00, 0x00, 0xff}; an odd last
// digit is dropped because the loop needs two characters left.
std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

// Texts made by the bs58check package that automerge-repo uses.
TEST(DocumentId, Bs58checkMatchesKnownTexts) {
    struct Case {
        const char* text;
        const char* payload_hex;
    };
    const Case cases[] = {
        {"262uvZPFtnACoRf6EjSiTjnTazW7", "4e01eaac24734262ac34a2756cf4f512"},
        {"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", "0077bff20c60e522dfaa3350c39b030a5d004e839a"},
        {"11VmypLhv", "0000ff"},  // leading zero bytes are leading '1's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bs58check_encode(from_hex(c.payload_hex)), c.text);
        auto decoded = bs58check_decode(c.text);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, from_hex(c.payload_hex));
    }
}

TEST(DocumentId, RejectsWhatIsNotAnId) {
    const char* bad[] = {
        "",
        "262uvZPFtnACoRf6EjSiTjnTazW8",        // checksum off by one digit
        "262uvZPFtnACoRf6EjSiTjnTazW0",        // '0' is not in the alphabet
        "262uvZPFtnACoRf6EjSiTjnTazWl",        // nor is 'l'
        "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2",  // valid bs58check, but 21 bytes
        "11VmypLhv",                           // valid, 3 bytes
    };
    // A valid checksum is not enough: the last two texts decode, but their payloads of 21 and 3
    // bytes are still refused as ids.
    for (const char* text : bad) EXPECT_FALSE(is_document_id(text)) << text;
    // Two hundred '2' digits do not form a valid bs58check text, so decoding gives nothing.
    EXPECT_FALSE(bs58check_decode(std::string(200, '2')));
}

TEST(DocumentId, NewIdsAreDistinctUuidV4Payloads) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string id = new_document_id();
        ASSERT_TRUE(is_document_id(id)) << id;
        auto payload = bs58check_decode(id);
        // The high nibble of byte 6 is the UUID version, which must be 4; the top two bits of byte
        // 8 are the variant, which must be binary 10.
        EXPECT_EQ((*payload)[6] >> 4, 4);
        EXPECT_EQ((*payload)[8] & 0xc0, 0x80);
        seen.insert(id);
    }
    // Fifty distinct texts means no id came out twice.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(DocumentId, UrlsAndBareIdsBothParse) {
    const std::string id = "262uvZPFtnACoRf6EjSiTjnTazW7";
    EXPECT_EQ(document_url(id), "automerge:" + id);
    EXPECT_EQ(parse_document_url("automerge:" + id), id);
    EXPECT_EQ(parse_document_url(id), id);
    // Whatever follows '#' is ignored, and the id before it is returned.
    EXPECT_EQ(parse_document_url("automerge:" + id + "#2cQGcnrvN8eGb6d8tY5aVqYgT3BJ"), id);
    EXPECT_FALSE(parse_document_url("automerge:"));
    EXPECT_FALSE(parse_document_url("automerge:" + id + "x"));
    EXPECT_FALSE(parse_document_url("http:" + id));
}
