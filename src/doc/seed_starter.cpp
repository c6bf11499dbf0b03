/*
 * Writes the starter content around the local person and holds the seed steps that both seeds
 * share. begin_seed sets the root "seeded" flag and calls ensure_map on each of the eight root
 * tables. write_person and write_workspace call ensure_map on the table and on the entry keyed by
 * the id, then put each field on that entry. seed_starter, like seed_demo, returns false on a
 * seeded document. Otherwise it runs commit_pending, begin_seed, writes one person, one workspace
 * with a text and a voice category and channel, and commits once.
 */
#include "doc/channel_order.h"
#include "doc/document_access.h"
#include "doc/document_commit.h"
#include "doc/read_model.h"
#include "doc/seeds.h"

namespace chat {

using automerge::kRoot;

namespace seed_detail {

void begin_seed(Document& doc) {
    // The flag is written in the same transaction as the content that follows, so both land in one
    // change.
    put_bool(doc, kRoot, "seeded", true);
    for (const char* table : {"workspaces", "categories", "channels", "users", "messages", "voice", "drafts", "read"})
        ensure_map(doc, kRoot, table);
}

void write_person(Document& doc, std::string_view id, std::string_view name, std::string_view initials,
                  std::int64_t color_idx, std::string_view status) {
    // Entries are keyed by id inside the "users" table; the status is stored as its word, for
    // example "online".
    const ObjId person = ensure_map(doc, ensure_map(doc, kRoot, "users"), id);
    put_string(doc, person, "name", name);
    put_string(doc, person, "initials", initials);
    put_i64(doc, person, "color_idx", color_idx);
    put_string(doc, person, "status", status);
}

void write_workspace(Document& doc, std::string_view id, std::string_view name, std::string_view glyph,
                     std::int64_t color_idx, std::int64_t order) {
    const ObjId workspace = ensure_map(doc, ensure_map(doc, kRoot, "workspaces"), id);
    put_string(doc, workspace, "name", name);
    put_string(doc, workspace, "glyph", glyph);
    put_i64(doc, workspace, "color_idx", color_idx);
    put_i64(doc, workspace, "order", order);
}

}

bool seed_starter(Document& doc, std::string_view person_id, std::string_view name, std::string_view initials) {
    if (is_seeded(doc)) return false;
    commit_pending(doc);
    seed_detail::begin_seed(doc);
    // The local person gets colour index 0 and "online", the same as the demo's local person.
    seed_detail::write_person(doc, person_id, name, initials, 0, "online");
    seed_detail::write_workspace(doc, "ws_home", "My Workspace", "MW", 0, 0);
    write_category(doc, {"cat_home_text", "ws_home", "Channels", 0});
    write_category(doc, {"cat_home_voice", "ws_home", "Voice", 1});
    write_channel(doc, {"c_general", "ws_home", "cat_home_text", "general", "", ChannelKind::Text, 0});
    write_channel(doc, {"c_lounge", "ws_home", "cat_home_voice", "Lounge", "", ChannelKind::Voice, 0});
    commit_change(doc);
    return true;
}

}
