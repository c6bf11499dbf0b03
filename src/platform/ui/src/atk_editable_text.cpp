// The editable-text interface of text-field nodes: each edit becomes the matching text-editing
// semantic action. Tools give positions in characters; the actions take byte offsets into the
// field's text, so positions are converted with the text the node carries, and an edit at a
// position the field does not have is refused rather than guessed.
#include <cstring>
#include <optional>

#include "atk_node_object.h"

namespace orvo_ui::atk_objects {

namespace {

bool send(AtkEditableText* text, const SemanticAction& action) {
    Host* h = host();
    return h && h->deliver(node_data(ATK_OBJECT(text)).id, action);
}

std::optional<size_t> to_bytes(AtkEditableText* text, gint position) {
    if (position < 0) return std::nullopt;
    return byte_offset(node_data(ATK_OBJECT(text)).value, static_cast<size_t>(position));
}

bool select_range(AtkEditableText* text, size_t start, size_t end) {
    SemanticAction select;
    select.kind = SemanticActionKind::Select;
    select.start = start;
    select.end = end;
    return send(text, select);
}

void set_text_contents(AtkEditableText* text, const gchar* string) {
    SemanticAction set;
    set.kind = SemanticActionKind::SetValue;
    set.text = string ? string : "";
    send(text, set);
}

void insert_text(AtkEditableText* text, const gchar* string, gint length, gint* position) {
    if (!string || !position) return;
    auto at = to_bytes(text, *position);
    if (!at) return;
    SemanticAction insert;
    insert.kind = SemanticActionKind::Insert;
    size_t bytes = length < 0 ? std::strlen(string) : strnlen(string, static_cast<size_t>(length));
    insert.text.assign(string, bytes);
    if (!g_utf8_validate(insert.text.c_str(), static_cast<gssize>(insert.text.size()), nullptr)) return;
    if (!select_range(text, *at, *at)) return;
    if (send(text, insert)) *position += static_cast<gint>(g_utf8_strlen(insert.text.c_str(), -1));
}

void delete_text(AtkEditableText* text, gint start_pos, gint end_pos) {
    if (end_pos < 0) end_pos = static_cast<gint>(g_utf8_strlen(node_data(ATK_OBJECT(text)).value.c_str(), -1));
    auto start = to_bytes(text, start_pos);
    auto end = to_bytes(text, end_pos);
    if (!start || !end || *end <= *start) return;
    if (!select_range(text, *start, *end)) return;
    SemanticAction erase;
    erase.kind = SemanticActionKind::Delete;
    send(text, erase);
}

}  // namespace

void editable_text_interface_init(gpointer g_iface, gpointer) {
    auto* iface = static_cast<AtkEditableTextIface*>(g_iface);
    iface->set_text_contents = set_text_contents;
    iface->insert_text = insert_text;
    iface->delete_text = delete_text;
}

}  // namespace orvo_ui::atk_objects
