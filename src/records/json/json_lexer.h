#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace chat::json {

// Thrown by the lexer and the typed readers on the first problem; the public readers turn
// it into an error value, so it never leaves this library.
struct ReadError {
    std::string message;
};

enum class TokenKind : std::uint8_t {
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
    Key,
    String,
    Signed,    // a negative integer
    Unsigned,  // a non-negative integer
    Float,     // any other number, including integers beyond 64 bits
    True,
    False,
    Null,
};

struct Token {
    TokenKind kind = TokenKind::Null;
    std::size_t end = 0;      // byte offset just past the token's last byte
    std::uint64_t bits = 0;   // Signed: the value as two's complement; Unsigned: the value
    std::string_view text;    // Key, String: the decoded text, valid until the next token is
                              // read; Float: the literal as written

    std::int64_t signed_value() const { return static_cast<std::int64_t>(bits); }
};

// Reads the tokens of one JSON text (RFC 8259, strings in well-formed UTF-8) one at a time,
// checking the grammar as it goes. Commas and colons are checked and consumed, never
// returned. Syntax errors throw ReadError.
class JsonLexer {
public:
    JsonLexer(std::string_view input, bool with_positions) : m_input(input), m_with_positions(with_positions) {}

    // Reads the next token into `token`.
    void next(Token& token);
    // After the top-level value: only whitespace may follow.
    void finish();

    // A saved place inside the current object or array, to read ahead and come back.
    struct Mark {
        std::size_t position = 0;
        std::uint8_t expect = 0;
        std::size_t depth = 0;
        char innermost = 0;
    };
    Mark mark() const;
    void reset(const Mark& mark);

    [[noreturn]] void fail_at(std::size_t end, std::string message) const;

private:
    enum Expect : std::uint8_t { Value, FirstMemberOrEnd, FirstElementOrEnd, CommaOrEnd, Nothing };

    inline void skip_whitespace();
    bool at_end() const { return m_position >= m_input.size(); }
    void read_value(Token& token);
    void read_key(Token& token);
    void close_container(Token& token);
    inline void read_string(Token& token, TokenKind kind);
    void read_escaped_string(Token& token, TokenKind kind, std::size_t start, std::size_t at);
    void read_number(Token& token);
    void read_literal(Token& token, std::string_view word, TokenKind kind);
    void after_value();
    [[noreturn]] void fail_eof() const;

    std::string_view m_input;
    bool m_with_positions;
    std::size_t m_position = 0;
    Expect m_expect = Value;
    std::string m_open;     // '{' or '[' for each open container, innermost last
    std::string m_decoded;  // text of the last string that held escapes
};

// " at line L column C" for the byte offset `end` (C counts the bytes of line L read so far).
std::string describe_position(std::string_view input, std::size_t end);

}
