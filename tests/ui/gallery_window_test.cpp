/*
 * Runs the gallery, its Xvfb driver and the frame-loop probe as child processes, with paths coming
 * from ORVO_* macros. The tests check the files those processes write: key=value reports, PNGs and
 * captured stdout. Tests that need a display skip when xvfb-run or Xvfb is missing. Each test
 * works in a fresh per-process temp folder and removes it at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "orvo_ui/offscreen_renderer.h"
#include "pixel_helpers.h"

namespace fs = std::filesystem;
using orvo_ui::test::rgb_at;

namespace {

bool on_path(const std::string& program) {
    // The shell's command -v exits 0 only when the program is found on PATH.
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each line is split at its first '='; lines without '=' are ignored, and a repeated key keeps its
// last value.
std::map<std::string, std::string> read_report(const fs::path& p) {
    std::map<std::string, std::string> values;
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line))
        if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

fs::path fresh_folder(const char* name) {
    // Adding the pid keeps concurrent runs apart, and the remove-then-create step clears any
    // leftovers from an earlier run.
    fs::path folder = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

}  // namespace

TEST(GalleryWindow, InputReachesTheWidgetsTheScreenMatchesTheOffscreenRenderAndTheCardDetaches) {
    if (!on_path("xvfb-run") || !on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    fs::path folder = fresh_folder("orvo-ui-window");
    // The -a flag picks a free display number, the screen is 1280x800 at 24-bit depth, and timeout
    // 120 stops a hung run, which then fails with a nonzero status.
    std::string command = "timeout 120 xvfb-run -a -s \"-screen 0 1280x800x24\" " + std::string(ORVO_XVFB_DRIVER) + " " +
                          ORVO_GALLERY + " " + folder.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    auto detach = read_report(folder / "detach.txt");
    EXPECT_EQ(detach["detached"], "1") << "dragging the card out of the window made no desktop window";
    EXPECT_EQ(detach["returned"], "1") << "dragging the desktop card back did not return it";

    auto report = read_report(folder / "report.txt");
    EXPECT_EQ(report["clicks"], "1");
    EXPECT_EQ(report["composer"], "hi");

    auto offscreen = orvo_ui::OffscreenRenderer::decode_png(read_bytes(folder / "offscreen.png"));
    auto screen = orvo_ui::OffscreenRenderer::decode_png(read_bytes(folder / "screenshot.png"));
    ASSERT_TRUE(offscreen.is_ok()) << offscreen.error();
    ASSERT_TRUE(screen.is_ok()) << screen.error();
    const auto& a = **offscreen;
    const auto& b = **screen;
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    // Pixels match when each channel differs by at most 8, and at least 99% of pixels must match.
    // The images must have equal sizes first, so both loops stay in range.
    size_t close = 0, total = static_cast<size_t>(a.width()) * a.height();
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            auto p = rgb_at(a, x, y), q = rgb_at(b, x, y);
            // The boolean adds 0 or 1 to the count.
            close += std::abs(p.r - q.r) <= 8 && std::abs(p.g - q.g) <= 8 && std::abs(p.b - q.b) <= 8;
        }
    EXPECT_GE(static_cast<double>(close) / total, 0.99) << close << " of " << total << " pixels match";
    fs::remove_all(folder);
}

TEST(GalleryShots, RendersNamedScenesAndReportsFailures) {
    fs::path folder = fresh_folder("orvo-ui-shots");
    fs::path out = folder / "nested" / "gallery.png";
    std::string gallery = ORVO_GALLERY;
    // The "nested" directory does not exist yet, so this command only succeeds if the shot creates
    // it.
    ASSERT_EQ(std::system((gallery + " --shot gallery-menu --output " + out.string() + " --size 800x600 >/dev/null").c_str()), 0);
    auto png = orvo_ui::OffscreenRenderer::decode_png(read_bytes(out));
    ASSERT_TRUE(png.is_ok());
    EXPECT_EQ((*png)->width(), 800);
    EXPECT_EQ((*png)->height(), 600);
    // Any name reaches the renderer; without an output it fails with exit status 1.
    EXPECT_EQ(std::system((gallery + " --shot some-other-name --output " + (folder / "o.png").string() + " >/dev/null").c_str()), 0);
    // WEXITSTATUS takes the exit code out of system()'s wait status: a shot without --output gives
    // 1, and an unknown option gives 2.
    EXPECT_EQ(WEXITSTATUS(std::system((gallery + " --shot gallery 2>/dev/null").c_str())), 1);
    EXPECT_EQ(WEXITSTATUS(std::system((gallery + " --no-such-option 2>/dev/null").c_str())), 2);
    fs::remove_all(folder);
}

TEST(FrameLoop, CallsTheApplicationInFrameOrderAndQuitsOnRequest) {
    if (!on_path("xvfb-run") || !on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    fs::path folder = fresh_folder("orvo-ui-loop");
    fs::path out = folder / "calls.txt";
    // Only the probe's stdout goes to the file; stderr is discarded so it cannot disturb the line
    // comparison.
    std::string command = "timeout 60 xvfb-run -a -s \"-screen 0 1280x800x24\" " + std::string(ORVO_FRAME_LOOP_PROBE) +
                          " > " + out.string() + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out);
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    // The expected output is the registration line, then update, build, after_layout and paint for
    // each of the three frames the probe draws before quitting.
    std::vector<std::string> expected = {"registered 1"};
    for (int frame = 1; frame <= 3; ++frame) {
        expected.push_back("update 400x300 store=no app=yes");
        expected.push_back("build");
        expected.push_back("after_layout top=400x100");
        expected.push_back("paint " + std::to_string(frame));
    }
    EXPECT_EQ(calls, expected);
    fs::remove_all(folder);
}
