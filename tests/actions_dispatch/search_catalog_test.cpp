/*
 * Tests the search catalog and its chat builder. SearchCatalog stores one entry per key: a
 * SearchResult plus text that is normalised by folding case and accents. Every query word must
 * match an entry as a whole word, a word prefix, or a fragment of at least three characters.
 * query_page returns hits ranked in that order, in pages, with a cursor that goes stale once the
 * catalog changes. build_chat_catalog fills a catalog from the document, ChatCatalogCache reuses
 * it until the document changes, and search_result_resource gives the reduced resource a hit
 * opens.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "actions/chat_search_catalog.h"
#include "chat_fixture.h"

using orvo_ui::SearchCatalog;
using orvo_ui::SearchResult;

namespace {

// The title doubles as the message key in the action target, so a hit's action address is
// "chat.message:<title>" with "open".
SearchResult result(const std::string& title) {
    return SearchResult{"Messages", title, std::nullopt, std::nullopt,
                        orvo_ui::action_target({"chat.message:" + title, "open"})};
}

std::vector<std::string> keys(const orvo_ui::SearchPage& page) {
    std::vector<std::string> out;
    for (const auto& hit : page.hits) out.push_back(hit.key);
    return out;
}

}  // namespace

TEST(NormalizeSearchText, FoldsCaseAndAccents) {
    // Folding goes beyond accents: ß becomes ss, Ł becomes l and Æ becomes ae, while Cyrillic is
    // only lowercased and emoji pass through.
    EXPECT_EQ(orvo_ui::normalize_search_text("Éclair CAFÉ Straße Łódź Ærø"), "eclair cafe strasse lodz aero");
    EXPECT_EQ(orvo_ui::normalize_search_text("cafe\xcc\x81"), "cafe");  // combining acute
    EXPECT_EQ(orvo_ui::normalize_search_text("ПРИВЕТ 👍"), "привет 👍");
    EXPECT_EQ(orvo_ui::normalize_search_text("a\xff"), "a\xef\xbf\xbd");  // a bad byte reads as U+FFFD
}

TEST(SearchCatalog, FindsByWordPrefixAndFragmentIgnoringCaseAndAccents) {
    SearchCatalog catalog("Test");
    catalog.upsert("k1", result("one"), "Ship the Résumé builder today");
    catalog.upsert("k2", result("two"), "shipping notes");
    catalog.upsert("k3", result("three"), "unrelated");
    const struct {
        const char* query;
        std::vector<std::string> keys;
    } rows[] = {
        {"ship", {"k1", "k2"}},        // exact word first, then the prefix match
        {"SHIPP", {"k2"}},             // prefix
        {"resume", {"k1"}},            // accent folded
        {"RÉSUMÉ", {"k1"}},
        {"uild", {"k1"}},              // fragment inside a word
        {"ppin", {"k2"}},
        {"ui", {}},                    // fragments need three characters
        {"ship today", {"k1"}},        // every word must match
        {"", {}},
        {"\"; DROP TABLE entries; --", {}},
    };
    // Keys are compared as sequences, so each row's order is the expected ranking; the
    // punctuation-heavy query is matched as ordinary text and finds nothing.
    for (const auto& row : rows) EXPECT_EQ(keys(catalog.query_page(row.query)), row.keys) << row.query;
    // Three entries, however many words they index.
    EXPECT_EQ(catalog.stats().entries, 3u);
}

TEST(SearchCatalog, UpsertReplacesByKey) {
    SearchCatalog catalog("Test");
    catalog.upsert("k", result("old"), "apple");
    catalog.upsert("k", result("new"), "banana");
    // Replacing k drops the old text from both word and fragment matching.
    EXPECT_TRUE(catalog.query_page("apple").hits.empty());
    EXPECT_TRUE(catalog.query_page("ppl").hits.empty());
    EXPECT_EQ(keys(catalog.query_page("nan")), std::vector<std::string>{"k"});
    const auto page = catalog.query_page("banana");
    ASSERT_EQ(page.hits.size(), 1u);
    EXPECT_EQ(page.hits[0].result.title, "new");
    EXPECT_EQ(catalog.stats().entries, 1u);
}

TEST(SearchCatalog, PagesReturnEveryResultOnceAndCursorsGoStale) {
    // Page size 7, so the 50 matches take ceil(50/7) = 8 pages; "hello world" matches as a whole
    // word and "helloworld" as a prefix.
    SearchCatalog catalog("Test", 7);
    for (int i = 0; i < 50; ++i)
        catalog.upsert("k" + std::to_string(i), result(std::to_string(i)), i % 3 ? "hello world" : "helloworld");
    std::multiset<std::string> seen;
    std::optional<orvo_ui::SearchCursor> cursor;
    int pages = 0;
    // The page cap stops the loop if a cursor never runs out.
    do {
        auto page = catalog.query_page("hello", cursor);
        for (const auto& hit : page.hits) seen.insert(hit.key);
        cursor = page.next;
        ++pages;
    } while (cursor && pages < 100);
    EXPECT_EQ(pages, 8);
    EXPECT_EQ(seen.size(), 50u);
    // The set check proves no key came twice across pages.
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 50u);

    const auto first = catalog.query_page("hello");
    ASSERT_TRUE(first.next);
    EXPECT_TRUE(catalog.cursor_is_current(*first.next));
    // Any upsert changes the catalog, so the older cursor is no longer current.
    catalog.upsert("k_new", result("x"), "hello");
    EXPECT_FALSE(catalog.cursor_is_current(*first.next));
    // A stale cursor is not an error; the query simply starts again from the first page.
    EXPECT_EQ(keys(catalog.query_page("hello", first.next)), keys(catalog.query_page("hello")));  // restarts
}

TEST(SearchCatalog, PagesWalkExactThenPrefixThenFragmentMatchesEachOnce) {
    // Added interleaved, so each group's order (the order of adding) differs from the ranking.
    const struct {
        const char* key;
        const char* text;
    } entries[] = {
        {"f1", "worship"}, {"p1", "shipping"}, {"e1", "ship it"},   {"x1", "nothing"},  {"f2", "friendship"},
        {"e2", "a ship"},  {"p2", "shipped"},  {"f3", "hardships"}, {"e3", "Ship"},     {"p3", "SHIPS ahoy"},
    };
    // Exact words ("ship it", "a ship", "Ship") come first, then prefixes, then fragments inside
    // words, each group in the order added; "nothing" is not matched.
    const std::vector<std::string> ranked = {"e1", "e2", "e3", "p1", "p2", "p3", "f1", "f2", "f3"};
    // Page sizes below, at and above the nine hits. For example, size 4 takes 3 pages, while 9 or
    // 20 take one page with no next cursor.
    for (size_t page_size : {1u, 2u, 4u, 9u, 20u}) {
        SearchCatalog catalog("Test", page_size);
        for (const auto& e : entries) catalog.upsert(e.key, result(e.key), e.text);
        std::vector<std::string> walked;
        std::optional<orvo_ui::SearchCursor> cursor;
        size_t pages = 0;
        do {
            auto page = catalog.query_page("ship", cursor);
            EXPECT_LE(page.hits.size(), page_size);
            for (const auto& hit : page.hits) walked.push_back(hit.key);
            cursor = page.next;
            ++pages;
        } while (cursor && pages < 20);
        EXPECT_EQ(walked, ranked) << "page size " << page_size;
        // Integer ceiling of hits over page size.
        EXPECT_EQ(pages, (ranked.size() + page_size - 1) / page_size) << "page size " << page_size;
    }
}

TEST(SearchCatalog, RemovedEntriesAreNotFoundAndMakeCursorsStale) {
    SearchCatalog catalog("Test", 1);
    catalog.upsert("a", result("a"), "apple pie");
    catalog.upsert("b", result("b"), "apple tart");
    const auto first = catalog.query_page("apple");
    ASSERT_TRUE(first.next);
    // remove reports whether the key was present, so a second removal returns false.
    EXPECT_TRUE(catalog.remove("a"));
    EXPECT_FALSE(catalog.remove("a"));
    EXPECT_FALSE(catalog.cursor_is_current(*first.next));
    EXPECT_EQ(keys(catalog.query_page("apple")), std::vector<std::string>{"b"});
    EXPECT_TRUE(catalog.query_page("pie").hits.empty());
    // "ppl" is a fragment of b's "apple", so b alone is still found.
    EXPECT_TRUE(catalog.query_page("ppl").hits.size() == 1);
    EXPECT_EQ(catalog.stats().entries, 1u);
    // The key can come back.
    catalog.upsert("a", result("a2"), "apple crumble");
    EXPECT_EQ(keys(catalog.query_page("crumb")), std::vector<std::string>{"a"});
    EXPECT_EQ(catalog.stats().entries, 2u);
}

TEST(SearchResult, ActionAddressReadsTheTarget) {
    const SearchResult r = result("m_1");
    ASSERT_TRUE(r.action_address());
    EXPECT_EQ(*r.action_address(), (orvo_actions::ActionAddress{"chat.message:m_1", "open"}));
    // The first 8 bytes are the marker: one control byte, "action" and a separator byte, 1 + 6 + 1
    // = 8.
    EXPECT_EQ(r.target.substr(0, 8), std::string("\x01" "action" "\x1f"));
    // A target without that marker yields no action address.
    EXPECT_FALSE((SearchResult{"s", "t", {}, {}, "plain"}.action_address()));
}

namespace {

struct ChatCatalogTest : ::testing::Test, chat_test::ChatFixture {
    void SetUp() override {
        workspace("ws_a", "Alpha", 0);
        person(chat_test::kMe, "Me Myself");
        person("u_bot", "Helper");
        // u_bot is written a second time with other initials and committed, so the catalog is
        // built from a person record written twice.
        chat::seed_detail::write_person(doc, "u_bot", "Helper", "HB", 0, "online");
        chat::commit_change(doc);
        text_channel("ws_a", "c_general", "general");
        voice_channel("ws_a", "c_lounge", "Lounge");
        category("ws_a", "cat_x", "Projects");
        message("c_general", "m_long", chat_test::kMe, std::string(200, 'z'));
        // The author u_gone has no person record, and the text carries accents and surrounding
        // spaces.
        message("c_general", "m_hi", "u_gone", "  Héllo wörld ");
    }
};

}  // namespace

TEST_F(ChatCatalogTest, TitlesSubtitlesAndBadges) {
    const SearchCatalog catalog = chat::build_chat_catalog(doc);
    EXPECT_EQ(catalog.name(), "Chat");
    const struct {
        const char* query;
        const char* key;
        const char* section;
        std::string title;
        std::optional<std::string> badge;
        std::optional<std::string> subtitle;
    } rows[] = {
        {"alpha", "chat.workspace:ws_a", "Workspaces", "Alpha", "Workspace", std::nullopt},
        {"general", "chat.channel:c_general", "Conversations", "#general", std::nullopt, "Alpha"},
        {"lounge", "chat.channel:c_lounge", "Conversations", "🔊Lounge", std::nullopt, "Alpha"},
        {"projects", "chat.category:cat_x", "Categories", "Projects", std::nullopt, "Alpha · expanded"},
        {"zzz", "chat.message:m_long", "Messages", std::string(96, 'z'), std::nullopt, "Me Myself · #general · Alpha"},
        {"hello", "chat.message:m_hi", "Messages", "Héllo wörld", std::nullopt, "u_gone · #general · Alpha"},
        {"u_bot", "chat.person:u_bot", "People", "Helper", "Person", std::nullopt},
    };
    // Only each query's first hit is checked. Unknown authors show their id in the subtitle, and
    // message titles are trimmed and cut to 96 characters. Channel titles put the kind mark right
    // before the name, and categories report that they are expanded.
    for (const auto& row : rows) {
        const auto page = catalog.query_page(row.query);
        ASSERT_FALSE(page.hits.empty()) << row.query;
        const auto& hit = page.hits[0];
        EXPECT_EQ(hit.key, row.key);
        EXPECT_EQ(hit.result.section, row.section);
        EXPECT_EQ(hit.result.title, row.title);
        EXPECT_EQ(hit.result.badge, row.badge) << row.query;
        EXPECT_EQ(hit.result.subtitle, row.subtitle) << row.query;
        EXPECT_EQ(hit.result.action_address(), (orvo_actions::ActionAddress{row.key, "open"}));
    }
}

TEST_F(ChatCatalogTest, CacheRebuildsOnlyWhenHeadsChange) {
    chat::ChatCatalogCache cache;
    cache.catalog(doc);
    cache.catalog(doc);
    // Two calls on an unchanged document share one build.
    EXPECT_EQ(cache.builds(), 1u);
    // A new committed message changes the heads, which makes the next call rebuild.
    message("c_general", "m_new", chat_test::kMe, "fresh words");
    EXPECT_EQ(cache.catalog(doc).query_page("fresh").hits.size(), 1u);
    EXPECT_EQ(cache.builds(), 2u);
}

TEST_F(ChatCatalogTest, CacheSeesUncommittedOps) {
    chat::ChatCatalogCache cache;
    // The first build happens before the person exists, so a later hit proves the cache noticed
    // the uncommitted ops.
    EXPECT_TRUE(cache.catalog(doc).query_page("quillon").hits.empty());
    chat::seed_detail::write_person(doc, "u_quillon", "Quillon Ames", "QA", 0, "online");
    ASSERT_GT(doc.pending_ops(), 0u);
    EXPECT_EQ(cache.catalog(doc).query_page("quillon").hits.size(), 1u) << "same heads, uncommitted ops";
    chat::commit_change(doc);
    EXPECT_EQ(cache.catalog(doc).query_page("quillon").hits.size(), 1u);
    // Once committed, a further call with no change must reuse the catalog built just before.
    const std::size_t builds = cache.builds();
    cache.catalog(doc);
    EXPECT_EQ(cache.builds(), builds) << "settled again: kept";
}

TEST_F(ChatCatalogTest, ReducedResourceCarriesOnlyOpen) {
    const std::pair<const char*, const char*> rows[] = {
        {"chat.workspace:ws_a", "Open workspace"}, {"chat.channel:c_general", "Open conversation"},
        {"chat.category:cat_x", "Open category"},  {"chat.person:u_bot", "Open person"},
        {"chat.message:m_hi", "Reveal message"},
    };
    for (auto [key, label] : rows) {
        // Each kind offers only its opening action here, whatever the full resource would carry.
        auto r = chat::search_result_resource(doc, chat_test::kMe, key);
        ASSERT_TRUE(r) << key;
        ASSERT_EQ(r->actions().size(), 1u);
        EXPECT_EQ(r->actions()[0].label(), label);
    }
}
