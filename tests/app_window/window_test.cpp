/*
 * Runs the real chat program end to end: xvfb-run provides a 1280x800 screen, and under it the
 * window driver types and sends a message, restarts the program and saves screenshots. The test
 * then decodes the screenshots and counts yellow pixels in the message list. More yellow after
 * sending and after the restart than at the start means the emoji message is visible and was kept.
 * When the chatctl tool is built in, the dumps it wrote are also searched for the message text.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "orvo_ui/offscreen_renderer.h"
#include "../support/command_output.h"

namespace fs = std::filesystem;

namespace {

// The shell builtin exits with 0 only when the program is found; its output is discarded.
bool on_path(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Reads the whole file as bytes; a missing file gives an empty string, which later fails to
// decode.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::shared_ptr<orvo_ui::Image> read_png(const fs::path& p) {
    std::string bytes = read_text(p);
    auto image = orvo_ui::OffscreenRenderer::decode_png(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // A failed decode gives a null pointer, which the ASSERT on the three screenshots turns into a
    // test failure.
    return image ? *image : nullptr;
}

// Pixels of the laughing face's yellow in the message list (right of the sidebar, between the
// header and the composer).
size_t emoji_yellow_in_list(const orvo_ui::Image& image) {
    size_t count = 0;
    // Scans from below the header to above the composer and from the sidebar's right edge across;
    // each pixel is four bytes, read as one word and split into channels by shifting.
    for (int y = 64; y < image.height() - 110; ++y)
        for (int x = 320; x < image.width(); ++x) {
            const uint8_t* p = image.data() + static_cast<size_t>(y) * image.stride() + static_cast<size_t>(x) * 4;
            uint32_t word;
            std::memcpy(&word, p, 4);
            int r = (word >> 16) & 0xff, g = (word >> 8) & 0xff, b = word & 0xff;
            count += r > 220 && g > 150 && g < 230 && b < 110;
        }
    return count;
}

}  // namespace

TEST(AppWindow, TypedMessageWithEmojiIsSentShownAndKeptAcrossARestart) {
    if (!on_path("xvfb-run") || !on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    // The process id keeps parallel runs apart, and any leftover folder from an earlier run is
    // removed first.
    fs::path folder = fs::temp_directory_path() / ("orvo-chat-window-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::path data = folder / "data";
    fs::path out = folder / "out";
    fs::create_directories(data);
    std::string driver = std::string(ORVO_APP_WINDOW_DRIVER) + " " + ORVO_CHAT_PROGRAM + " " + data.string() + " " +
                         out.string();
#ifdef ORVO_CHATCTL
    driver += std::string(" ") + ORVO_CHATCTL;
#endif
    // A private session bus when one can be started, so the window's bus object is reachable.
    std::string bus = on_path("dbus-run-session") ? "dbus-run-session -- " : "";
    // The timeout bounds the whole run; -a picks a free display number, and the screen size
    // matches the places where the driver clicks.
    std::string command = "timeout 180 xvfb-run -a -s \"-screen 0 1280x800x24\" " + bus + driver;
    // The driver exits with 0 only when every step succeeded, so a failure stops the test before
    // the screenshots are read.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    auto before = read_png(out / "before.png");
    auto sent = read_png(out / "sent.png");
    auto restarted = read_png(out / "restarted.png");
    ASSERT_TRUE(before && sent && restarted);
    EXPECT_EQ(sent->width(), 1280);
    EXPECT_EQ(sent->height(), 800);
    // The baseline counts the yellow already in the list before sending; each later screenshot
    // must have more than 40 pixels above it.
    size_t base = emoji_yellow_in_list(*before);
    EXPECT_GT(emoji_yellow_in_list(*sent), base + 40) << "the sent message's emoji is not in the message list";
    EXPECT_GT(emoji_yellow_in_list(*restarted), base + 40) << "the message is gone after the restart";

    // The text the driver types and sends, as UTF-8 bytes.
    const std::string message = "hi \xF0\x9F\x98\x82";
#if defined(ORVO_CHATCTL) && defined(ORVO_CHAT_SERVES_BUS)
    // The live dump exists only when a session bus was started for the run.
    if (!bus.empty()) {
        EXPECT_EQ(read_text(out / "live-dump.status"), "0\n") << read_text(out / "live-dump.json");
        EXPECT_NE(read_text(out / "live-dump.json").find(message), std::string::npos);
    }
#endif
#ifdef ORVO_CHATCTL
    // After the window quit, the store itself holds the message.
    std::string dump =
        orvo_test_support::command_output("ORVO_CHAT_DATA='" + data.string() + "' " + ORVO_CHATCTL + " dump 2>&1");
    EXPECT_NE(dump.find(message), std::string::npos) << dump.substr(0, 2000);
#endif
    // Reached only when no ASSERT above failed, so a failed run leaves its files in place.
    fs::remove_all(folder);
}
