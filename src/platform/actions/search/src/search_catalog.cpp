#include "orvo_ui/search_catalog.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace orvo_ui {
namespace {

constexpr std::string_view kTargetPrefix = "\x01" "action" "\x1f";

[[noreturn]] void fatal_sql(sqlite3* db, const char* step) {
    std::fprintf(stderr, "orvo_ui: search catalog: %s: %s\n", step, db ? sqlite3_errmsg(db) : "no database");
    std::abort();
}

// One prepared statement, finalised on scope exit. Every value is bound, never pasted in.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) fatal_sql(db, "prepare");
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view text) {
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::optional<std::string>& text) {
        if (text) return bind(index, std::string_view(*text));
        sqlite3_bind_null(m_stmt, index);
        return *this;
    }
    Statement& bind(int index, std::int64_t value) {
        sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fatal_sql(m_db, "step");
    }
    void run() { step(); }
    std::int64_t int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::string text(int column) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
    }
    std::optional<std::string> optional_text(int column) const {
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL) return std::nullopt;
        return text(column);
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fatal_sql(db, "schema");
}

// The query's words as FTS5 string literals (a double quote doubled inside), each with a
// suffix: "" for the exact word, "*" for a prefix.
std::string match_expression(const std::vector<std::string>& words, const char* suffix) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out += " AND ";
        out += '"';
        for (char c : word) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
        out += suffix;
    }
    return out;
}

size_t char_count(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xc0) != 0x80) ++n;
    return n;
}

// Splits the normalized query at anything the word tokenizer treats as a separator that is
// plain ASCII; other characters stay inside words.
std::vector<std::string> query_words(std::string_view normalized) {
    std::vector<std::string> words;
    std::string word;
    for (char c : normalized) {
        const auto u = static_cast<unsigned char>(c);
        const bool separator = u < 0x80 && !((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || u == '_');
        if (separator) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace

std::string action_target(const orvo_actions::ActionAddress& address) {
    return std::string(kTargetPrefix) + address.encode();
}

std::optional<orvo_actions::ActionAddress> SearchResult::action_address() const {
    if (!std::string_view(target).starts_with(kTargetPrefix)) return std::nullopt;
    auto decoded = orvo_actions::ActionAddress::decode(std::string_view(target).substr(kTargetPrefix.size()));
    if (!decoded) return std::nullopt;
    return decoded.value();
}

SearchCatalog::SearchCatalog(std::string name, std::size_t page_size)
    : m_name(std::move(name)), m_page_size(page_size == 0 ? 1 : page_size) {
    if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        fatal_sql(m_db, "open");
    exec(m_db,
         "CREATE TABLE entries(row INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, section TEXT NOT NULL,"
         " title TEXT NOT NULL, badge TEXT, subtitle TEXT, target TEXT NOT NULL);"
         "CREATE VIRTUAL TABLE words USING fts5(body, tokenize = 'unicode61 remove_diacritics 2');"
         "CREATE VIRTUAL TABLE grams USING fts5(body, tokenize = 'trigram');");
}

SearchCatalog::~SearchCatalog() {
    if (m_db) sqlite3_close(m_db);
}

SearchCatalog::SearchCatalog(SearchCatalog&& other) noexcept
    : m_name(std::move(other.m_name)), m_page_size(other.m_page_size), m_db(other.m_db),
      m_generation(other.m_generation) {
    other.m_db = nullptr;
}

SearchCatalog& SearchCatalog::operator=(SearchCatalog&& other) noexcept {
    if (this != &other) {
        if (m_db) sqlite3_close(m_db);
        m_name = std::move(other.m_name);
        m_page_size = other.m_page_size;
        m_db = other.m_db;
        m_generation = other.m_generation;
        other.m_db = nullptr;
    }
    return *this;
}

void SearchCatalog::index_tokens(std::int64_t row, std::string_view normalized) {
    Statement(m_db, "INSERT INTO words(rowid, body) VALUES(?1, ?2)").bind(1, row).bind(2, normalized).run();
}

void SearchCatalog::index_grams(std::int64_t row, std::string_view normalized) {
    Statement(m_db, "INSERT INTO grams(rowid, body) VALUES(?1, ?2)").bind(1, row).bind(2, normalized).run();
}

void SearchCatalog::remove_postings(std::int64_t row) {
    Statement(m_db, "DELETE FROM words WHERE rowid = ?1").bind(1, row).run();
    Statement(m_db, "DELETE FROM grams WHERE rowid = ?1").bind(1, row).run();
}

void SearchCatalog::upsert(std::string_view key, const SearchResult& result, std::string_view index_text) {
    const std::string normalized = normalize_search_text(index_text);
    std::optional<std::int64_t> row;
    {
        Statement find(m_db, "SELECT row FROM entries WHERE key = ?1");
        find.bind(1, key);
        if (find.step()) row = find.int64(0);
    }
    if (row) {
        remove_postings(*row);
        Statement(m_db, "UPDATE entries SET section = ?2, title = ?3, badge = ?4, subtitle = ?5, target = ?6 WHERE row = ?1")
            .bind(1, *row).bind(2, result.section).bind(3, result.title).bind(4, result.badge)
            .bind(5, result.subtitle).bind(6, result.target).run();
    } else {
        Statement(m_db, "INSERT INTO entries(key, section, title, badge, subtitle, target) VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, key).bind(2, result.section).bind(3, result.title).bind(4, result.badge)
            .bind(5, result.subtitle).bind(6, result.target).run();
        row = sqlite3_last_insert_rowid(m_db);
    }
    index_tokens(*row, normalized);
    index_grams(*row, normalized);
    ++m_generation;
}

bool SearchCatalog::remove(std::string_view key) {
    Statement find(m_db, "SELECT row FROM entries WHERE key = ?1");
    find.bind(1, key);
    if (!find.step()) return false;
    const std::int64_t row = find.int64(0);
    remove_postings(row);
    Statement(m_db, "DELETE FROM entries WHERE row = ?1").bind(1, row).run();
    ++m_generation;
    return true;
}

std::vector<std::int64_t> SearchCatalog::match_rows(const char* table, const std::string& expression) const {
    const std::string sql = std::string("SELECT rowid FROM ") + table + " WHERE " + table +
                            " MATCH ?1 ORDER BY bm25(" + table + "), rowid";
    Statement query(m_db, sql.c_str());  // table is one of our two fixed names
    query.bind(1, expression);
    std::vector<std::int64_t> rows;
    while (query.step()) rows.push_back(query.int64(0));
    return rows;
}

SearchPage SearchCatalog::query_page(std::string_view query, std::optional<SearchCursor> cursor) const {
    SearchPage page;
    const std::vector<std::string> words = query_words(normalize_search_text(query));
    if (words.empty()) return page;

    std::vector<std::int64_t> ranked;
    std::unordered_set<std::int64_t> seen;
    auto add = [&](const std::vector<std::int64_t>& rows) {
        for (std::int64_t row : rows)
            if (seen.insert(row).second) ranked.push_back(row);
    };
    add(match_rows("words", match_expression(words, "")));
    add(match_rows("words", match_expression(words, "*")));
    bool grams_usable = true;
    for (const std::string& word : words) grams_usable = grams_usable && char_count(word) >= 3;
    if (grams_usable) add(match_rows("grams", match_expression(words, "")));

    const std::uint64_t start = cursor && cursor_is_current(*cursor) ? cursor->offset : 0;
    const std::uint64_t end = std::min<std::uint64_t>(ranked.size(), start + m_page_size);
    for (std::uint64_t i = start; i < end; ++i) {
        Statement one(m_db, "SELECT key, section, title, badge, subtitle, target FROM entries WHERE row = ?1");
        one.bind(1, ranked[i]);
        if (!one.step()) continue;
        page.hits.push_back(SearchHit{one.text(0), SearchResult{one.text(1), one.text(2), one.optional_text(3),
                                                               one.optional_text(4), one.text(5)}});
    }
    if (end < ranked.size()) page.next = SearchCursor{m_generation, end};
    return page;
}

SearchStats SearchCatalog::stats() const {
    Statement count(m_db, "SELECT count(*) FROM entries");
    count.step();
    return SearchStats{static_cast<std::uint64_t>(count.int64(0)), m_generation};
}

bool SearchCatalog::cursor_is_current(const SearchCursor& cursor) const { return cursor.generation == m_generation; }

}  // namespace orvo_ui
