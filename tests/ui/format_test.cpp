/*
 * Table test of format::bytes. In these cases, values below 1024 print as whole bytes and values
 * under 10 units get one decimal ("1.5 KB", "5.0 GB"). From 10 units up they print whole (84992
 * gives "83 KB"), and UINT64_MAX prints as "16 EB".
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo_ui/format.h"

using namespace orvo_ui;

TEST(Format, ByteFormatting) {
    const std::vector<std::pair<uint64_t, std::string>> cases = {
        {0, "0 B"},        {1023, "1023 B"}, {1024, "1.0 KB"},     {1536, "1.5 KB"},
        {84992, "83 KB"},  {132480, "129 KB"}, {33554432, "32 MB"}, {5ull << 30, "5.0 GB"},
        {UINT64_MAX, "16 EB"}};
    for (const auto& [count, text] : cases) EXPECT_EQ(format::bytes(count), text) << count;
}
