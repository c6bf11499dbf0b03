// The text interface of text-field nodes: reading the text the field holds.
#include <algorithm>

#include "atk_node_object.h"

namespace orvo_ui::atk_objects {

// Steps one UTF-8 character at a time from the start. An offset equal to the character count gives
// the byte length, and a larger one gives nothing. For "héllo", where é takes two bytes, offset 2
// gives byte 3, offset 5 gives 6, and offset 6 gives nothing.
std::optional<size_t> byte_offset(const std::string& text, size_t offset) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const char* at = begin;
    for (size_t i = 0; i < offset; ++i) {
        if (at >= end) return std::nullopt;
        at = g_utf8_find_next_char(at, end);
        if (!at) at = end;
    }
    return static_cast<size_t>(at - begin);
}

namespace {

const std::string& value_of(AtkText* text) { return node_data(ATK_OBJECT(text)).value; }

glong character_count(const std::string& value) { return g_utf8_strlen(value.c_str(), static_cast<gssize>(value.size())); }

// Offsets are in characters: the start is clamped into the text and a negative end means the end,
// so with five characters (3, -1) returns the last two. An end before the start yields an empty
// string, newly allocated like every result.
gchar* get_text(AtkText* text, gint start_offset, gint end_offset) {
    const std::string& value = value_of(text);
    glong count = character_count(value);
    glong start = std::clamp<glong>(start_offset, 0, count);
    glong end = end_offset < 0 ? count : std::clamp<glong>(end_offset, start, count);
    auto from = byte_offset(value, static_cast<size_t>(start));
    auto to = byte_offset(value, static_cast<size_t>(end));
    if (!from || !to) return g_strdup("");
    return g_strndup(value.c_str() + *from, *to - *from);
}

gint get_character_count(AtkText* text) { return static_cast<gint>(character_count(value_of(text))); }

// Answers 0 for a negative offset or one at or past the last character.
gunichar get_character_at_offset(AtkText* text, gint offset) {
    const std::string& value = value_of(text);
    if (offset < 0) return 0;
    auto at = byte_offset(value, static_cast<size_t>(offset));
    if (!at || *at >= value.size()) return 0;
    return g_utf8_get_char(value.c_str() + *at);
}

}  // namespace

void text_interface_init(gpointer g_iface, gpointer) {
    auto* iface = static_cast<AtkTextIface*>(g_iface);
    iface->get_text = get_text;
    iface->get_character_count = get_character_count;
    iface->get_character_at_offset = get_character_at_offset;
}

}  // namespace orvo_ui::atk_objects
