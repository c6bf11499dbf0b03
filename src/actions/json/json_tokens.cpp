/*
 * Turns a JSON text into a flat list of tokens by running the nlohmann SAX parser over a
 * TrackingIterator, which tells the collector how many bytes the parser has read. TokenCollector
 * appends one Token per SAX event, stamped with its end offset. It links each Begin token to its
 * End through a stack of open token indices. On a syntax error it stores the message and byte
 * offset in the stream instead of throwing, and describe_position later turns such an offset into
 * line and column text.
 */
#include "actions/json/json_tokens.h"

#include <iterator>
#include <nlohmann/json.hpp>

namespace chat::json {
namespace {

// A byte iterator that publishes how far the parser has read, so each token can be given
// its position in the text.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Both the begin and the end iterator point at the collector's m_read_to, but only the one the
    // parser advances ever writes to it.
    TrackingIterator(const char* at, const char** read_to) : m_at(at), m_read_to(read_to) {}

    reference operator*() const { return *m_at; }
    // After each step, the shared pointer holds the address of the next unread byte, which is what
    // bytes_read measures against.
    TrackingIterator& operator++() {
        ++m_at;
        *m_read_to = m_at;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    // Equality looks only at the position, which is how the parser notices it has reached the end
    // iterator.
    bool operator==(const TrackingIterator& other) const { return m_at == other.m_at; }
    bool operator!=(const TrackingIterator& other) const { return m_at != other.m_at; }

private:
    const char* m_at;
    const char** m_read_to;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class TokenCollector {
public:
    explicit TokenCollector(TokenStream& stream) : m_stream(stream), m_read_to(stream.input.data()) {}

    const char** read_to() { return &m_read_to; }

    bool null() { return push(TokenKind::Null); }
    bool boolean(bool value) { return push(value ? TokenKind::True : TokenKind::False); }
    // Negative values become Signed with their two's complement bits, e.g. -1 is stored as
    // 0xFFFFFFFFFFFFFFFF; the rest become Unsigned.
    bool number_integer(std::int64_t value) {
        return push_number(value < 0 ? TokenKind::Signed : TokenKind::Unsigned, static_cast<std::uint64_t>(value), {});
    }
    bool number_unsigned(std::uint64_t value) { return push_number(TokenKind::Unsigned, value, {}); }
    // The parsed double is dropped; a Float token carries only its literal text, and its bits stay
    // 0.
    bool number_float(double, const std::string& literal) { return push_number(TokenKind::Float, 0, literal); }
    bool string(std::string& value) { return push_text(TokenKind::String, value); }
    // Returning false from a handler stops the parse, so any binary value ends tokenizing.
    bool binary(nlohmann::json::binary_t&) { return false; }
    bool key(std::string& value) { return push_text(TokenKind::Key, value); }
    bool start_object(std::size_t) { return open(TokenKind::BeginObject); }
    bool end_object() { return close(TokenKind::EndObject); }
    bool start_array(std::size_t) { return open(TokenKind::BeginArray); }
    bool end_array() { return close(TokenKind::EndArray); }

    // The parse stops here and the tokens already collected stay. The position is the byte count
    // read by the iterator, not the library's own line and column.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        m_stream.error = SyntaxError{strip_library_prefix(error.what()), bytes_read()};
        return false;
    }

private:
    std::size_t bytes_read() const { return static_cast<std::size_t>(m_read_to - m_stream.input.data()); }

    Token& append(TokenKind kind, std::size_t end) {
        Token& token = m_stream.tokens.emplace_back();
        token.kind = kind;
        token.end = end;
        return token;
    }
    bool push(TokenKind kind) {
        append(kind, bytes_read());
        return true;
    }
    bool push_text(TokenKind kind, std::string& text) {
        append(kind, bytes_read()).text = std::move(text);
        return true;
    }
    // The parser reads one byte past a number unless the number ends the text; a number's
    // own last byte is always a digit.
    bool push_number(TokenKind kind, std::uint64_t bits, const std::string& literal) {
        std::size_t end = bytes_read();
        // For example, in "[12," the parser has read the comma, so bytes_read is 4 and input[3] is
        // ','; end drops to 3, just past the '2'. For "12" alone, bytes_read is 2, the last byte
        // is a digit, and end stays 2.
        if (end > 0 && !is_digit(m_stream.input[end - 1])) --end;
        Token& token = append(kind, end);
        token.bits = bits;
        token.text = literal;
        return true;
    }
    bool open(TokenKind kind) {
        // The index is taken before the push, so it is the index the Begin token receives.
        m_open.push_back(m_stream.tokens.size());
        return push(kind);
    }
    bool close(TokenKind kind) {
        // The size before the push is the index the End token is about to get. The parser reports
        // an end only after its start, so m_open is not empty here.
        m_stream.tokens[m_open.back()].match = m_stream.tokens.size();
        m_open.pop_back();
        return push(kind);
    }

    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
    // becomes "syntax error ..."; the caller adds its own position.
    static std::string strip_library_prefix(std::string_view what) {
        // rfind(x, 0) == 0 is a starts-with test; everything up to and including "] " is dropped.
        if (what.rfind("[json.exception.", 0) == 0) {
            if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
        }
        if (what.rfind("parse error", 0) == 0) {
            if (auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
        }
        return std::string(what);
    }

    TokenStream& m_stream;
    const char* m_read_to;
    std::vector<std::size_t> m_open;
};

}

TokenStream tokenize(std::string_view input) {
    TokenStream stream;
    stream.input = input;
    // A guess of one token per 16 bytes of input, plus 16.
    stream.tokens.reserve(16 + input.size() / 16);
    TokenCollector collector(stream);
    const char* begin = input.data();
    const char* end = begin + input.size();
    // With strict set to true, anything after the first value is an error; with false, comments
    // are not accepted.
    nlohmann::json::sax_parse(TrackingIterator(begin, collector.read_to()), TrackingIterator(end, collector.read_to()),
                              &collector, nlohmann::json::input_format_t::json, true, false);
    return stream;
}

std::string describe_position(std::string_view input, std::size_t end) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < end && i < input.size(); ++i) {
        if (input[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
}

}
