/*
 * Builds compact JSON text by appending to one string. A single m_need_comma flag places the
 * commas: each value and each closed container sets it, and an opening brace or bracket or a key's
 * colon clears it, so the next item gets a leading comma only when a sibling came before it.
 * Callers must pair begin and end calls and put a key before each object member, because the
 * writer never checks nesting. Strings are escaped as they are copied, and each byte that is not
 * valid UTF-8 becomes U+FFFD.
 */
#include "records/json/json_writer.h"

#include <charconv>

#include <orvo_base/hex.h>
#include <orvo_base/utf8.h>

namespace chat::json {
namespace {

// The UTF-8 bytes of U+FFFD, written once for each rejected input byte.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}

void JsonWriter::before_value() {
    if (m_need_comma) m_out += ',';
    m_need_comma = true;
}

void JsonWriter::begin_object() {
    before_value();
    m_out += '{';
    // Cleared so that the first member or element gets no leading comma.
    m_need_comma = false;
}

void JsonWriter::end_object() {
    m_out += '}';
    // No before_value here, because the closing brace follows its contents directly. Setting the
    // flag puts a comma before any later sibling. For example, begin_array, i64(1), begin_object,
    // end_object, i64(2) gives [1,{},2.
    m_need_comma = true;
}

void JsonWriter::begin_array() {
    before_value();
    m_out += '[';
    m_need_comma = false;
}

void JsonWriter::end_array() {
    m_out += ']';
    m_need_comma = true;
}

// This handles the comma itself instead of calling before_value, and it leaves the flag false so
// the value after the colon gets none. The name is copied without escaping.
void JsonWriter::key(std::string_view name) {
    if (m_need_comma) m_out += ',';
    m_out += '"';
    m_out += name;
    m_out += "\":";
    m_need_comma = false;
}

void JsonWriter::string(std::string_view text) {
    before_value();
    m_out += '"';
    // Bytes that need no change build up in the run from run_start to i. flush appends the run in
    // one call before each escape or replacement, and again at the end.
    std::size_t run_start = 0;
    std::size_t i = 0;
    auto flush = [&] { m_out.append(text.data() + run_start, i - run_start); };
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            // A positive length from sequence_length is copied as a unit. Zero means only this
            // byte is replaced.
            if (std::size_t length = orvo_base::utf8::sequence_length(text.substr(i)); length > 0) {
                i += length;
                continue;
            }
            flush();
            m_out += kReplacement;
            // The bad byte is skipped and the run starts after it. Two stray bytes in a row
            // therefore give two U+FFFD.
            run_start = ++i;
            continue;
        }
        flush();
        switch (c) {
            case '"': m_out += "\\\""; break;
            case '\\': m_out += "\\\\"; break;
            case '\b': m_out += "\\b"; break;
            case '\f': m_out += "\\f"; break;
            case '\n': m_out += "\\n"; break;
            case '\r': m_out += "\\r"; break;
            case '\t': m_out += "\\t"; break;
            default: {
                const std::uint8_t byte = static_cast<std::uint8_t>(c);
                m_out += "\\u00";
                orvo_base::append_hex(m_out, std::span(&byte, 1));
            }
        }
        run_start = ++i;
    }
    flush();
    m_out += '"';
}

void JsonWriter::i64(std::int64_t value) {
    before_value();
    // 24 bytes holds any 64-bit integer, which needs at most 20 characters with its sign. So
    // to_chars cannot run short, and result.ptr marks the end of the digits.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr);
}

void JsonWriter::u64(std::uint64_t value) {
    before_value();
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr);
}

void JsonWriter::boolean(bool value) {
    before_value();
    m_out += value ? "true" : "false";
}

void JsonWriter::null() {
    before_value();
    m_out += "null";
}

}
