/*
 * Splits a JSON text into tokens on demand and checks its syntax as it goes. m_expect says what
 * may come next (a value, a first member or element or close, a comma or close, or nothing), and
 * m_open stacks the open brackets so closes and commas are matched. next() fills a caller's Token
 * in place. Strings without escapes and number texts are views into the input, while escaped
 * strings are decoded into m_decoded, which the next escaped string overwrites. Numbers become
 * Unsigned, Signed or Float. mark() and reset() let a caller read ahead and rewind, and every
 * error throws ReadError.
 */
#include "records/json/json_lexer.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <orvo_base/utf8.h>

namespace chat::json {
namespace {

// Tokens are filled member by member where they will be used: building one aside and
// copying it over stalls on the partly written bytes.
void set_token(Token& token, TokenKind kind, std::size_t end) {
    token.kind = kind;
    token.end = end;
    // Clearing bits and text keeps a reused token from carrying values from its previous use.
    token.bits = 0;
    token.text = {};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// How many bytes at the start of `word` (eight bytes read in memory order) may be copied into
// a string as they are: the count stops at a quote, a backslash, a control character or a
// non-ASCII byte. The lowest flagged byte of each test is exact; higher ones may not be,
// so only the first is used.
int plain_prefix_length(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    auto zero_bytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    // A byte below 0x20 borrows when 0x20 is subtracted and so gets its high bit set. ~word drops
    // bytes that had it already.
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
    const std::uint64_t flagged =
        below_space | zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\')) | (word & kHighs);
    // With nothing flagged, countr_zero gives 64 and the whole word of 8 bytes is plain. A quote
    // in the third byte in memory is bit 23 on little-endian, giving 2.
    return std::countr_zero(flagged) / 8;
}

// memcpy reads eight bytes from any alignment.
std::uint64_t load_word(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The offset of the first byte from `at` on that needs a closer look inside a string.
[[gnu::always_inline]] inline std::size_t skip_plain_bytes(std::string_view input, std::size_t at) {
#if defined(__SSE2__)
    // Sixteen bytes at a time. As signed bytes, both the control characters and the bytes
    // above 0x7F are below ' '.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(' ');
    while (at + 16 <= input.size()) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input.data() + at));
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                             _mm_cmplt_epi8(chunk, space));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        // Bit k of the mask is byte k of the chunk, so the lowest set bit is the first special
        // byte.
        if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
        at += 16;
    }
#endif
    // Bytes map to bit positions as memory order only on little-endian machines, which
    // plain_prefix_length's count relies on.
    if constexpr (std::endian::native == std::endian::little) {
        while (at + 8 <= input.size()) {
            const int plain = plain_prefix_length(load_word(input.data() + at));
            at += static_cast<std::size_t>(plain);
            if (plain < 8) return at;
        }
    }
    // Finishes the last bytes one at a time, or the whole string where the wider stages don't
    // apply.
    while (at < input.size()) {
        const unsigned char c = static_cast<unsigned char>(input[at]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++at;
    }
    return at;
}

// Returns -1 for anything that is not a hex digit.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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

void JsonLexer::fail_at(std::size_t end, std::string message) const {
    if (m_with_positions) message += describe_position(m_input, end);
    throw ReadError{std::move(message)};
}

void JsonLexer::fail_eof() const {
    const char* what = "EOF while parsing a value";
    // Inside a container, unless a value was expected next, the message names the container. "[1"
    // gives "EOF while parsing a list", while {"a": gives "EOF while parsing a value".
    if (m_expect != Value && !m_open.empty()) {
        what = m_open.back() == '{' ? "EOF while parsing an object" : "EOF while parsing a list";
    }
    fail_at(m_input.size(), what);
}

[[gnu::always_inline]] inline void JsonLexer::skip_whitespace() {
    while (m_position < m_input.size()) {
        const char c = m_input[m_position];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
        ++m_position;
    }
}

JsonLexer::Mark JsonLexer::mark() const {
    // Saves the depth and the innermost bracket, which is '\0' at top level.
    return {m_position, m_expect, m_open.size(), m_open.empty() ? '\0' : m_open.back()};
}

void JsonLexer::reset(const Mark& mark) {
    m_position = mark.position;
    m_expect = static_cast<Expect>(mark.expect);
    m_open.resize(mark.depth);
    // After reading ahead past a close, resize refills the popped slot with '\0', so the innermost
    // bracket is written back.
    if (mark.depth > 0) m_open.back() = mark.innermost;
}

// The state decides the token. After '{' a key or '}', after '[' a value or ']', after a value a
// comma or the matching close.
void JsonLexer::next(Token& token) {
    skip_whitespace();
    switch (m_expect) {
        case Value: return read_value(token);
        case FirstMemberOrEnd:
            if (!at_end() && m_input[m_position] == '}') return close_container(token);
            return read_key(token);
        case FirstElementOrEnd:
            if (!at_end() && m_input[m_position] == ']') return close_container(token);
            return read_value(token);
        case CommaOrEnd: {
            if (at_end()) fail_eof();
            const char c = m_input[m_position];
            const bool in_object = m_open.back() == '{';
            if (c == (in_object ? '}' : ']')) return close_container(token);
            // A comma, key or value with no separator before it stops here.
            if (c != ',') fail_at(m_position + 1, in_object ? "expected `,` or `}`" : "expected `,` or `]`");
            ++m_position;
            skip_whitespace();
            // A close right after a comma, as in [1,], is rejected.
            if (!at_end() && (m_input[m_position] == '}' || m_input[m_position] == ']')) {
                fail_at(m_position + 1, "trailing comma");
            }
            return in_object ? read_key(token) : read_value(token);
        }
        // After a complete top-level value, any further token request fails.
        case Nothing: break;
    }
    fail_at(m_position, "trailing characters");
}

// Only whitespace may follow the top-level value.
void JsonLexer::finish() {
    skip_whitespace();
    if (!at_end()) fail_at(m_position + 1, "trailing characters");
}

// With no container left open, the top-level value is done.
void JsonLexer::after_value() { m_expect = m_open.empty() ? Nothing : CommaOrEnd; }

void JsonLexer::close_container(Token& token) {
    // The close was already checked against m_open.back() by next(), so the bracket on the stack
    // decides the token kind.
    const TokenKind kind = m_open.back() == '{' ? TokenKind::EndObject : TokenKind::EndArray;
    m_open.pop_back();
    ++m_position;
    after_value();
    set_token(token, kind, m_position);
}

void JsonLexer::read_key(Token& token) {
    if (at_end()) fail_eof();
    if (m_input[m_position] != '"') fail_at(m_position + 1, "key must be a string");
    read_string(token, TokenKind::Key);
    skip_whitespace();
    if (at_end()) fail_eof();
    // Keys are followed by a colon, which is consumed here so the next call reads the member's
    // value.
    if (m_input[m_position] != ':') fail_at(m_position + 1, "expected `:`");
    ++m_position;
    m_expect = Value;
}

void JsonLexer::read_value(Token& token) {
    if (at_end()) fail_eof();
    const char c = m_input[m_position];
    switch (c) {
        case '{':
        case '[':
            // The bracket is pushed before the token is returned, so the following calls know they
            // are inside it.
            m_open += c;
            ++m_position;
            m_expect = c == '{' ? FirstMemberOrEnd : FirstElementOrEnd;
            set_token(token, c == '{' ? TokenKind::BeginObject : TokenKind::BeginArray, m_position);
            return;
        case '"': read_string(token, TokenKind::String); break;
        case 't': read_literal(token, "true", TokenKind::True); break;
        case 'f': read_literal(token, "false", TokenKind::False); break;
        case 'n': read_literal(token, "null", TokenKind::Null); break;
        default:
            if (c != '-' && !is_digit(c)) fail_at(m_position + 1, "expected value");
            read_number(token);
    }
    after_value();
}

void JsonLexer::read_literal(Token& token, std::string_view word, TokenKind kind) {
    const std::string_view rest = m_input.substr(m_position, word.size());
    if (rest != word) {
        // A correct but cut-off prefix at the end of input, such as "tr", counts as EOF. Any other
        // mismatch counts as a bad value.
        if (rest.size() < word.size() && word.substr(0, rest.size()) == rest) fail_at(m_input.size(), "EOF while parsing a value");
        fail_at(m_position + 1, "expected value");
    }
    m_position += word.size();
    set_token(token, kind, m_position);
}

void JsonLexer::read_number(Token& token) {
    const std::size_t start = m_position;
    const bool negative = m_input[m_position] == '-';
    if (negative) ++m_position;
    if (at_end()) fail_at(m_input.size(), "EOF while parsing a value");
    std::uint64_t magnitude = 0;
    bool overflow = false;
    // A leading zero stands alone, so "01" reads as 0 followed by a stray 1, which the next state
    // rejects.
    if (m_input[m_position] == '0') {
        ++m_position;
    } else if (is_digit(m_input[m_position])) {
        while (!at_end() && is_digit(m_input[m_position])) {
            const unsigned digit = static_cast<unsigned>(m_input[m_position] - '0');
            // Marks overflow before magnitude*10+digit would pass 2^64-1. The digits are still
            // consumed, and the token stays Float.
            if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
            magnitude = magnitude * 10 + digit;
            ++m_position;
        }
    } else {
        fail_at(m_position + 1, "invalid number");
    }
    bool integral = true;
    if (!at_end() && m_input[m_position] == '.') {
        integral = false;
        ++m_position;
        // A '.' must be followed by at least one digit, and likewise an exponent after its
        // optional sign.
        if (at_end() || !is_digit(m_input[m_position])) fail_at(m_position + 1, "invalid number");
        while (!at_end() && is_digit(m_input[m_position])) ++m_position;
    }
    if (!at_end() && (m_input[m_position] == 'e' || m_input[m_position] == 'E')) {
        integral = false;
        ++m_position;
        if (!at_end() && (m_input[m_position] == '+' || m_input[m_position] == '-')) ++m_position;
        if (at_end() || !is_digit(m_input[m_position])) fail_at(m_position + 1, "invalid number");
        while (!at_end() && is_digit(m_input[m_position])) ++m_position;
    }
    set_token(token, TokenKind::Float, m_position);
    token.text = std::string_view(m_input.data() + start, m_position - start);
    constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 63;
    // Fractions, exponents, overflow and negatives below -2^63 stay Float, keeping only the text.
    if (!integral || overflow || (negative && magnitude > kMostNegative)) return;
    if (negative && magnitude != 0) {
        token.kind = TokenKind::Signed;
        // Two's complement of the magnitude: -5 stores 2^64-5, and -2^63 stores 2^63. "-0" goes to
        // Unsigned 0.
        token.bits = ~magnitude + 1;
    } else {
        token.kind = TokenKind::Unsigned;
        token.bits = magnitude;
    }
}

[[gnu::always_inline]] inline void JsonLexer::read_string(Token& token, TokenKind kind) {
    // m_position is at the opening quote. Text starts after it.
    const std::size_t start = m_position + 1;
    const std::size_t size = m_input.size();
    std::size_t i = start;
    for (;;) {
        i = skip_plain_bytes(m_input, i);
        if (i >= size) break;
        const unsigned char c = static_cast<unsigned char>(m_input[i]);
        if (c == '"') {
            m_position = i + 1;
            set_token(token, kind, m_position);
            // The fast path needs no copy. The text views the input between the quotes.
            token.text = std::string_view(m_input.data() + start, i - start);
            return;
        }
        // From the first backslash on the string must be decoded, so the slow path takes over with
        // the plain prefix.
        if (c == '\\') return read_escaped_string(token, kind, start, i);
        if (c < 0x20) fail_at(i + 1, "control character (\\u0000-\\u001F) found while parsing a string");
        // Non-ASCII bytes must form a complete sequence. A length of 0 is rejected.
        const std::size_t length = orvo_base::utf8::sequence_length(m_input.substr(i));
        if (length == 0) fail_at(i + 1, "invalid unicode code point");
        i += length;
    }
    fail_at(m_input.size(), "EOF while parsing a string");
}

// The slow path for a string with escapes: decodes into m_decoded from `at`, the first
// backslash.
void JsonLexer::read_escaped_string(Token& token, TokenKind kind, std::size_t start, std::size_t at) {
    // The bytes before the first backslash need no decoding and are copied as they are.
    m_decoded.assign(m_input.substr(start, at - start));
    std::size_t i = at;
    auto read_hex4 = [&](std::size_t from) -> std::uint32_t {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            if (from + k >= m_input.size()) fail_at(m_input.size(), "EOF while parsing a string");
            const int digit = hex_value(m_input[from + k]);
            if (digit < 0) fail_at(from + k + 1, "invalid escape");
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return value;
    };
    while (i < m_input.size()) {
        const std::size_t plain_end = skip_plain_bytes(m_input, i);
        m_decoded.append(m_input.substr(i, plain_end - i));
        i = plain_end;
        if (i >= m_input.size()) break;
        const unsigned char c = static_cast<unsigned char>(m_input[i]);
        if (c == '"') {
            m_position = i + 1;
            set_token(token, kind, m_position);
            token.text = m_decoded;
            return;
        }
        if (c == '\\') {
            // A backslash as the last byte cannot end the string, so it leads to the EOF error.
            if (i + 1 >= m_input.size()) break;
            const char escape = m_input[i + 1];
            i += 2;
            switch (escape) {
                case '"': m_decoded += '"'; break;
                case '\\': m_decoded += '\\'; break;
                case '/': m_decoded += '/'; break;
                case 'b': m_decoded += '\b'; break;
                case 'f': m_decoded += '\f'; break;
                case 'n': m_decoded += '\n'; break;
                case 'r': m_decoded += '\r'; break;
                case 't': m_decoded += '\t'; break;
                case 'u': {
                    std::uint32_t code_point = read_hex4(i);
                    i += 4;
                    // A low surrogate may only come second in a pair.
                    if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
                        fail_at(i, "lone trailing surrogate in hex escape");
                    }
                    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
                        if (i + 1 >= m_input.size() || m_input[i] != '\\' || m_input[i + 1] != 'u') {
                            fail_at(i, "lone leading surrogate in hex escape");
                        }
                        const std::uint32_t low = read_hex4(i + 2);
                        if (low < 0xDC00 || low > 0xDFFF) fail_at(i + 6, "lone leading surrogate in hex escape");
                        i += 6;
                        code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
                    }
                    orvo_base::utf8::append(m_decoded, code_point);
                    break;
                }
                // i is already past the escape letter, so the position points just after it.
                default: fail_at(i, "invalid escape");
            }
            continue;
        }
        if (c < 0x20) fail_at(i + 1, "control character (\\u0000-\\u001F) found while parsing a string");
        // A plain byte reached here is one skip_plain_bytes stopped on. ASCII is one byte, and
        // other bytes take a checked sequence.
        std::size_t length = 1;
        if (c >= 0x80) {
            length = orvo_base::utf8::sequence_length(m_input.substr(i));
            if (length == 0) fail_at(i + 1, "invalid unicode code point");
        }
        m_decoded.append(m_input.substr(i, length));
        i += length;
    }
    fail_at(m_input.size(), "EOF while parsing a string");
}

}
