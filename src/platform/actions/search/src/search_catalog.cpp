/*
 * Keeps a catalog of search results in a private in-memory SQLite database. The entries table
 * holds each result with its normalized index text, and two external-content FTS5 tables index
 * that text, one by words and one by trigrams. upsert and remove write inside one open
 * transaction, which query_page commits before it reads. query_page ranks matches in three groups:
 * exact words, word prefixes that are not exact, and trigram fragments not already matched as
 * prefixes. Each group is read in row order, so a cursor holding a group and a last row resumes
 * without rescanning, and a generation count bumped on every change marks older cursors stale.
 */
#include "orvo_ui/search_catalog.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <orvo_base/verify.h>

namespace orvo_ui {
namespace {

// The split literals keep the hex escape \x01 from absorbing the leading letters of "action",
// which are hex digits.
constexpr std::string_view kTargetPrefix = "\x01" "action" "\x1f";

// Match groups, in ranking order.
constexpr std::uint32_t kExactGroup = 0;
constexpr std::uint32_t kPrefixGroup = 1;
constexpr std::uint32_t kFragmentGroup = 2;
// Ceiling for the doubling fetch batch in query_page, so a long run of skipped fragment rows is
// read in bounded steps.
constexpr std::size_t kMaxBatch = 4096;

// The stop message of an SQL step that cannot fail on the catalog's own in-memory database.
std::string sql_failure(sqlite3* db, const char* step) {
    // The handle may still be null when opening failed, so the message falls back to fixed text.
    return std::string("orvo_ui: search catalog: ") + step + ": " + (db ? sqlite3_errmsg(db) : "no database");
}

void exec(sqlite3* db, const char* sql) {
    ORVO_VERIFY(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql_failure(db, sql));
}

// A statement prepared once and reused; every value is bound, never pasted in. Texts are
// bound without a copy, so they must outlive the step that uses them.
class Prepared {
public:
    Prepared(sqlite3* db, const char* sql) : m_db(db) {
        ORVO_VERIFY(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) == SQLITE_OK,
                    sql_failure(db, "prepare"));
    }
    ~Prepared() { sqlite3_finalize(m_stmt); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    // Starts a fresh use: the last one's row and bindings are cleared.
    Prepared& use() {
        // The reset ends any unfinished row read. Clearing bindings means a parameter that is not
        // bound again reads NULL, not the previous use's text, which may no longer exist.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        return *this;
    }
    Prepared& bind(int index, std::string_view text) {
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        return *this;
    }
    Prepared& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Prepared& bind(int index, const std::optional<std::string>& text) {
        if (text) return bind(index, std::string_view(*text));
        // An absent optional becomes SQL NULL, which optional_text reads back as nothing.
        sqlite3_bind_null(m_stmt, index);
        return *this;
    }
    Prepared& bind(int index, std::int64_t value) {
        sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return true;
        // Any result other than a row or completion is a failure and stops with the SQLite
        // message.
        ORVO_VERIFY(rc == SQLITE_DONE, sql_failure(m_db, "step"));
        return false;
    }
    void run() {
        // For statements that return no rows; the reset closes the statement right after its
        // single step.
        step();
        sqlite3_reset(m_stmt);
    }
    std::int64_t int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::string_view text(int column) const {
        // The column pointer is valid only until the next step or reset, so callers copy it before
        // reusing the statement.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string_view();
    }
    std::optional<std::string> optional_text(int column) const {
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL) return std::nullopt;
        return std::string(text(column));
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// The query's words as FTS5 string literals (a double quote doubled inside), each with a
// suffix: "" for the exact word, "*" for a prefix.
std::string match_expression(const std::vector<std::string>& words, const char* suffix) {
    // For example, words {"send", "msg"} with suffix "*" give "send"* AND "msg"*, so every word
    // must match.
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

// Counts bytes that are not UTF-8 continuation bytes: "été" is five bytes and three characters.
size_t char_count(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xc0) != 0x80) ++n;
    return n;
}

// Splits the normalized query at anything the word tokenizer treats as a separator that is
// plain ASCII; other characters stay inside words.
std::vector<std::string> query_words(std::string_view normalized) {
    // For example, "mark-read, open" gives {"mark", "read", "open"}; bytes of non-ASCII characters
    // never split a word.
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

// The prepared statements, and the row of every key (a hash lookup is cheaper than an index on
// the keys, which share long prefixes).
struct SearchCatalog::Internals {
    // delete_words and delete_grams issue the FTS5 'delete' command, which for an external-content
    // table needs the exact text that was indexed for the row. match_words_between tests a span of
    // rows against the prefix expression when fragment matches are filtered.
    explicit Internals(sqlite3* db)
        : begin(db, "BEGIN"),
          commit(db, "COMMIT"),
          body(db, "SELECT body FROM entries WHERE row = ?1"),
          insert_entry(db, "INSERT INTO entries(key, section, title, badge, subtitle, target, body)"
                           " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"),
          update_entry(db, "UPDATE entries SET section = ?2, title = ?3, badge = ?4, subtitle = ?5, target = ?6,"
                           " body = ?7 WHERE row = ?1"),
          delete_entry(db, "DELETE FROM entries WHERE row = ?1"),
          insert_words(db, "INSERT INTO words(rowid, body) VALUES(?1, ?2)"),
          insert_grams(db, "INSERT INTO grams(rowid, body) VALUES(?1, ?2)"),
          delete_words(db, "INSERT INTO words(words, rowid, body) VALUES('delete', ?1, ?2)"),
          delete_grams(db, "INSERT INTO grams(grams, rowid, body) VALUES('delete', ?1, ?2)"),
          match_words(db, "SELECT rowid FROM words WHERE words MATCH ?1 AND rowid > ?2 ORDER BY rowid LIMIT ?3"),
          match_grams(db, "SELECT rowid FROM grams WHERE grams MATCH ?1 AND rowid > ?2 ORDER BY rowid LIMIT ?3"),
          match_words_between(db, "SELECT rowid FROM words WHERE words MATCH ?1 AND rowid BETWEEN ?2 AND ?3"),
          result(db, "SELECT key, section, title, badge, subtitle, target FROM entries WHERE row = ?1") {}

    Prepared begin, commit;
    Prepared body, insert_entry, update_entry, delete_entry;
    Prepared insert_words, insert_grams, delete_words, delete_grams;
    Prepared match_words, match_grams, match_words_between, result;
    std::unordered_map<std::string, std::int64_t> rows;
};

// A query's FTS5 expressions for its match groups.
struct SearchCatalog::Match {
    std::string exact;                // every word as a whole word
    std::string prefix;               // every word as a word prefix
    std::string prefix_not_exact;     // prefix matches that are not exact matches
    bool fragments = false;           // whether every word is long enough for grams
};

std::string action_target(const orvo_actions::ActionAddress& address) {
    return std::string(kTargetPrefix) + address.encode();
}

std::optional<orvo_actions::ActionAddress> SearchResult::action_address() const {
    // Targets without the marker, or whose address does not decode, name no action.
    if (!std::string_view(target).starts_with(kTargetPrefix)) return std::nullopt;
    auto decoded = orvo_actions::ActionAddress::decode(std::string_view(target).substr(kTargetPrefix.size()));
    if (!decoded) return std::nullopt;
    return decoded.value();
}

// A page size of 0 becomes 1, so every page with matches holds at least one hit and the cursor
// built from the last shown hit exists.
SearchCatalog::SearchCatalog(std::string name, std::size_t page_size)
    : m_name(std::move(name)), m_page_size(page_size == 0 ? 1 : page_size) {
    ORVO_VERIFY(sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK,
                sql_failure(m_db, "open"));
    // The index texts live once, in "entries"; both indexes read them from there.
    exec(m_db,
         "PRAGMA journal_mode = OFF;"
         "CREATE TABLE entries(row INTEGER PRIMARY KEY, key TEXT NOT NULL, section TEXT NOT NULL,"
         " title TEXT NOT NULL, badge TEXT, subtitle TEXT, target TEXT NOT NULL, body TEXT NOT NULL);"
         "CREATE VIRTUAL TABLE words USING fts5(body, content = 'entries', content_rowid = 'row', columnsize = 0,"
         " tokenize = 'unicode61 remove_diacritics 2');"
         "CREATE VIRTUAL TABLE grams USING fts5(body, content = 'entries', content_rowid = 'row', columnsize = 0,"
         " tokenize = 'trigram case_sensitive 1');"  // texts are folded by normalize_search_text
         // Pending postings are written out in larger runs, which leaves fewer segments to merge
         // when a large catalog is built in one go.
         "INSERT INTO words(words, rank) VALUES('hashsize', 67108864);"
         "INSERT INTO grams(grams, rank) VALUES('hashsize', 67108864);");
    // The statements are prepared only now, because they name tables that the script above
    // creates.
    m_internals = std::make_unique<Internals>(m_db);
}

SearchCatalog::~SearchCatalog() {
    // Statements are finalized before the close, because sqlite3_close refuses to close a
    // connection that still has unfinalized statements.
    m_internals.reset();
    if (m_db) sqlite3_close(m_db);
}

SearchCatalog::SearchCatalog(SearchCatalog&& other) noexcept
    : m_name(std::move(other.m_name)), m_page_size(other.m_page_size), m_db(other.m_db),
      m_internals(std::move(other.m_internals)), m_generation(other.m_generation), m_writing(other.m_writing) {
    // The moved-from catalog keeps no handle, so its destructor closes nothing; its open
    // transaction, if any, now belongs to this catalog.
    other.m_db = nullptr;
    other.m_writing = false;
}

SearchCatalog& SearchCatalog::operator=(SearchCatalog&& other) noexcept {
    if (this != &other) {
        m_internals.reset();
        if (m_db) sqlite3_close(m_db);
        m_name = std::move(other.m_name);
        m_page_size = other.m_page_size;
        m_db = other.m_db;
        m_internals = std::move(other.m_internals);
        m_generation = other.m_generation;
        m_writing = other.m_writing;
        other.m_db = nullptr;
        other.m_writing = false;
    }
    return *this;
}

void SearchCatalog::begin_write() {
    // Writes after the first join the open transaction; only end_write, called from query_page,
    // commits it.
    if (m_writing) return;
    m_internals->begin.use().run();
    m_writing = true;
}

void SearchCatalog::end_write() const {
    if (!m_writing) return;
    m_internals->commit.use().run();
    m_writing = false;
}

void SearchCatalog::index_tokens(std::int64_t row, std::string_view normalized) {
    begin_write();
    m_internals->insert_words.use().bind(1, row).bind(2, normalized).run();
}

void SearchCatalog::index_grams(std::int64_t row, std::string_view normalized) {
    begin_write();
    m_internals->insert_grams.use().bind(1, row).bind(2, normalized).run();
}

void SearchCatalog::remove_postings(std::int64_t row) {
    begin_write();
    Prepared& body = m_internals->body.use().bind(1, row);
    if (!body.step()) return;
    // The text is copied before the reset below invalidates the column text; the delete commands
    // need the text exactly as it was indexed.
    const std::string text(body.text(0));
    body.use();
    m_internals->delete_words.use().bind(1, row).bind(2, text).run();
    m_internals->delete_grams.use().bind(1, row).bind(2, text).run();
}

void SearchCatalog::upsert(std::string_view key, const SearchResult& result, std::string_view index_text) {
    begin_write();
    const std::string normalized = normalize_search_text(index_text);
    Internals& s = *m_internals;
    // Inserted with row 0 as a placeholder; added tells a new key from a replaced one.
    auto [slot, added] = s.rows.try_emplace(std::string(key), 0);
    if (added) {
        s.insert_entry.use().bind(1, key).bind(2, result.section).bind(3, result.title).bind(4, result.badge)
            .bind(5, result.subtitle).bind(6, result.target).bind(7, normalized).run();
        // The row that the entries table assigned becomes the key's row.
        slot->second = sqlite3_last_insert_rowid(m_db);
    } else {
        // Postings are removed first, while entries still holds the old body. remove_postings
        // reads the text to delete from there; after the update it would read the new text and
        // leave the old postings behind. A replaced entry keeps its row, and with it its place in
        // the result order.
        remove_postings(slot->second);
        s.update_entry.use().bind(1, slot->second).bind(2, result.section).bind(3, result.title).bind(4, result.badge)
            .bind(5, result.subtitle).bind(6, result.target).bind(7, normalized).run();
    }
    const std::int64_t row = slot->second;
    index_tokens(row, normalized);
    index_grams(row, normalized);
    // Every change bumps the generation, which makes cursors from earlier pages stale.
    ++m_generation;
}

bool SearchCatalog::remove(std::string_view key) {
    Internals& s = *m_internals;
    auto found = s.rows.find(std::string(key));
    if (found == s.rows.end()) return false;
    begin_write();
    // Postings are removed before the entry, since their removal reads the body from it.
    remove_postings(found->second);
    s.delete_entry.use().bind(1, found->second).run();
    s.rows.erase(found);
    ++m_generation;
    return true;
}

void SearchCatalog::fetch_group(const Match& match, std::uint32_t group, std::int64_t after_row, std::size_t limit,
                                std::vector<std::int64_t>& rows) const {
    rows.clear();
    // The fragment group runs the whole-word expression against the trigram table, where a quoted
    // word matches anywhere inside a text: "ssag" finds "message".
    Prepared& query = group == kFragmentGroup ? m_internals->match_grams : m_internals->match_words;
    const std::string& expression = group == kExactGroup    ? match.exact
                                    : group == kPrefixGroup ? match.prefix_not_exact
                                                            : match.exact;
    query.use().bind(1, expression).bind(2, after_row).bind(3, static_cast<std::int64_t>(limit));
    while (query.step()) rows.push_back(query.int64(0));
    query.use();
}

SearchPage SearchCatalog::query_page(std::string_view query, std::optional<SearchCursor> cursor) const {
    SearchPage page;
    const std::vector<std::string> words = query_words(normalize_search_text(query));
    if (words.empty()) return page;
    // Commits pending writes so the matches see them; an empty query returned above without
    // committing.
    end_write();

    Match match;
    match.exact = match_expression(words, "");
    match.prefix = match_expression(words, "*");
    // For example, words {"mark"} give ("mark"*) NOT ("mark"), so "marked" matches here, while a
    // text containing the word "mark" is left to the exact group.
    match.prefix_not_exact = "(" + match.prefix + ") NOT (" + match.exact + ")";
    // FTS5 trigram matching needs at least three characters per word, so a shorter word disables
    // the fragment group.
    match.fragments = std::all_of(words.begin(), words.end(), [](const std::string& w) { return char_count(w) >= 3; });

    if (cursor && !cursor_is_current(*cursor)) cursor.reset();
    const std::uint64_t offset = cursor ? cursor->offset : 0;
    // One result more than a page tells whether another page follows.
    const std::size_t wanted = m_page_size + 1;
    struct Found {
        std::uint32_t group;
        std::int64_t row;
    };
    std::vector<Found> found;
    std::vector<std::int64_t> rows;
    std::unordered_set<std::int64_t> prefix_rows;
    // The walk starts in the cursor's group, after its last row; groups after it start from the
    // first row.
    for (std::uint32_t group = cursor ? cursor->group : kExactGroup; group <= kFragmentGroup && found.size() < wanted;
         ++group) {
        if (group == kFragmentGroup && !match.fragments) break;
        std::int64_t after = cursor && group == cursor->group ? cursor->after_row : 0;
        // The first batch asks only for what is still wanted; it doubles, up to kMaxBatch, when
        // skipped fragment rows leave the page short.
        std::size_t batch = wanted - found.size();
        while (found.size() < wanted) {
            fetch_group(match, group, after, batch, rows);
            if (rows.empty()) break;
            // Fragment matches that are word or prefix matches were listed in those groups.
            if (group == kFragmentGroup) {
                prefix_rows.clear();
                Prepared& q = m_internals->match_words_between;
                // Only rows between the batch's first and last are checked, which keeps this
                // lookup in proportion to the batch. Exact matches are prefix matches too, so one
                // set covers both earlier groups.
                q.use().bind(1, match.prefix).bind(2, rows.front()).bind(3, rows.back());
                while (q.step()) prefix_rows.insert(q.int64(0));
                q.use();
            }
            for (std::int64_t row : rows) {
                // The resume point also advances past skipped rows, so the next fetch does not
                // return them again.
                after = row;
                if (group == kFragmentGroup && prefix_rows.contains(row)) continue;
                found.push_back({group, row});
                if (found.size() == wanted) break;
            }
            // A short batch means the group has no more matches.
            if (rows.size() < batch) break;
            batch = std::min(batch * 2, kMaxBatch);
        }
    }

    // found holds at most one result more than a page; that extra result only signals that a next
    // page exists, and it is fetched again then.
    const std::size_t shown = std::min(found.size(), m_page_size);
    Prepared& result = m_internals->result;
    for (std::size_t i = 0; i < shown; ++i) {
        if (!result.use().bind(1, found[i].row).step()) continue;
        page.hits.push_back(SearchHit{std::string(result.text(0)),
                                      SearchResult{std::string(result.text(1)), std::string(result.text(2)),
                                                   result.optional_text(3), result.optional_text(4),
                                                   std::string(result.text(5))}});
    }
    result.use();
    // For example, a page size of 20 with 21 found gives 20 hits and a cursor at the 20th hit's
    // group and row, with its offset advanced by 20.
    if (found.size() > m_page_size)
        page.next = SearchCursor{m_generation, offset + shown, found[shown - 1].group, found[shown - 1].row};
    return page;
}

SearchStats SearchCatalog::stats() const { return SearchStats{m_internals->rows.size(), m_generation}; }

bool SearchCatalog::cursor_is_current(const SearchCursor& cursor) const { return cursor.generation == m_generation; }

}  // namespace orvo_ui
