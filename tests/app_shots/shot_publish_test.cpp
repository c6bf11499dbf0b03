/*
 * Checks render_shot and publish_atomically, which write screenshot PNGs to disk. Each test gets
 * its own temporary directory, cleared both before and after it runs. The cases cover a request
 * with no output path, default and explicit image sizes, output folders that do not exist yet, the
 * one-line success report on stdout, an output name that is not text, and a rename that fails
 * because a directory holds the name. The last test compares decoded pixels to show that a menu
 * scene really reaches the published file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <orvo_ui/offscreen_renderer.h>

#include "app/shots/shot_renderer.h"

namespace chat::shots {
namespace {

namespace fs = std::filesystem;

class ShotPublish : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and separate tests out of each
        // other's folders. Clearing first removes anything left by an earlier run that crashed.
        m_dir = fs::temp_directory_path() / ("chat-shots-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static std::vector<uint8_t> read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file as raw bytes; a path that cannot be opened gives an empty vector.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path m_dir;
};

TEST_F(ShotPublish, MissingOutputFailsFirst) {
    orvo_ui::ShotRequest request;
    // A scene is set but no output, so the only thing missing is the path named in the expected
    // error.
    request.scene = "history";
    orvo_ui::Status status = render_shot(request);
    ASSERT_FALSE(status.is_ok());
    EXPECT_EQ(status.error(), "missing screenshot output");
}

TEST_F(ShotPublish, WritesPngOfTheRequestedSizeIntoNewFoldersAndSaysSo) {
    struct Case {
        std::optional<orvo_ui::PixelSize> size;
        int width, height;
    };
    // With no size the shot comes out at 1280×800; a given size is used as it is. The width in
    // each file name keeps the two cases from writing to the same file.
    const Case cases[] = {{std::nullopt, 1280, 800}, {orvo_ui::PixelSize{700, 500}, 700, 500}};
    for (const auto& c : cases) {
        orvo_ui::ShotRequest request;
        request.scene = "starter";
        // Neither "a" nor "b" exists yet, so render_shot must create both folders.
        request.output = m_dir / "a" / "b" / ("shot-" + std::to_string(c.width) + ".png");
        request.size = c.size;
        ::testing::internal::CaptureStdout();
        orvo_ui::Status status = render_shot(request);
        std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(status.is_ok()) << status.error();
        EXPECT_EQ(out, "chat: wrote shot to " + request.output->string() + "\n");
        // Decoding proves the file is a real PNG, not just a file at the right path.
        auto image = orvo_ui::OffscreenRenderer::decode_png(read(*request.output));
        ASSERT_TRUE(image.is_ok());
        EXPECT_EQ((*image)->width(), c.width);
        EXPECT_EQ((*image)->height(), c.height);
    }
    // Nothing but the published files is left behind.
    for (const auto& entry : fs::recursive_directory_iterator(m_dir))
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
}

TEST_F(ShotPublish, FileNameThatIsNotTextIsStillWritten) {
    fs::create_directories(m_dir);
    // The name is built from raw bytes rather than text. Only the file's existence is checked, not
    // its pixels.
    fs::path output = m_dir / std::string("shot-\xff\xfe.png");
    orvo_ui::ShotRequest request;
    request.scene = "narrow";
    request.output = output;
    request.size = orvo_ui::PixelSize{320, 240};
    ::testing::internal::CaptureStdout();
    orvo_ui::Status status = render_shot(request);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(status.is_ok()) << status.error();
    EXPECT_TRUE(fs::exists(output));
}

TEST_F(ShotPublish, FailedMoveLeavesNoOutputAndReportsTheSystemError) {
    // The output name is taken by a non-empty directory, so the rename cannot replace it.
    fs::path output = m_dir / "taken.png";
    fs::create_directories(output / "inside");
    // Any bytes will do, because the rename fails before their content could matter.
    std::vector<uint8_t> bytes = {1, 2, 3};
    orvo_ui::Status status = publish_atomically(output, bytes);
    ASSERT_FALSE(status.is_ok());
    EXPECT_FALSE(status.error().empty());
    // The directory that holds the name must survive the failed publish.
    EXPECT_TRUE(fs::is_directory(output));
}

TEST_F(ShotPublish, RendererReportsAFailedMoveAndSaysNothing) {
    fs::path output = m_dir / "taken.png";
    fs::create_directories(output / "inside");
    orvo_ui::ShotRequest request;
    request.scene = "context";
    request.output = output;
    request.size = orvo_ui::PixelSize{320, 240};
    ::testing::internal::CaptureStdout();
    orvo_ui::Status status = render_shot(request);
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(status.is_ok());
    // A file cannot be renamed onto a directory: the failure carries the system's own text.
    EXPECT_EQ(status.error(), std::error_code(EISDIR, std::system_category()).message());
    // A failed publish prints nothing, so no caller is told a file was written when it was not.
    EXPECT_EQ(out, "");
    EXPECT_TRUE(fs::is_directory(output / "inside"));
}

// The published PNG itself shows the open menu: its pixels differ from the reset state's where
// the menu is placed (opened at 240, 230) and nowhere near the window's far corner.
TEST_F(ShotPublish, MenuSceneIsInThePublishedPng) {
    // Returns nullptr when decoding fails, so the ASSERT after both renders stops the test before
    // any pixel is read.
    auto render = [&](const char* scene) {
        orvo_ui::ShotRequest request;
        request.scene = scene;
        request.output = m_dir / (std::string(scene) + ".png");
        ::testing::internal::CaptureStdout();
        orvo_ui::Status status = render_shot(request);
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(status.is_ok()) << scene;
        auto image = orvo_ui::OffscreenRenderer::decode_png(read(*request.output));
        EXPECT_TRUE(image.is_ok()) << scene;
        return image ? std::move(*image) : nullptr;
    };
    auto menu = render("context");
    // An unknown scene name renders the reset state, which serves as the baseline image.
    auto plain = render("no-such-scene");
    ASSERT_TRUE(menu && plain);
    // Samples every second pixel along both axes. The menu box of 150×140 gives 75×70 = 5250
    // samples, of which more than 500 must differ. The far-corner strip gives 85×15 = 1275
    // samples, and none of them may differ.
    auto differing = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y += 2)
            for (int x = x0; x < x1; x += 2) n += menu->pixel(x, y) != plain->pixel(x, y);
        return n;
    };
    EXPECT_GT(differing(250, 240, 400, 380), 500);
    EXPECT_EQ(differing(1100, 20, 1270, 50), 0);
}

}  // namespace
}  // namespace chat::shots
