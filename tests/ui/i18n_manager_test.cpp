/*
 * Tests the Fluent parser and I18nManager. Parser tests count entries and errors, one per broken
 * entry, while later entries still parse. Manager tests cover lookups with arguments, terms,
 * attributes and reference cycles, and resource registration across locales and fallbacks. They
 * also cover how the revision counter moves, pseudo-localisation, and a manager per thread through
 * current().
 */
#include <gtest/gtest.h>

#include <thread>

#include "orvo_ui/fluent_parser.h"
#include "orvo_ui/i18n_manager.h"

using namespace orvo_ui;

namespace {

// Shaped like the chat's embedded resource: a heading comment, grouped messages, blank lines.
const char* kStrings =
    "# User-facing strings of the chat.\n"
    "\n"
    "# Marker beside an agent in the mention picker.\n"
    "chat-mention-agent-tag = agent\n"
    "\n"
    "# Status line in the identity bar.\n"
    "chat-identity-available = Available\n"
    "chat-identity-in-voice = In voice\n"
    "\n"
    "# Chip that adds a category.\n"
    "chat-sidebar-add-category = \xEF\xBC\x8B Category\n";

}  // namespace

TEST(FluentParser, ParsesMessagesCommentsAndBlankLines) {
    // Comments and blank lines make no entries, so the four messages are the whole result, and the
    // escaped bytes of the last value come back as the literal in the assertion.
    auto resource = fluent::parse(kStrings);
    EXPECT_TRUE(resource.errors.empty());
    ASSERT_EQ(resource.entries.size(), 4u);
    EXPECT_EQ(resource.entries[3].id, "chat-sidebar-add-category");
    ASSERT_EQ(resource.entries[3].value.size(), 1u);
    EXPECT_EQ(std::get<fluent::TextElement>(resource.entries[3].value[0]).text, "＋ Category");
}

TEST(FluentParser, ErrorsSkipOnlyTheBrokenEntry) {
    struct Case {
        const char* name;
        const char* text;
        size_t entries;
        size_t errors;
    };
    // Unsupported syntax such as select expressions and functions counts as one error. A term
    // counts as an entry, and a duplicate id keeps one entry and reports one error.
    const std::vector<Case> cases = {
        {"crlf line ends", "a = one\r\nb = two\r\n", 2, 0},
        {"multi-line value", "a =\n    first\n    second\nb = x\n", 2, 0},
        {"attributes", "a = v\n    .title = T\n", 1, 0},
        {"attribute only", "a =\n    .title = T\n", 1, 0},
        {"no value", "a =\nb = ok\n", 1, 1},
        {"junk line", "???\nb = ok\n", 1, 1},
        {"comment without space", "#bad\nb = ok\n", 1, 1},
        {"select expression", "a = { $n ->\n  [one] x\n *[other] y\n}\nb = ok\n", 1, 1},
        {"unclosed placeable", "a = { $n\nb = ok\n", 1, 1},
        {"stray brace", "a = x } y\nb = ok\n", 1, 1},
        {"duplicate", "a = 1\na = 2\n", 1, 1},
        {"function", "a = { NUMBER($n) }\n", 0, 1},
        {"invalid utf-8", "a = \xff\n", 0, 1},
        {"term", "-brand = Orvo\na = { -brand } chat\n", 2, 0},
        {"empty text", "", 0, 0},
    };
    for (const auto& c : cases) {
        auto r = fluent::parse(c.text);
        EXPECT_EQ(r.entries.size(), c.entries) << c.name;
        EXPECT_EQ(r.errors.size(), c.errors) << c.name;
    }
    auto multi = fluent::parse("a =\n    first\n      indented\n\n    last\n");
    ASSERT_EQ(multi.entries.size(), 1u);
    // The common four-space indent is removed, extra indent is kept as two spaces, the blank line
    // stays, and lines join with "\n".
    EXPECT_EQ(std::get<fluent::TextElement>(multi.entries[0].value[0]).text, "first\n  indented\n\nlast");
}

TEST(I18nManager, LookupsWithArgumentsReferencesAndMissingKeys) {
    I18nManager m;
    ASSERT_TRUE(m.init("en-US"));
    m.add_resource("en-US",
                   "-brand = Orvo\n"
                   "hello = Hello, { $name }!\n"
                   "title = { -brand } chat\n"
                   "quoted = { \"{\" }literal{ \"}\" }\n"
                   "loop-a = { loop-b }\n"
                   "loop-b = { loop-a }\n"
                   "button = Click\n    .tooltip = Press { $key }\n"
                   "ref-attr = { button.tooltip }\n");
    EXPECT_EQ(m.lookup("hello", {{"name", "Dana"}}), "Hello, Dana!");
    // Without its argument the placeable renders as "{$name}". Quoted string literals give literal
    // braces, and an attribute reference uses the caller's arguments.
    EXPECT_EQ(m.lookup("hello"), "Hello, {$name}!");
    EXPECT_EQ(m.lookup("title"), "Orvo chat");
    EXPECT_EQ(m.lookup("quoted"), "{literal}");
    EXPECT_EQ(m.lookup("ref-attr", {{"key", "Enter"}}), "Press Enter");
    EXPECT_EQ(m.lookup_plain("missing-key"), "missing-key");
    EXPECT_EQ(m.lookup("missing-key", {{"x", "y"}}), "missing-key");
    // A reference cycle ends instead of recursing forever.
    EXPECT_FALSE(m.lookup("loop-a").empty());
}

TEST(I18nManager, RegistrationEdgeCases) {
    // Uninitialised: nothing can be added, lookups give the key.
    I18nManager fresh;
    // Before init, add_resource is refused, leaves the revision unchanged, and lookups return the
    // key itself.
    uint64_t before = fresh.revision();
    auto refused = fresh.add_resource(fresh.current_locale(), kStrings);
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(fresh.revision(), before);
    EXPECT_EQ(fresh.lookup_plain("chat-mention-agent-tag"), "chat-mention-agent-tag");
    ASSERT_TRUE(fresh.init("en-US"));
    auto added = fresh.add_resource("en-US", kStrings);
    EXPECT_TRUE(added.accepted);
    // added counts the four new messages.
    EXPECT_EQ(added.added, 4u);
    EXPECT_EQ(fresh.lookup("chat-identity-available"), "Available");

    // Adding the same text again changes nothing and leaves the revision.
    uint64_t revision = fresh.revision();
    // Re-adding the same ids adds nothing and leaves the revision as it was.
    EXPECT_EQ(fresh.add_resource("en-US", kStrings).added, 0u);
    EXPECT_EQ(fresh.revision(), revision);

    // Another locale: the English text added under it shows where translations are missing,
    // and existing translations win.
    I18nManager german;
    ASSERT_TRUE(german.init("de-DE"));
    german.add_resource("de-DE", "chat-identity-available = Verfügbar\n");
    uint64_t r0 = german.revision();
    // English text under de-DE fills only the missing keys, and the revision moves because entries
    // were added.
    german.add_resource(german.current_locale(), kStrings);
    EXPECT_NE(german.revision(), r0);
    EXPECT_EQ(german.lookup("chat-identity-available"), "Verfügbar");
    EXPECT_EQ(german.lookup("chat-identity-in-voice"), "In voice");

    // The language alone serves as a fallback for a regional locale.
    I18nManager regional;
    ASSERT_TRUE(regional.init("fr-CA"));
    // A resource registered for "fr" answers lookups in fr-CA.
    regional.add_resource("fr", "greeting = Bonjour\n");
    EXPECT_EQ(regional.lookup("greeting"), "Bonjour");

    // Failed init calls leave the locale at en-US; tagged forms with a script and with an
    // underscore are valid.
    EXPECT_FALSE(fresh.init(""));
    EXPECT_FALSE(fresh.init("not a locale"));
    EXPECT_EQ(fresh.current_locale(), "en-US");
    EXPECT_TRUE(I18nManager::is_valid_locale("sr-Latn-RS"));
    EXPECT_TRUE(I18nManager::is_valid_locale("en_US"));
}

TEST(I18nManager, PseudoLocaleChangesTextButNotTheFallbackKey) {
    I18nManager m;
    m.init("en-US");
    m.add_resource("en-US", "mute = Mute { $who }\n");
    uint64_t r = m.revision();
    // Switching the pseudo locale bumps the revision. Accented output is bracketed and leaves the
    // argument unaccented, while a missing key still returns the key unchanged.
    m.set_pseudo_locale(PseudoLocale::Accented);
    EXPECT_NE(m.revision(), r);
    EXPECT_EQ(m.pseudo_locale(), PseudoLocale::Accented);
    EXPECT_EQ(m.lookup("mute", {{"who", "Bob"}}), "[Ḿúťé Bob]");
    EXPECT_EQ(m.lookup_plain("absent"), "absent");
    m.set_pseudo_locale(std::nullopt);
    EXPECT_EQ(m.lookup("mute", {{"who", "Bob"}}), "Mute Bob");
}

TEST(I18nManager, EachThreadHasItsOwnManager) {
    I18nManager::current().init("en-US");
    I18nManager::current().add_resource("en-US", "only-here = main thread\n");
    std::string seen_elsewhere;
    // The other thread gets its own manager, with no resources, and so sees only the key.
    std::thread other([&] { seen_elsewhere = I18nManager::current().lookup_plain("only-here"); });
    other.join();
    EXPECT_EQ(seen_elsewhere, "only-here");
    EXPECT_EQ(I18nManager::current().lookup_plain("only-here"), "main thread");
}
