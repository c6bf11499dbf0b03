/*
 * Parses resource text made of messages, terms, attributes and comments into a Resource of entries
 * and line-numbered errors. parse splits the source into lines and finds entries at column zero.
 * It gathers each entry's indented lines into a value block and attribute blocks. join_pattern
 * flattens each block into one text, which PatternParser turns into text and placeable elements.
 * Any problem records an error and skips to the next line that can start an entry, so one broken
 * entry does not hide later ones.
 */
#include "orvo_ui/fluent_parser.h"

#include <algorithm>
#include <optional>
#include <set>

#include "utf8.h"

namespace orvo_ui::fluent {

namespace {

struct Line {
    std::string_view text;
    size_t number;  // 1-based
};

bool is_blank(std::string_view s) {
    // Only spaces count as blank; a tab makes a line non-blank.
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_id_char(char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
size_t indent_of(std::string_view s) {
    size_t n = 0;
    while (n < s.size() && s[n] == ' ') ++n;
    return n;
}

// Reads an identifier at `pos`; empty when there is none.
std::string_view identifier(std::string_view s, size_t& pos) {
    size_t start = pos;
    // Identifiers start with an ASCII letter and go on with letters, digits, '_' and '-'. pos is
    // left after the identifier, or unchanged when there is none.
    if (pos >= s.size() || !is_alpha(s[pos])) return {};
    while (pos < s.size() && is_id_char(s[pos])) ++pos;
    return s.substr(start, pos - start);
}

class PatternParser {
public:
    explicit PatternParser(std::string_view text) : m_s(text) {}

    // Fills `out`; returns an error text on failure.
    std::optional<std::string> parse(Pattern& out) {
        // Plain text accumulates until a '{', then is flushed as one element, so text and
        // placeables keep their order.
        std::string text;
        while (m_pos < m_s.size()) {
            char c = m_s[m_pos];
            if (c == '{') {
                if (!text.empty()) out.push_back(TextElement{std::move(text)});
                text.clear();
                ++m_pos;
                Element e;
                if (auto error = placeable(e)) return error;
                out.push_back(std::move(e));
            } else if (c == '}') {
                // A lone '}' outside a placeable is an error rather than literal text.
                return "unbalanced \"}\" in text";
            } else {
                text += c;
                ++m_pos;
            }
        }
        if (!text.empty()) out.push_back(TextElement{std::move(text)});
        return std::nullopt;
    }

private:
    void skip_blank() {
        while (m_pos < m_s.size() && (m_s[m_pos] == ' ' || m_s[m_pos] == '\n')) ++m_pos;
    }

    std::optional<std::string> placeable(Element& out) {
        skip_blank();
        if (m_pos >= m_s.size()) return "unterminated placeable";
        char c = m_s[m_pos];
        if (c == '$') {
            ++m_pos;
            auto name = identifier(m_s, m_pos);
            if (name.empty()) return "expected a variable name after \"$\"";
            out = VariableRef{std::string(name)};
        } else if (c == '"') {
            ++m_pos;
            std::string value;
            if (auto error = string_literal(value)) return error;
            out = Literal{std::move(value)};
        } else if (is_digit(c) || (c == '-' && m_pos + 1 < m_s.size() && is_digit(m_s[m_pos + 1]))) {
            size_t start = m_pos++;
            while (m_pos < m_s.size() && is_digit(m_s[m_pos])) ++m_pos;
            if (m_pos < m_s.size() && m_s[m_pos] == '.') {
                ++m_pos;
                if (m_pos >= m_s.size() || !is_digit(m_s[m_pos])) return "malformed number literal";
                while (m_pos < m_s.size() && is_digit(m_s[m_pos])) ++m_pos;
            }
            out = Literal{std::string(m_s.substr(start, m_pos - start))};
        } else if (c == '-') {
            ++m_pos;
            auto id = identifier(m_s, m_pos);
            if (id.empty()) return "expected a term name after \"-\"";
            if (m_pos < m_s.size() && (m_s[m_pos] == '.' || m_s[m_pos] == '('))
                return "term attributes and arguments are not supported";
            out = TermRef{std::string(id)};
        } else if (is_alpha(c)) {
            auto id = identifier(m_s, m_pos);
            std::string attribute;
            // An identifier directly followed by '(' would be a function call.
            if (m_pos < m_s.size() && m_s[m_pos] == '(') return "functions are not supported";
            if (m_pos < m_s.size() && m_s[m_pos] == '.') {
                ++m_pos;
                auto attr = identifier(m_s, m_pos);
                if (attr.empty()) return "expected an attribute name after \".\"";
                attribute = attr;
            }
            out = MessageRef{std::string(id), attribute};
        } else if (c == '{') {
            return "nested placeables are not supported";
        } else {
            return "unexpected character in placeable";
        }
        skip_blank();
        // Checked before the closing brace so that a selector gets its own message.
        if (m_s.substr(m_pos, 2) == "->") return "select expressions are not supported";
        if (m_pos >= m_s.size() || m_s[m_pos] != '}') return "expected \"}\" to close the placeable";
        ++m_pos;
        return std::nullopt;
    }

    std::optional<std::string> string_literal(std::string& value) {
        while (m_pos < m_s.size()) {
            char c = m_s[m_pos++];
            if (c == '"') return std::nullopt;
            if (c == '\n') return "line break inside a string literal";
            if (c != '\\') {
                value += c;
                continue;
            }
            // A backslash at the very end leaves the loop and is reported as an unterminated
            // literal.
            if (m_pos >= m_s.size()) break;
            char e = m_s[m_pos++];
            if (e == '"' || e == '\\') {
                value += e;
            } else if (e == 'u' || e == 'U') {
                // A lowercase u takes exactly four hex digits and an uppercase U six, so "u00e9"
                // gives 0xe9. Values past 0x10ffff or in the surrogate range become U+FFFD instead
                // of failing.
                size_t digits = e == 'u' ? 4 : 6;
                if (m_pos + digits > m_s.size()) return "malformed unicode escape";
                char32_t cp = 0;
                for (size_t k = 0; k < digits; ++k) {
                    char h = m_s[m_pos + k];
                    int v = is_digit(h) ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
                    if (v < 0) return "malformed unicode escape";
                    cp = cp * 16 + static_cast<char32_t>(v);
                }
                m_pos += digits;
                if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) cp = 0xfffd;
                utf8::append(value, cp);
            } else {
                return "unknown escape sequence";
            }
        }
        return "unterminated string literal";
    }

    std::string_view m_s;
    size_t m_pos = 0;
};

// Joins an inline start and indented continuation lines into one text, removing the common
// indentation of the block and trailing blank lines.
std::string join_pattern(std::string_view inline_text, const std::vector<std::string_view>& block) {
    // Trailing blank lines are dropped so they add no newlines, then the smallest indent among
    // non-blank lines is stripped from every line. Inline "Hi" with lines "    a" and "      b"
    // gives "Hi\na\n  b". With an empty inline part, the first block line starts the text with no
    // leading newline.
    std::vector<std::string_view> lines = block;
    while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
    size_t common = std::string::npos;
    for (auto l : lines)
        if (!is_blank(l)) common = std::min(common, indent_of(l));
    std::string text(inline_text);
    bool first = text.empty();
    for (auto l : lines) {
        if (!first) text += '\n';
        first = false;
        if (!is_blank(l)) text.append(l.substr(common));
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string_view trim_left(std::string_view s) { return s.substr(std::min(s.size(), indent_of(s))); }

}  // namespace

Resource parse(std::string_view source) {
    Resource resource;
    if (!utf8::is_valid(source)) {
        resource.errors.push_back({1, "resource is not valid UTF-8"});
        return resource;
    }
    std::vector<Line> lines;
    size_t number = 1;
    // The <= bound and the break on the last line make a trailing newline yield a final empty
    // line, and an empty source one empty line. A '\r' before each '\n' is dropped, so CRLF files
    // parse alike.
    for (size_t start = 0; start <= source.size();) {
        size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        std::string_view text = source.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        lines.push_back({text, number});
        ++number;
        if (end == source.size()) break;
        start = end + 1;
    }

    std::set<std::string> seen;
    auto entry_start = [](std::string_view s) { return !s.empty() && (is_alpha(s[0]) || s[0] == '-' || s[0] == '#'); };
    size_t i = 0;
    // Always moves past the current line first, then to the next line starting with a letter, '-'
    // or '#', so junk never loops in place.
    auto skip_junk = [&] {
        ++i;
        while (i < lines.size() && !entry_start(lines[i].text)) ++i;
    };

    while (i < lines.size()) {
        std::string_view line = lines[i].text;
        size_t line_number = lines[i].number;
        if (is_blank(line)) {
            ++i;
            continue;
        }
        if (line[0] == '#') {
            size_t hashes = 0;
            while (hashes < line.size() && line[hashes] == '#') ++hashes;
            // Comments take one to three '#' followed by a space or the end of the line; "####"
            // and "#x" are errors.
            if (hashes > 3 || (hashes < line.size() && line[hashes] != ' ')) {
                resource.errors.push_back({line_number, "malformed comment"});
                skip_junk();
            } else {
                ++i;
            }
            continue;
        }
        if (!entry_start(line)) {
            resource.errors.push_back({line_number, "expected a message, a term or a comment"});
            skip_junk();
            continue;
        }

        Entry entry;
        entry.line = line_number;
        size_t pos = 0;
        if (line[0] == '-') {
            entry.is_term = true;
            pos = 1;
        }
        std::string_view id = identifier(line, pos);
        while (pos < line.size() && line[pos] == ' ') ++pos;
        // Terms and messages both need an identifier and then '=' on the first line, with spaces
        // allowed on either side of it.
        if (id.empty() || pos >= line.size() || line[pos] != '=') {
            resource.errors.push_back({line_number, "expected an identifier followed by \"=\""});
            skip_junk();
            continue;
        }
        entry.id = id;
        ++pos;
        while (pos < line.size() && line[pos] == ' ') ++pos;
        std::string_view inline_value = line.substr(pos);

        // The entry's indented lines (blank lines inside belong to it only when more follow).
        size_t j = i + 1;
        size_t last = i;
        // Continuation lines are empty or start with a space. last tracks the final non-blank one,
        // so blank lines between entries are not swallowed, and i resumes right after it.
        while (j < lines.size() && (lines[j].text.empty() || lines[j].text[0] == ' ')) {
            if (!is_blank(lines[j].text)) last = j;
            ++j;
        }
        std::vector<Line> body(lines.begin() + static_cast<std::ptrdiff_t>(i + 1),
                               lines.begin() + static_cast<std::ptrdiff_t>(last + 1));
        i = last + 1;

        std::optional<std::string> error;
        std::vector<std::string_view> value_block;
        size_t k = 0;
        for (; k < body.size(); ++k) {
            std::string_view t = trim_left(body[k].text);
            // The value block ends at the first line whose text starts with '.', which begins the
            // attributes.
            if (!t.empty() && t[0] == '.') break;
            if (!t.empty() && (t[0] == '[' || t[0] == '*' || t[0] == '}')) {
                error = "variants and stray \"}\" are not supported";
                break;
            }
            value_block.push_back(body[k].text);
        }
        std::string value_text = join_pattern(inline_value, value_block);
        // An empty value is allowed here; whether the entry needs one is decided after the
        // attributes.
        if (!error && !value_text.empty()) {
            error = PatternParser(value_text).parse(entry.value);
            entry.has_value = true;
        }
        while (!error && k < body.size()) {
            std::string_view t = trim_left(body[k].text);
            // p starts at 1 to step over the leading '.'.
            size_t p = 1;
            std::string_view name = identifier(t, p);
            while (p < t.size() && t[p] == ' ') ++p;
            if (name.empty() || p >= t.size() || t[p] != '=') {
                error = "malformed attribute";
                break;
            }
            ++p;
            while (p < t.size() && t[p] == ' ') ++p;
            std::string_view attr_inline = t.substr(p);
            std::vector<std::string_view> attr_block;
            size_t indent = indent_of(body[k].text);
            ++k;
            // An attribute's value runs over blank lines and lines more indented than the
            // attribute line, up to the next line starting with '.', '[', '*' or '}'.
            while (k < body.size() && (is_blank(body[k].text) || indent_of(body[k].text) > indent)) {
                std::string_view u = trim_left(body[k].text);
                if (!u.empty() && (u[0] == '.' || u[0] == '[' || u[0] == '*' || u[0] == '}')) break;
                attr_block.push_back(body[k].text);
                ++k;
            }
            std::string attr_text = join_pattern(attr_inline, attr_block);
            if (attr_text.empty()) {
                error = "attribute \"" + std::string(name) + "\" has no value";
                break;
            }
            Pattern attr_pattern;
            error = PatternParser(attr_text).parse(attr_pattern);
            entry.attributes[std::string(name)] = std::move(attr_pattern);
        }
        // A term must have a value; a message needs a value or at least one attribute.
        if (!error && !entry.has_value && (entry.is_term || entry.attributes.empty()))
            error = entry.is_term ? "term has no value" : "message has neither a value nor attributes";
        if (error) {
            resource.errors.push_back({line_number, "\"" + entry.id + "\": " + *error});
            // Like any junk, the broken entry runs up to the next entry start.
            while (i < lines.size() && !entry_start(lines[i].text)) ++i;
            continue;
        }
        // Terms are keyed with their '-', so a message and a term may share an identifier. A later
        // duplicate is reported and dropped, and the first is kept.
        std::string key = (entry.is_term ? "-" : "") + entry.id;
        if (!seen.insert(key).second) {
            resource.errors.push_back({line_number, "duplicate entry \"" + key + "\""});
            continue;
        }
        resource.entries.push_back(std::move(entry));
    }
    return resource;
}

}  // namespace orvo_ui::fluent
