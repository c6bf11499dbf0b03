#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "actions/json/json_tokens.h"

namespace chat::json {

// Thrown by the typed readers on the first problem; the public readers turn it into an error
// value, so it never leaves this library.
struct ReadError {
    std::string message;
};

using NameList = std::span<const std::string_view>;

// Walks the tokens of one JSON text for the typed readers. Every failure throws ReadError with
// the position of the offending token appended (unless positions are off).
class JsonCursor {
public:
    JsonCursor(TokenStream& stream, bool with_positions) : m_stream(stream), m_with_positions(with_positions) {}

    const Token& peek() { return token_at(m_index); }
    Token& take();
    void skip_value();
    // After the top-level value: the text must hold nothing else.
    void expect_end();

    std::string take_string();
    std::int64_t take_i64();
    std::uint64_t take_u64();
    std::uint32_t take_u32();
    bool take_bool();
    // Consumes a null and returns true, or consumes nothing and returns false.
    bool take_null();

    // A list: begin_list(), then `while (next_element()) read one element;`.
    void begin_list();
    bool next_element();

    // A field-less variant written as a bare string; returns its index in `names`.
    std::size_t take_unit_variant(NameList names, std::string_view enum_name);
    // The opening of {"Variant": fields}: returns the variant's index and leaves the cursor on
    // the fields. Call end_external_variant() once the fields are read.
    std::size_t begin_external_variant(NameList names, std::string_view enum_name);
    void end_external_variant();
    // Looks through the object at the cursor for the member `tag` and returns the index of the
    // variant it names; consumes nothing.
    std::size_t find_internal_tag(std::string_view tag, NameList names, std::string_view enum_name);

    [[noreturn]] void fail(const Token& at, std::string message);
    [[noreturn]] void fail_type(const Token& found, std::string_view expected);
    [[noreturn]] void fail_value(const Token& found, std::string_view expected);
    [[noreturn]] void fail_unknown_variant(const Token& at, std::string_view found, NameList names);
    [[noreturn]] void fail_syntax();

private:
    Token& token_at(std::size_t index);
    std::size_t index_after_value(std::size_t index);
    // For integer fields: fails unless the token is an integer that fits; returns it widened.
    void check_integer(const Token& token, std::string_view expected);

    TokenStream& m_stream;
    bool m_with_positions;
    std::size_t m_index = 0;
};

// The fields of a record: "struct Mention", "struct variant ChatAction::SendMessage", ...
struct StructShape {
    std::string_view expecting;
    NameList fields;
    std::uint32_t optional_fields = 0;  // bit i set: field i may be missing
};

// Reads a record's fields from an object (any order, unknown members skipped) or from a
// positional array. Use as
//   StructReader fields(in, kShape);
//   for (int f; (f = fields.next()) >= 0;) switch (f) { case 0: ... read field 0 ... }
// next() reports missing fields and too short or too long arrays.
class StructReader {
public:
    StructReader(JsonCursor& in, const StructShape& shape, std::string_view skip_member = {}, bool allow_array = true);

    int next();

private:
    int next_member();
    int next_element();
    [[noreturn]] void fail_length(const Token& at, std::size_t length);

    JsonCursor& m_in;
    const StructShape& m_shape;
    std::string_view m_skip_member;
    bool m_positional = false;
    std::size_t m_position = 0;
    std::uint32_t m_seen = 0;
};

}
