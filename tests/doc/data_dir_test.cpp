/*
 * Tests how the data directory is resolved from an explicit chat data variable, XDG_DATA_HOME and
 * the home directory. The first test covers resolve_data_dir as a pure function over
 * DataDirSources, plus workspace_file; the second runs data_dir against the real process
 * environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "doc/data_dir.h"

namespace chat {
namespace {

// The sources are, in order, the chat data variable, the XDG data home and the home directory. A
// set chat variable wins even when empty. The XDG home counts only when absolute and not empty.
// The home fallback appends .local/share and the app folder. With nothing set the result is
// nullopt. workspace_file joins the file name, so an empty directory gives a bare relative name.
TEST(DataDir, ResolvesFromTheEnvironment) {
    struct Case {
        const char* name;
        DataDirSources sources;
        std::optional<std::filesystem::path> expected;
    };
    const Case cases[] = {
        {"ORVO_CHAT_DATA as it stands", {"/d/chat", "/xdg", "/home/a"}, std::filesystem::path("/d/chat")},
        {"ORVO_CHAT_DATA empty", {"", "/xdg", "/home/a"}, std::filesystem::path("")},
        {"XDG data home", {std::nullopt, "/xdg", "/home/a"}, std::filesystem::path("/xdg/orvo-chat")},
        {"relative XDG data home is ignored", {std::nullopt, "rel", "/home/a"},
         std::filesystem::path("/home/a/.local/share/orvo-chat")},
        {"empty XDG data home is ignored", {std::nullopt, "", "/home/a"},
         std::filesystem::path("/home/a/.local/share/orvo-chat")},
        {"home only", {std::nullopt, std::nullopt, "/home/a"}, std::filesystem::path("/home/a/.local/share/orvo-chat")},
        {"nothing", {std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_data_dir(c.sources), c.expected) << c.name;
    EXPECT_EQ(workspace_file("/d/chat"), std::filesystem::path("/d/chat/workspace.automerge"));
    EXPECT_EQ(workspace_file(""), std::filesystem::path("workspace.automerge"));
}

// Both variables are saved before setenv and put back afterwards, so later tests see the original
// environment. The chat variable is unset before the XDG case, because it would take precedence.
TEST(DataDir, ReadsTheProcessEnvironment) {
    const char* saved = std::getenv("ORVO_CHAT_DATA");
    const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("ORVO_CHAT_DATA", "/tmp/orvo-chat-test", 1);
    EXPECT_EQ(data_dir(), std::filesystem::path("/tmp/orvo-chat-test"));
    unsetenv("ORVO_CHAT_DATA");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> restore_xdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
    setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    EXPECT_EQ(data_dir(), std::filesystem::path("/tmp/xdg-data/orvo-chat"));
    if (restore_xdg) setenv("XDG_DATA_HOME", restore_xdg->c_str(), 1); else unsetenv("XDG_DATA_HOME");
    if (restore) setenv("ORVO_CHAT_DATA", restore->c_str(), 1);
}

}
}
