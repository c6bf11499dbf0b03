/*
 * Writes drafts as committed, journal-recorded changes and the person record as uncommitted ops.
 */
#include "doc/document_writes.h"

#include "doc/change_journal.h"
#include "doc/document_access.h"
#include "doc/document_commit.h"
#include "doc/splice_text_diffed.h"

namespace chat {

using automerge::kRoot;

std::string thread_draft_key(std::string_view channel, std::string_view root_message) {
    std::string key(channel);
    key += "::t::";
    // Example: channel c1 and root m9 give "c1::t::m9".
    key += root_message;
    return key;
}

bool set_draft(Document& doc, std::string_view draft_key, std::string_view text) {
    // Earlier ops become an unrecorded change of their own. Inside the draft change they would be
    // recorded under its empty footprint, which would hide their message edits from readers.
    commit_pending(doc);
    if (text.empty()) {
        // Clearing a draft that does not exist creates nothing.
        auto drafts = get_map(doc, kRoot, "drafts");
        if (!drafts || !get_text_object(doc, *drafts, draft_key)) return false;
    }
    std::vector<automerge::ChangeHash> before = doc.heads();
    const ObjId drafts = ensure_map(doc, kRoot, "drafts");
    const ObjId draft = ensure_text(doc, drafts, draft_key);
    orvo_ui::doc::splice_text_diffed(doc, draft, text);
    // No ops means the text already matched, so nothing is committed or recorded. Clearing an
    // existing draft empties its text object but keeps the object.
    if (!commit_change(doc)) return false;
    // A draft is no message: readers of the message lists keep what they hold.
    ChangeJournal::record(std::move(before), doc.heads(), {});
    return true;
}

bool clear_draft(Document& doc, std::string_view draft_key) { return set_draft(doc, draft_key, {}); }

bool upsert_person(Document& doc, const PersonFields& person) {
    const size_t ops_before = doc.pending_ops();
    const ObjId map = ensure_map(doc, ensure_map(doc, kRoot, "users"), person.id);
    put_string_if_changed(doc, map, "name", person.name);
    put_string_if_changed(doc, map, "initials", person.initials);
    put_i64_if_changed(doc, map, "color_idx", person.color_idx);
    put_string_if_changed(doc, map, "status", status_word(person.status));
    // Counts ops, so creating only the users or person map also reports a write.
    return doc.pending_ops() != ops_before;
}

}
