/*
 * Checks the chat string resource and the translate and ensure_registered helpers that load it
 * into the I18nManager of the current thread. kResource is text made of "key = value" lines.
 * translate registers it on first use on a thread: a manager that was never set up is initialised
 * to en-US, and any other locale receives the English texts under its own name. Registration
 * happens once per thread and is tracked by a flag, so each case runs on a new thread to start
 * with a fresh manager and a fresh flag.
 */
#include "app/strings/chat_strings.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "orvo_ui/i18n_manager.h"

namespace chat::strings {
namespace {

// Each case runs on a fresh thread: a fresh manager and a fresh registration flag.
void on_fresh_thread(const std::function<void()>& body) {
    // join waits for the body, so its EXPECT failures are reported within the calling test.
    std::thread worker(body);
    worker.join();
}

TEST(ChatStrings, ResourceLayout) {
    // The exact size pins the resource's bytes: any change to its text must update this number.
    EXPECT_EQ(kResource.size(), 726u);
    EXPECT_EQ(kResource.substr(0, 2), "# ");
    EXPECT_EQ(kResource.back(), '\n');
    // The resource must contain no run of two blank lines.
    EXPECT_EQ(kResource.find("\n\n\n"), std::string_view::npos);
    const char* keys[] = {kAgentTagKey,    kIdentityAvailable, kIdentityInVoice, kSidebarAddCategory,
                          kCallMute,       kCallUnmute,        kCallDeafen,      kCallUndeafen,
                          kCallAudioOnly,  kCallCollapse,      kCallLeave};
    size_t last = 0;
    for (const char* key : keys) {
        // The leading newline and the trailing " = " match a key only at the start of a line and
        // only as a whole key. The check that each position is greater than the last then requires
        // the keys to appear in the listed order.
        size_t at = kResource.find(std::string("\n") + key + " = ");
        ASSERT_NE(at, std::string_view::npos) << key;
        EXPECT_GT(at, last) << key << " out of order";
        last = at;
    }
}

TEST(ChatStrings, UninitialisedManagerIsInitialisedToEnglish) {
    on_fresh_thread([] {
        auto& i18n = orvo_ui::I18nManager::current();
        // A precondition: a fresh thread must start with a manager that has not been initialised.
        ASSERT_FALSE(i18n.is_initialized());
        EXPECT_EQ(translate(kIdentityAvailable), "Available");
        EXPECT_EQ(i18n.current_locale(), "en-US");
        EXPECT_EQ(translate(kSidebarAddCategory), "＋ Category");
        EXPECT_EQ(translate(kCallAudioOnly), "Audio only");
    });
}

TEST(ChatStrings, OtherLocaleGetsTheEnglishTextsUnderItsOwnName) {
    on_fresh_thread([] {
        auto& i18n = orvo_ui::I18nManager::current();
        i18n.init("de-DE");
        // The locale's own entry is added before the first translate call, and it survives
        // registration, while keys it lacks still get English text.
        i18n.add_resource("de-DE", "chat-call-mute = Stumm\n");
        EXPECT_EQ(translate(kCallMute), "Stumm");
        EXPECT_EQ(translate(kCallLeave), "Leave");
        EXPECT_EQ(i18n.current_locale(), "de-DE");
    });
}

TEST(ChatStrings, RegistersOncePerThread) {
    on_fresh_thread([] {
        auto& i18n = orvo_ui::I18nManager::current();
        EXPECT_FALSE(registered_on_this_thread());
        EXPECT_EQ(translate(kIdentityInVoice), "In voice");
        EXPECT_TRUE(registered_on_this_thread());
        // A locale switched afterwards does not get the resource again on this thread.
        i18n.init("fr-FR");
        // After the locale switch the resource is not added again, so the lookup falls back to the
        // bare key.
        EXPECT_EQ(translate(kIdentityInVoice), kIdentityInVoice);
    });
    on_fresh_thread([] { EXPECT_FALSE(registered_on_this_thread()); });
}

TEST(ChatStrings, AlreadyPresentResourceNeedsNoReinitialisation) {
    on_fresh_thread([] {
        auto& i18n = orvo_ui::I18nManager::current();
        i18n.init("en-GB");
        i18n.add_resource("en-GB", kResource);
        // An unchanged revision shows that translate neither added the resource again nor
        // re-initialised the manager when the key already resolved.
        uint64_t revision = i18n.revision();
        EXPECT_EQ(translate(kCallCollapse), "Collapse");
        EXPECT_EQ(i18n.current_locale(), "en-GB");
        EXPECT_EQ(i18n.revision(), revision);
    });
}

TEST(ChatStrings, PseudoLocaleIsRestoredAfterTheCheck) {
    on_fresh_thread([] {
        auto& i18n = orvo_ui::I18nManager::current();
        i18n.set_pseudo_locale(orvo_ui::PseudoLocale::Accented);
        ensure_registered();
        EXPECT_EQ(i18n.current_locale(), "en-US");
        EXPECT_EQ(i18n.pseudo_locale(), orvo_ui::PseudoLocale::Accented);
        // The pseudo locale stays on after registration, and the key resolves to something other
        // than itself.
        EXPECT_NE(i18n.lookup(kIdentityAvailable), kIdentityAvailable);
    });
}

}  // namespace
}  // namespace chat::strings
