/*
 * Turns the token stream of one JSON text into typed reads and error messages shaped as "invalid
 * type", "invalid value", "unknown variant", "missing field" and the like. JsonCursor keeps one
 * token of look-ahead over a JsonLexer: peek() fills m_token once and take() hands the same token
 * out and clears m_peeked. read_internal_tag works on the lexer directly and rewinds it with
 * mark()/reset(), so the cursor's peeked token stays in place. StructReader then consumes that
 * opening token and yields field indices, and every failure leaves through the lexer's fail_at,
 * which throws.
 */
#include "records/json/json_cursor.h"

#include <cstring>
#include <limits>
#include <optional>

namespace chat::json {
namespace {

// Shared by begin_external_variant for an empty object and by end_external_variant when a second
// member follows the variant's fields.
constexpr std::string_view kSingleKey = "invalid value: map, expected map with a single key";

bool is_integer_literal(std::string_view literal) {
    // A Float token whose text has no fraction or exponent is an integer literal too large for 64
    // bits, e.g. "18446744073709551616".
    return literal.find_first_of(".eE") == std::string_view::npos;
}

// Writes lowercase hex without leading zeros, and zero as "0". Eight slots hold the digits of a
// 32-bit value.
void append_hex(std::string& out, unsigned value) {
    constexpr char kDigits[] = "0123456789abcdef";
    char buffer[8];
    int count = 0;
    // The digits come out lowest first, so they are stored and then appended in reverse. 0x1b
    // fills "b", "1" and appends "1b".
    do {
        buffer[count++] = kDigits[value & 0xf];
        value >>= 4;
    } while (value != 0);
    while (count > 0) out += buffer[--count];
}

// A string as an error message quotes it: in double quotes, with quotes, backslashes and
// control characters escaped.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    out += "\\u{";
                    append_hex(out, static_cast<unsigned char>(c));
                    out += '}';
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// How a found value is named in "invalid type: ..." and "invalid value: ...".
std::string describe(const Token& token) {
    switch (token.kind) {
        case TokenKind::Null: return "null";
        case TokenKind::True: return "boolean `true`";
        case TokenKind::False: return "boolean `false`";
        case TokenKind::Signed: return "integer `" + std::to_string(token.signed_value()) + "`";
        case TokenKind::Unsigned: return "integer `" + std::to_string(token.bits) + "`";
        case TokenKind::Float:
            // An overflowed integer literal is still named an integer, with its text as written.
            return (is_integer_literal(token.text) ? "integer `" : "floating point `") + std::string(token.text) + "`";
        case TokenKind::String:
        case TokenKind::Key: return "string " + quoted(token.text);
        case TokenKind::BeginArray:
        case TokenKind::EndArray: return "sequence";
        case TokenKind::BeginObject:
        case TokenKind::EndObject: return "map";
    }
    return "value";
}

// Field names differ mostly in length or first letter; compare those before the rest.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

// Returns the index of the first equal name, or -1 if none matches.
int find_name(NameList names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (same_name(names[i], name)) return static_cast<int>(i);
    }
    return -1;
}

}

// Reads from the lexer only when no token is waiting, so repeated peeks return the same token.
const Token& JsonCursor::peek() {
    if (!m_peeked) {
        m_lexer.next(m_token);
        m_peeked = true;
    }
    return m_token;
}

// After peek() the token is in m_token. Clearing m_peeked makes the next peek read a new one,
// which overwrites m_token.
const Token& JsonCursor::take() {
    peek();
    m_peeked = false;
    return m_token;
}

// Counts brackets so that a container is consumed through its matching close. A scalar leaves
// depth at 0 and stops after one token. Called after a member's key has been taken, it consumes
// just that member's value.
void JsonCursor::skip_value() {
    std::size_t depth = 0;
    do {
        const TokenKind kind = take().kind;
        if (kind == TokenKind::BeginObject || kind == TokenKind::BeginArray) ++depth;
        if (kind == TokenKind::EndObject || kind == TokenKind::EndArray) --depth;
    } while (depth > 0);
}

// The error position is the end of the offending token, handed to the lexer, which adds line and
// column if enabled.
void JsonCursor::fail(const Token& at, std::string message) { m_lexer.fail_at(at.end, std::move(message)); }

void JsonCursor::fail_type(const Token& found, std::string_view expected) {
    fail(found, "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

void JsonCursor::fail_value(const Token& found, std::string_view expected) {
    fail(found, "invalid value: " + describe(found) + ", expected " + std::string(expected));
}

void JsonCursor::fail_unknown_variant(const Token& at, std::string_view found, NameList names) {
    std::string message = "unknown variant `" + std::string(found) + "`, expected ";
    // Two names give "`A` or `B`", one gives "`A`", three or more give "one of `A`, `B`, `C`".
    if (names.size() == 2) {
        message += "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    } else {
        if (names.size() > 2) message += "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) message += ", ";
            message += "`" + std::string(names[i]) + "`";
        }
    }
    fail(at, std::move(message));
}

std::string JsonCursor::take_string() {
    const Token& token = take();
    if (token.kind != TokenKind::String) fail_type(token, "a string");
    return std::string(token.text);
}

void JsonCursor::check_integer(const Token& token, std::string_view expected) {
    switch (token.kind) {
        case TokenKind::Signed:
        case TokenKind::Unsigned: return;
        case TokenKind::Float:
            // An integer too large for 64 bits is a wrong value, not a wrong type. fail_value
            // never returns, so there is no fall-through into fail_type.
            if (is_integer_literal(token.text)) fail_value(token, expected);
            fail_type(token, expected);
        default: fail_type(token, expected);
    }
}

std::int64_t JsonCursor::take_i64() {
    const Token& token = take();
    check_integer(token, "i64");
    // Signed tokens always fit. Only an Unsigned above 9223372036854775807 is out of range.
    if (token.kind == TokenKind::Unsigned && token.bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        fail_value(token, "i64");
    }
    return token.signed_value();
}

std::uint64_t JsonCursor::take_u64() {
    const Token& token = take();
    check_integer(token, "u64");
    // Any Signed token is negative, since the lexer turns "-0" into Unsigned 0.
    if (token.kind == TokenKind::Signed) fail_value(token, "u64");
    return token.bits;
}

std::uint32_t JsonCursor::take_u32() {
    const Token& token = take();
    check_integer(token, "u32");
    // A value is rejected either for being negative or for being above 4294967295.
    if (token.kind == TokenKind::Signed || token.bits > std::numeric_limits<std::uint32_t>::max()) {
        fail_value(token, "u32");
    }
    return static_cast<std::uint32_t>(token.bits);
}

bool JsonCursor::take_bool() {
    const Token& token = take();
    if (token.kind == TokenKind::True) return true;
    if (token.kind == TokenKind::False) return false;
    fail_type(token, "a boolean");
}

bool JsonCursor::take_null() {
    // Only a null is consumed. Any other token stays peeked for the next read.
    if (peek().kind != TokenKind::Null) return false;
    m_peeked = false;
    return true;
}

void JsonCursor::begin_list() {
    const Token& token = take();
    if (token.kind != TokenKind::BeginArray) fail_type(token, "a sequence");
}

bool JsonCursor::next_element() {
    // The closing bracket is consumed only when it ends the list. Otherwise the element's first
    // token stays peeked for its reader.
    if (peek().kind != TokenKind::EndArray) return true;
    m_peeked = false;
    return false;
}

std::size_t JsonCursor::take_unit_variant(NameList names, std::string_view enum_name) {
    const Token& token = take();
    if (token.kind != TokenKind::String) fail_type(token, "enum " + std::string(enum_name));
    int index = find_name(names, token.text);
    if (index < 0) fail_unknown_variant(token, token.text, names);
    return static_cast<std::size_t>(index);
}

std::size_t JsonCursor::begin_external_variant(NameList names, std::string_view enum_name) {
    const Token& open = take();
    if (open.kind == TokenKind::String) {
        int index = find_name(names, open.text);
        if (index < 0) fail_unknown_variant(open, open.text, names);
        // A bare string naming a known variant still fails, because this form needs fields. An
        // unknown name is reported first.
        fail(open, "invalid type: unit variant, expected struct variant " + std::string(enum_name) + "::" + std::string(open.text));
    }
    if (open.kind != TokenKind::BeginObject) fail_type(open, "enum " + std::string(enum_name));
    const Token& name = take();
    // After '{' the lexer yields either a Key or the closing brace, so an empty object means no
    // variant was given.
    if (name.kind == TokenKind::EndObject) fail(name, std::string(kSingleKey));
    int index = find_name(names, name.text);
    if (index < 0) fail_unknown_variant(name, name.text, names);
    return static_cast<std::size_t>(index);
}

void JsonCursor::end_external_variant() {
    const Token& token = take();
    if (token.kind != TokenKind::EndObject) fail(token, std::string(kSingleKey));
}

JsonCursor::InternalTag JsonCursor::read_internal_tag(std::string_view tag, NameList names,
                                                      std::string_view enum_name) {
    // Only peeked here. The '{' stays in m_token and is taken later by StructReader's constructor.
    const Token& open = peek();
    if (open.kind != TokenKind::BeginObject) fail_type(open, "internally tagged enum " + std::string(enum_name));
    auto select = [&](const Token& value) {
        if (value.kind != TokenKind::String) fail_type(value, "variant identifier");
        const int variant = find_name(names, value.text);
        if (variant < 0) fail_unknown_variant(value, value.text, names);
        return static_cast<std::size_t>(variant);
    };
    // Our writers put the tag first: then it is read once, on the way.
    const JsonLexer::Mark start = m_lexer.mark();
    Token token;
    m_lexer.next(token);
    // With the tag first, the lexer has now read past its value. The StructReader that follows
    // continues after it and is told already_read.
    if (token.kind == TokenKind::Key && same_name(token.text, tag)) {
        m_lexer.next(token);
        return {tag, select(token), true};
    }
    // Otherwise read the members ahead with the lexer alone, then come back to the start.
    m_lexer.reset(start);
    std::optional<Token> tag_value;
    std::string tag_text;
    for (;;) {
        m_lexer.next(token);
        if (token.kind == TokenKind::EndObject) {
            if (!tag_value) fail(token, "missing field `" + std::string(tag) + "`");
            break;
        }
        // Each pass reads one key, then its value. Nested values are walked to their matching
        // close so the next pass starts at a key.
        const bool is_tag = same_name(token.text, tag);
        if (is_tag && tag_value) fail(token, "duplicate field `" + std::string(tag) + "`");
        m_lexer.next(token);
        if (is_tag) {
            // An escaped string's text points into the lexer's decode buffer, which later escaped
            // strings overwrite, so the text is copied into tag_text.
            tag_text = token.text;
            tag_value = token;
            tag_value->text = tag_text;
        }
        // For a scalar value depth stays 0 and the loop ends at once. For {"a":[1]} it rises to 1
        // and ends at ']'.
        std::size_t depth = 0;
        for (;;) {
            if (token.kind == TokenKind::BeginObject || token.kind == TokenKind::BeginArray) ++depth;
            if (token.kind == TokenKind::EndObject || token.kind == TokenKind::EndArray) --depth;
            if (depth == 0) break;
            m_lexer.next(token);
        }
    }
    // Rewinding leaves the cursor as after peek(). The StructReader then meets the tag member
    // among the others and skips it.
    m_lexer.reset(start);
    return {tag, select(*tag_value), false};
}

StructReader::StructReader(JsonCursor& in, const StructShape& shape) : m_in(in), m_shape(shape) {
    const Token& open = m_in.take();
    // A record may also be written as an array holding its fields in declaration order.
    if (open.kind == TokenKind::BeginArray) {
        m_positional = true;
    } else if (open.kind != TokenKind::BeginObject) {
        m_in.fail_type(open, shape.expecting);
    }
}

StructReader::StructReader(JsonCursor& in, const StructShape& shape, const JsonCursor::InternalTag& tag)
    : m_in(in), m_shape(shape), m_tag(tag.name), m_tag_read(tag.already_read) {
    m_in.take();  // the object's opening, checked by read_internal_tag
}

int StructReader::next() { return m_positional ? next_element() : next_member(); }

int StructReader::next_member() {
    for (;;) {
        const Token& token = m_in.take();
        if (token.kind == TokenKind::EndObject) {
            for (std::size_t i = 0; i < m_shape.fields.size(); ++i) {
                // One bit per field in 32-bit masks, so a shape holds at most 32 fields.
                std::uint32_t bit = 1u << i;
                if ((m_seen & bit) == 0 && (m_shape.optional_fields & bit) == 0) {
                    m_in.fail(token, "missing field `" + std::string(m_shape.fields[i]) + "`");
                }
            }
            return -1;
        }
        // The tag member belongs to the enum, not the record. Its value is skipped, and a second
        // tag member is reported as a duplicate.
        if (!m_tag.empty() && same_name(token.text, m_tag)) {
            if (m_tag_read) m_in.fail(token, "duplicate field `" + std::string(m_tag) + "`");
            m_in.skip_value();
            continue;
        }
        // Members usually come in declaration order: try the field after the last one first.
        int field = -1;
        if (m_position < m_shape.fields.size() && same_name(m_shape.fields[m_position], token.text)) {
            field = static_cast<int>(m_position);
        } else {
            field = find_name(m_shape.fields, token.text);
        }
        // Unknown members are ignored, value and all.
        if (field < 0) {
            m_in.skip_value();
            continue;
        }
        std::uint32_t bit = 1u << field;
        if (m_seen & bit) m_in.fail(token, "duplicate field `" + std::string(token.text) + "`");
        m_seen |= bit;
        // For fields {a, b, c}, reading "a" makes "b" the first name tried next.
        m_position = static_cast<std::size_t>(field) + 1;
        return field;
    }
}

int StructReader::next_element() {
    const std::size_t count = m_shape.fields.size();
    if (m_position < count) {
        const Token& token = m_in.peek();
        // An array that ends before all fields fails with the count read so far, e.g. [1] for two
        // fields gives "invalid length 1".
        if (token.kind == TokenKind::EndArray) fail_length(token, m_position);
        return static_cast<int>(m_position++);
    }
    // All fields are read, so any further elements are skipped and counted. [1,2,3] for two fields
    // fails with "invalid length 3".
    std::size_t length = count;
    while (m_in.peek().kind != TokenKind::EndArray) {
        m_in.skip_value();
        ++length;
    }
    const Token& close = m_in.take();
    if (length != count) fail_length(close, length);
    return -1;
}

// Example: "invalid length 1, expected struct Mention with 2 elements".
void StructReader::fail_length(const Token& at, std::size_t length) {
    const std::size_t count = m_shape.fields.size();
    m_in.fail(at, "invalid length " + std::to_string(length) + ", expected " + std::string(m_shape.expecting) + " with " +
                      std::to_string(count) + (count == 1 ? " element" : " elements"));
}

}
