/*
 * Table test of humanize_identifier: words split at case changes, underscores and hyphens, capital
 * runs such as HTTP stay whole, the first letter is capitalised, and empty or spaced input is
 * kept.
 */
#include <gtest/gtest.h>

#include "orvo_actions/humanize.h"

TEST(HumanizeIdentifier, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"SendMessage", "Send message"},
        {"SetCategoryCollapsed", "Set category collapsed"},
        {"mark_read", "Mark read"},
        {"new-channel", "New channel"},
        {"openHTTPLink", "Open HTTP link"},
        {"HTTP", "HTTP"},
        {"a", "A"},
        {"__x__y", "X y"},
        {"", ""},
        {"Already spaced", "Already spaced"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(orvo_actions::humanize_identifier(in), out) << in;
}
