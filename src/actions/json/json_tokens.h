#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chat::json {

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
    std::size_t end = 0;    // byte offset just past the token's last byte
    std::size_t match = 0;  // Begin*: index of the matching End*, 0 while unclosed
    std::uint64_t bits = 0; // Signed: the value as two's complement; Unsigned: the value
    std::string text;       // Key, String: the decoded text; Float: the literal as written

    std::int64_t signed_value() const { return static_cast<std::int64_t>(bits); }
};

struct SyntaxError {
    std::string message;  // without position
    std::size_t end = 0;  // bytes read when the problem showed
};

// The tokens of one JSON text in document order. When the text is not valid JSON the tokens
// stop where the problem was found and `error` says what it was.
struct TokenStream {
    std::string_view input;
    std::vector<Token> tokens;
    std::optional<SyntaxError> error;
};

TokenStream tokenize(std::string_view input);

// " at line L column C" for the byte offset `end` (C counts the bytes of line L read so far).
std::string describe_position(std::string_view input, std::size_t end);

}
