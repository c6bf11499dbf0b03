/*
 * Checks that hex is written in lower case and reads back, and which inputs the reader refuses
 * under each accepted case: odd length, non-hex digits, whitespace, and upper case when only lower
 * case is allowed.
 */
#include <gtest/gtest.h>

#include <orvo_base/hex.h>

using orvo_base::from_hex;
using orvo_base::HexDigits;
using orvo_base::to_hex;

TEST(Hex, WritesLowerCaseAndReadsBack) {
    const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(to_hex(bytes), "000fa5ff");
    EXPECT_EQ(from_hex("000fa5ff"), bytes);
    EXPECT_EQ(to_hex({}), "");
}

TEST(Hex, RefusesWhatIsNotHexOfTheAcceptedCase) {
    struct Case {
        const char* text;
        HexDigits accepted;
        bool read;
    };
    const Case cases[] = {
        {"", HexDigits::lower_case, true},       {"abc", HexDigits::lower_case, false},
        {"AB", HexDigits::lower_case, false},    {"AB", HexDigits::any_case, true},
        {"0g", HexDigits::any_case, false},      {" 00", HexDigits::any_case, false},
        {"00\n", HexDigits::lower_case, false},  {"ff00", HexDigits::lower_case, true},
    };
    // The empty string reads as zero bytes, which counts as success.
    for (const auto& c : cases) EXPECT_EQ(from_hex(c.text, c.accepted).has_value(), c.read) << c.text;
}
