#pragma once

// The toolkit's search provider: a catalog of results, each found by the words of its index
// text (exact words and word prefixes) and by fragments of three or more characters inside
// words, ignoring case and accents. Backed by SQLite FTS5 in memory.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orvo_actions/action_address.h>

struct sqlite3;

namespace orvo_ui {

// Lower case, with the accents of Latin letters removed ("Éclair" → "eclair").
std::string normalize_search_text(std::string_view text);

// The target text that points a result at an action: U+0001 "action" U+001F then the address.
std::string action_target(const orvo_actions::ActionAddress& address);

struct SearchResult {
    std::string section;
    std::string title;
    std::optional<std::string> badge;
    std::optional<std::string> subtitle;
    std::string target;

    // The action the target names, or nothing when it names none.
    std::optional<orvo_actions::ActionAddress> action_address() const;
    bool operator==(const SearchResult&) const = default;
};

struct SearchHit {
    std::string key;
    SearchResult result;
};

// Where the next page starts; valid only for the catalog contents it was made for.
struct SearchCursor {
    std::uint64_t generation = 0;
    std::uint64_t offset = 0;     // results on the pages before
    std::uint32_t group = 0;      // the match group the next page continues in
    std::int64_t after_row = 0;   // and the last entry shown from it
    bool operator==(const SearchCursor&) const = default;
};

struct SearchPage {
    std::vector<SearchHit> hits;
    std::optional<SearchCursor> next;  // nothing on the last page
};

struct SearchStats {
    std::uint64_t entries = 0;
    std::uint64_t generation = 0;  // grows with every change of contents
};

class SearchCatalog {
public:
    explicit SearchCatalog(std::string name, std::size_t page_size = 20);
    ~SearchCatalog();
    SearchCatalog(SearchCatalog&&) noexcept;
    SearchCatalog& operator=(SearchCatalog&&) noexcept;

    const std::string& name() const { return m_name; }

    // Adds the entry, or replaces the one with the same key (its postings removed first).
    void upsert(std::string_view key, const SearchResult& result, std::string_view index_text);
    bool remove(std::string_view key);

    // Entries matching every word of the query: exact word matches first, then word-prefix
    // matches, then fragment matches, each group in the order its entries were first added.
    // A page costs work in proportion to its size, not to the number of matches. An empty
    // query matches nothing. A stale cursor restarts at the first page.
    SearchPage query_page(std::string_view query, std::optional<SearchCursor> cursor = std::nullopt) const;

    SearchStats stats() const;
    bool cursor_is_current(const SearchCursor& cursor) const;

    // The building blocks of upsert, on the entry's row. `normalized` must be the index text
    // the entry holds (the postings are removed again by reading it back).
    void index_tokens(std::int64_t row, std::string_view normalized);
    void index_grams(std::int64_t row, std::string_view normalized);
    void remove_postings(std::int64_t row);

private:
    struct Internals;
    struct Match;

    // Writes are batched in one transaction, ended before the next read.
    void begin_write();
    void end_write() const;
    // Up to `limit` rows of match group `group` after `after_row`, in row order.
    void fetch_group(const Match& match, std::uint32_t group, std::int64_t after_row, std::size_t limit,
                     std::vector<std::int64_t>& rows) const;

    std::string m_name;
    std::size_t m_page_size;
    sqlite3* m_db = nullptr;
    std::unique_ptr<Internals> m_internals;
    std::uint64_t m_generation = 1;
    mutable bool m_writing = false;
};

}  // namespace orvo_ui
