// The launch configuration orvo-chat hands the toolkit, and the store its persistence opener
// gives with and without a data directory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <orvo_ui/persist.h>

#include "app/launch_setup.h"
#include "app_fixture.h"

namespace chat::testing {
namespace {

TEST(Launch, ConfigurationListsTheScenesAndSettings) {
    const orvo_ui::LaunchConfig config = chat_launch_config();
    EXPECT_EQ(config.application_id, "so.orvo.chat");
    const std::vector<std::string> expected = {
        "narrow",  "history",       "compact", "starter",  "people", "thread-narrow", "collaboration",
        "context", "msgmenu",       "attach",  "attach-loading", "attach-error", "edit", "composer",
        "call",    "share",         "floating-call-attached", "floating-call", "floating-call-hover",
        "floating-call-returning", "floating-call-returned"};
    EXPECT_EQ(config.shot_names, expected);
    EXPECT_TRUE(config.font_files.empty());
    EXPECT_TRUE(config.preferred_locales.empty());
    EXPECT_TRUE(config.window_icon_files.empty());
    EXPECT_TRUE(config.environment_defaults.empty());
    // Both callables are checked to be set before they are called.
    ASSERT_TRUE(config.default_window_size);
    EXPECT_EQ(config.default_window_size(), (orvo_ui::PixelSize{1280, 800}));
    ASSERT_TRUE(config.detached_surfaces_supported);
    EXPECT_TRUE(config.detached_surfaces_supported());
    EXPECT_FALSE(config.start_fullscreen);
    EXPECT_FALSE(config.start_maximized);
    EXPECT_TRUE(config.resizable);
    EXPECT_TRUE(config.allow_high_dpi);
    // Each of these callables must be set for the toolkit to start the app.
    EXPECT_TRUE(config.application_factory && config.shot_renderer && config.action_registration &&
                config.persistence_opener);
    EXPECT_FALSE(config.window_title);
}

class EnvironmentGuard {
public:
    // Saves and unsets each variable. The names are stored as raw pointers, so they must outlive
    // the guard; string literals do.
    explicit EnvironmentGuard(std::vector<const char*> names) : m_names(std::move(names)) {
        for (const char* name : m_names) {
            const char* value = std::getenv(name);
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    // Only variables that had a value are set again; those that were unset before stay unset.
    ~EnvironmentGuard() {
        for (size_t i = 0; i < m_names.size(); ++i)
            if (m_saved[i]) setenv(m_names[i], m_saved[i]->c_str(), 1);
    }

private:
    std::vector<const char*> m_names;
    std::vector<std::optional<std::string>> m_saved;
};

TEST(Launch, StoreIsInMemoryWithoutADataDirectoryAndOnDiskWithOne) {
    {
        // Only where the account has no home directory either can no data directory resolve.
        EnvironmentGuard guard({"ORVO_CHAT_DATA", "XDG_DATA_HOME", "HOME"});
        // Even without these variables a data directory can still resolve from the account, so the
        // in-memory case is checked only when it does not.
        if (!chat::data_dir()) {
            auto store = open_chat_store("so.orvo.chat");
            ASSERT_TRUE(store);
            EXPECT_FALSE(store->is_persistent());
        }
    }
    // From here on a temporary data directory is in place, and the store has to be created beneath
    // it.
    TempDataDir dir;
    auto store = open_chat_store("so.orvo.chat");
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->is_persistent());
    EXPECT_EQ(store->directory().parent_path(), dir.path());
}

}  // namespace
}  // namespace chat::testing
