#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/json/json_lexer.h"

namespace chat::json {

using NameList = std::span<const std::string_view>;

// Walks the tokens of one JSON text for the typed readers, one token of look-ahead. Every
// failure throws ReadError with the position of the offending token appended (unless
// positions are off). A token returned by peek() or take() is valid until the next call.
class JsonCursor {
public:
    JsonCursor(std::string_view input, bool with_positions) : m_lexer(input, with_positions) {}

    const Token& peek();
    const Token& take();
    void skip_value();
    // After the top-level value: the text must hold nothing else.
    void expect_end() { m_lexer.finish(); }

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
    // Finds the member `tag` of the object at the cursor and the variant it names. Read the
    // rest of the object with StructReader(in, shape, tag).
    struct InternalTag {
        std::string_view name;
        std::size_t variant = 0;
        bool already_read = false;  // it was the first member and has been read
    };
    InternalTag read_internal_tag(std::string_view tag, NameList names, std::string_view enum_name);

    [[noreturn]] void fail(const Token& at, std::string message);
    [[noreturn]] void fail_type(const Token& found, std::string_view expected);
    [[noreturn]] void fail_value(const Token& found, std::string_view expected);
    [[noreturn]] void fail_unknown_variant(const Token& at, std::string_view found, NameList names);

private:
    // For integer fields: fails unless the token is an integer.
    void check_integer(const Token& token, std::string_view expected);

    JsonLexer m_lexer;
    Token m_token;
    bool m_peeked = false;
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
    StructReader(JsonCursor& in, const StructShape& shape);
    // The fields of an internally tagged object, around its tag member.
    StructReader(JsonCursor& in, const StructShape& shape, const JsonCursor::InternalTag& tag);

    int next();

private:
    int next_member();
    int next_element();
    [[noreturn]] void fail_length(const Token& at, std::size_t length);

    JsonCursor& m_in;
    const StructShape& m_shape;
    std::string_view m_tag;
    bool m_tag_read = false;
    bool m_positional = false;
    std::size_t m_position = 0;  // array: the next element; object: the field likely next
    std::uint32_t m_seen = 0;
};

}
