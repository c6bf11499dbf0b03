#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace chat::json {

// Writes compact JSON text in one pass; commas are placed by the writer.
class JsonWriter {
public:
    explicit JsonWriter(std::size_t expected_size = 128) { m_out.reserve(expected_size); }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // A member name; names are fixed identifiers that need no escaping.
    void key(std::string_view name);

    void string(std::string_view text);
    void i64(std::int64_t value);
    void u64(std::uint64_t value);
    void boolean(bool value);
    void null();

    std::string take() { return std::move(m_out); }

private:
    void before_value();

    std::string m_out;
    bool m_need_comma = false;
};

}
