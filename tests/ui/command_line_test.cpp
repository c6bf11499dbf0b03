/*
 * Checks the launch command-line parser and run() together. A table of argument lists pairs each
 * list with an exact error message or with success. Further tests check the fields of a parsed
 * shot request, run()'s exit statuses around a recording shot-renderer callback, the text-scale
 * environment setting, and startup failures. Across these tests, run() returns 0 on success, 1
 * when rendering or startup fails, and 2 for rejected arguments.
 */
#include <gtest/gtest.h>

#include "orvo_ui/launch.h"

using namespace orvo_ui;
using namespace orvo_ui::launch;

namespace {

// A null error means the case must parse; otherwise parsing must fail with exactly that text, and
// name labels the failing case.
struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // null when parsing succeeds
};

}  // namespace

TEST(CommandLine, ParsesOrRejects) {
    // Sizes must be WIDTHxHEIGHT with each side from 1 to 16384, so "0x10" and "99999x10" fail.
    // --shot without --output still parses, and the failure for that case comes later, in run().
    const std::vector<ParseCase> cases = {
        {"no arguments", {}, nullptr},
        {"help", {"--help"}, nullptr},
        {"short help", {"-h"}, nullptr},
        {"version", {"--version"}, nullptr},
        {"list", {"--list-shots"}, nullptr},
        {"shot", {"--shot", "narrow", "--output", "/tmp/a.png"}, nullptr},
        {"shot with equals", {"--shot=floating-call-collapse-250", "--output=/tmp/b.png", "--size=640x480"}, nullptr},
        {"shot without output reaches the renderer", {"--shot", "x"}, nullptr},
        {"unknown option", {"--frobnicate"}, "unknown option \"--frobnicate\""},
        {"positional", {"narrow"}, "unexpected argument \"narrow\""},
        {"missing value", {"--shot"}, "--shot needs a value"},
        {"twice", {"--shot", "a", "--shot", "b"}, "--shot given twice"},
        {"output alone", {"--output", "x.png"}, "--output needs --shot NAME"},
        {"bad size", {"--shot", "a", "--size", "12by4"}, "invalid --size \"12by4\": expected WIDTHxHEIGHT, each 1 to 16384"},
        {"zero size", {"--shot", "a", "--size", "0x10"}, "invalid --size \"0x10\": expected WIDTHxHEIGHT, each 1 to 16384"},
        {"huge size", {"--shot", "a", "--size", "99999x10"}, "invalid --size \"99999x10\": expected WIDTHxHEIGHT, each 1 to 16384"},
        {"list with shot", {"--list-shots", "--shot", "a"}, "--list-shots takes no other options"},
        {"help with version", {"--help", "--version"}, "--help and --version cannot be combined"},
        {"empty output", {"--shot", "a", "--output="}, "--output needs a non-empty path"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_command_line(c.args);
        if (c.error) {
            // ASSERT stops the case before error() is compared when parsing unexpectedly
            // succeeded.
            ASSERT_FALSE(parsed.is_ok()) << c.name;
            EXPECT_EQ(parsed.error(), c.error) << c.name;
        } else {
            // error() is only read when parsing failed, so a passing case never asks a success
            // result for its error.
            EXPECT_TRUE(parsed.is_ok()) << c.name << ": " << (parsed.is_ok() ? "" : parsed.error());
        }
    }
}

TEST(CommandLine, ShotRequestCarriesNameOutputAndSize) {
    auto parsed = parse_command_line({"--shot", "floating-call-collapse-250", "--output", "out/x.png", "--size", "640x480"});
    ASSERT_TRUE(parsed.is_ok());
    // The parse result holds a variant; get_if yields null when it holds something other than
    // RenderShot.
    const auto* shot = std::get_if<RenderShot>(&*parsed);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->request.scene, "floating-call-collapse-250");
    EXPECT_EQ(shot->request.output, std::filesystem::path("out/x.png"));
    ASSERT_TRUE(shot->request.size.has_value());
    EXPECT_EQ(*shot->request.size, (PixelSize{640, 480}));

    // With only --shot given, output and size stay empty optionals.
    auto bare = parse_command_line({"--shot", "x"});
    const auto* bare_shot = std::get_if<RenderShot>(&*bare);
    ASSERT_NE(bare_shot, nullptr);
    EXPECT_FALSE(bare_shot->request.output.has_value());
    EXPECT_FALSE(bare_shot->request.size.has_value());
}

TEST(CommandLine, RunCallsTheShotRendererWithAnyName) {
    LaunchConfig config;
    config.application_id = "so.orvo.test";
    config.shot_names = {"one", "two"};
    std::vector<ShotRequest> seen;
    // The renderer records every request it receives and fails only for the scene "broken".
    config.shot_renderer = [&](const ShotRequest& r) {
        seen.push_back(r);
        if (r.scene == "broken") return Status::failure("scene exploded");
        return Status::ok();
    };
    // A name missing from shot_names is still rendered (status 0), and a renderer failure gives 1.
    // The rejected option gives 2 and never reaches the renderer, which is why exactly two
    // requests are seen.
    EXPECT_EQ(run(config, {"--shot", "not-in-the-list", "--output", "/tmp/x.png"}), 0);
    EXPECT_EQ(run(config, {"--shot", "broken", "--output", "/tmp/x.png"}), 1);
    EXPECT_EQ(run(config, {"--bogus"}), 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].scene, "not-in-the-list");

    testing::internal::CaptureStdout();
    // --list-shots prints shot_names one per line, and --version prints the application id
    // followed by a version.
    EXPECT_EQ(run(config, {"--list-shots"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\ntwo\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(config, {"--version"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "so.orvo.test 0.1.0\n");
}

TEST(CommandLine, ShotFailsCleanlyWithoutRenderer) {
    LaunchConfig config;
    // A default config has no shot renderer, so a valid shot request exits with 1.
    EXPECT_EQ(run(config, {"--shot", "a", "--output", "/tmp/a.png"}), 1);
}

TEST(CommandLine, TextScaleSetting) {
    // Empty, non-numeric, "2x" and "nan" values fall back to 1.0. 100 is clamped down to 4.0 and
    // 0.1 up to 0.5.
    const std::vector<std::pair<const char*, double>> cases = {
        {"", 1.0}, {"1.5", 1.5}, {"abc", 1.0}, {"2x", 1.0}, {"100", 4.0}, {"0.1", 0.5}, {"nan", 1.0}};
    for (const auto& [value, expected] : cases) {
        setenv("ORVO_UI_TEXT_SCALE", value, 1);
        EXPECT_DOUBLE_EQ(text_scale_setting(), expected) << value;
    }
    // Unsetting the variable gives the default 1.0 and keeps the value from leaking into later
    // tests.
    unsetenv("ORVO_UI_TEXT_SCALE");
    EXPECT_DOUBLE_EQ(text_scale_setting(), 1.0);
}

TEST(CommandLine, WindowStartFailuresExitWithStatusOne) {
    struct Case {
        const char* name;
        LaunchConfig config;
    };
    // The cases are no factory, a factory that returns null, and a store opener that returns null.
    // Each must exit 1 and write something to stderr.
    LaunchConfig no_factory;
    LaunchConfig null_app;
    null_app.application_factory = [] { return std::unique_ptr<Application>(); };
    LaunchConfig no_store;
    no_store.application_factory = [] { return std::make_unique<Application>(); };
    no_store.persistence_opener = [](const std::string&) { return std::shared_ptr<persist::Store>(); };
    const std::vector<Case> cases = {{"no factory", no_factory}, {"factory made nothing", null_app},
                                     {"store did not open", no_store}};
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(c.config, {}), 1) << c.name;
        EXPECT_FALSE(testing::internal::GetCapturedStderr().empty()) << c.name;
    }
}
