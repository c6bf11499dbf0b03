/*
 * Implements the public Document API on top of a DocumentState, which holds the op set, the change
 * history, the actor table and any pending or waiting changes. Edits go through a short-lived
 * Editor that numbers each new op after every op already known, applies it to the op set at once
 * and queues it in `pending`, until commit seals the queue into one change added to the history.
 * Reads find the object in the op set and take the last visible op of a key or element as its
 * value. Loading reads chunks, decodes the changes in them and hands them to receive, which
 * applies each change whose deps are known and parks the rest in `waiting` until drain_waiting can
 * take them in order. History queries first call ensure_history, which rebuilds and seals any
 * changes a load left unsealed.
 */
#include <automerge/document.h>

#include "chunk.h"
#include "deflate.h"
#include "document_chunk.h"
#include "document_state.h"
#include "utf8.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <queue>
#include <unordered_map>
#include <unordered_set>

namespace automerge {

using namespace detail;

namespace {

// The root (counter 0) maps to the default OpId; every other object id keeps its counter and actor
// index.
OpId to_op_id(ObjId obj) { return obj.counter == 0 ? OpId{} : OpId{obj.counter, obj.actor}; }
ObjId to_obj_id(OpId id) { return ObjId{id.counter, id.actor}; }

// Make ops yield a reference to the object they created, whose id is the op's own id; counters
// yield their stored value plus every increment applied since.
Value value_of(const Op& op) {
    if (is_make_action(op.action)) return Value::object(object_type_for(op.action), to_obj_id(op.id));
    if (op.is_counter()) {
        Scalar s = op.value.scalar();
        // The sum is taken as unsigned so that overflow wraps instead of being undefined: 5 with a
        // delta of 3 gives 8, and INT64_MAX plus 1 gives INT64_MIN.
        s.int_value = static_cast<int64_t>(static_cast<uint64_t>(s.int_value) + static_cast<uint64_t>(op.counter_delta()));
        return Value::of(std::move(s));
    }
    return Value::of(op.value.scalar());
}

// Used as the pred of a new op on a key or element, so the new op supersedes every value shown
// there, conflicting ones included.
std::vector<OpId> visible_ids(const OpList& ops) {
    std::vector<OpId> ids;
    for (const Op& op : ops)
        if (op.visible()) ids.push_back(op.id);
    return ids;
}

// Null when the key has never had an op; a deleted key still has an op list, with no visible op in
// it.
const OpList* map_ops(const Object& obj, std::string_view key) {
    return obj.map().find(key);
}

// Map is also what any value outside the listed cases falls back to.
uint8_t make_action_for(ObjType type) {
    switch (type) {
    case ObjType::List:
        return kMakeList;
    case ObjType::Text:
        return kMakeText;
    case ObjType::Table:
        return kMakeTable;
    case ObjType::Map:
        break;
    }
    return kMakeMap;
}

// Wall-clock seconds since the Unix epoch, used as a change's time when commit is given none.
int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Shared error values handed back by the API methods below.
const Error kNotAMap{"not a map object"};
const Error kNotASequence{"not a list or text object"};
const Error kNoObject{"no such object"};
const Error kOutOfBounds{"index out of bounds"};

}  // namespace

// ---- transactions ----

namespace {

// Builds ChangeOps for one edit against the state it references; an Editor keeps no other state,
// so one is made per call.
class Editor {
public:
    explicit Editor(DocumentState& s) : m_s(s) {}

    const Object* object(ObjId id) const { return m_s.ops.object(to_op_id(id)); }

    OpId apply(ChangeOp op) {
        // On the first op of a transaction the counters start one above the highest op known
        // anywhere, so each new op outranks every existing one: with 41 as the highest, the first
        // pending op gets 42 and the third 44.
        if (m_s.pending.empty()) m_s.pending_start = std::max(m_s.ops.max_op(), m_s.history.max_op()) + 1;
        // Counter is start plus position in `pending`, so a commit's ops are consecutive and
        // commit can pass `pending_start` as the change's start_op.
        OpId id{m_s.pending_start + m_s.pending.size(), m_s.actor_index};
        // Applied to the op set straight away so that reads before commit already see the edit.
        m_s.ops.apply_op(op, id);
        m_s.pending.push_back(std::move(op));
        return id;
    }

    // Putting the scalar a key or element already shows makes no new value: without conflicts
    // nothing is written; with conflicts the losing values are deleted and the winner stays.
    enum class Repeat { No, Nothing, DeleteLosers };
    // The last visible op is the winner and every earlier visible one a loser: with visible ops a,
    // b, c where c already holds the value, a and b are the losers and the result is DeleteLosers.
    // Any action other than kSet is never a repeat.
    static Repeat repeats_winner(const OpList& ops, uint8_t action, const Scalar& value,
                                 std::vector<OpId>& losers) {
        if (action != kSet) return Repeat::No;
        const Op* winner = nullptr;
        losers.clear();
        for (const Op& op : ops) {
            if (!op.visible()) continue;
            if (winner) losers.push_back(winner->id);
            winner = &op;
        }
        if (!winner || winner->action != kSet || !winner->value.same_as(value)) return Repeat::No;
        return losers.empty() ? Repeat::Nothing : Repeat::DeleteLosers;
    }

    // Writes `op` unless it repeats the shown value (see above).
    std::optional<OpId> write(ChangeOp op, const OpList* existing) {
        if (existing) {
            std::vector<OpId> losers;
            switch (repeats_winner(*existing, op.action, op.value, losers)) {
            case Repeat::Nothing:
                return std::nullopt;
            case Repeat::DeleteLosers:
                // The set becomes a delete whose pred is only the losers, which leaves the winner
                // as the single shown value; nullopt is returned even though an op was written.
                op.action = kDelete;
                op.value = Scalar{};
                op.pred = std::move(losers);
                apply(std::move(op));
                return std::nullopt;
            case Repeat::No:
                break;
            }
        }
        // Make actions always reach here, since repeats_winner only matches kSet, so put_object
        // and its index form can dereference the result.
        return apply(std::move(op));
    }

    std::optional<OpId> map_op(ObjId obj, std::string_view key, uint8_t action, Scalar value) {
        // Precondition: the object exists; every caller looks it up first.
        const Object& o = *object(obj);
        const auto* ops = map_ops(o, key);
        ChangeOp op;
        op.obj = to_op_id(obj);
        op.key = Key::map(std::string(key));
        op.action = action;
        op.value = std::move(value);
        // A key never written gets an empty pred.
        if (ops) op.pred = visible_ids(*ops);
        return write(std::move(op), ops);
    }

    // An op on the element at a visible position.
    std::optional<OpId> element_op(ObjId obj, Sequence::Location loc, uint8_t action, Scalar value) {
        const Object& o = *object(obj);
        // `loc` must come from nth_visible on this same object.
        const Element& e = o.seq().at(loc);
        ChangeOp op;
        op.obj = to_op_id(obj);
        op.key = Key::element(e.id());
        op.action = action;
        op.value = std::move(value);
        op.pred = visible_ids(e.ops);
        return write(std::move(op), &e.ops);
    }

    // The key names the element the new one follows, the default OpId being the head; an insert
    // has no pred and is never checked as a repeat, since it always makes a new element.
    OpId insert_after(ObjId obj, OpId after, uint8_t action, Scalar value) {
        ChangeOp op;
        op.obj = to_op_id(obj);
        op.key = Key::element(after);
        op.insert = true;
        op.action = action;
        op.value = std::move(value);
        return apply(std::move(op));
    }

    // The element id a new item at `index` goes after (the head for 0).
    OpId reference_for(const Object& o, size_t index) const {
        // For text, `index` counts by width, as elsewhere in this file; with index 0 there is no
        // element before it and the new item goes after the head.
        auto before = o.seq().visible_before(index, o.type == ObjType::Text);
        return before ? o.seq().id_at(*before) : OpId{};
    }

private:
    DocumentState& m_s;
};

// Text counts by width, which text() reserves as code points, while lists count visible elements.
size_t sequence_length(const Object& o) { return o.type == ObjType::Text ? o.seq().width() : o.seq().visible_length(); }

}  // namespace

Document::Document() : Document(ActorId::random()) {}
Document::Document(ActorId actor) : m_state(std::make_unique<DocumentState>(std::move(actor))) {}
Document::Document(std::unique_ptr<DocumentState> state) : m_state(std::move(state)) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

// Only committed changes are copied: ops still pending here are not in get_changes, so the fork
// lacks them.
Document Document::fork(std::optional<ActorId> actor) const {
    // The copy lists the actors in the same order, so object ids of this document stay valid there.
    auto state = std::make_unique<DocumentState>(m_state->actors.at(0));
    // Actor 0 went to the constructor; the rest are interned in the same order after it.
    for (size_t i = 1; i < m_state->actors.size(); ++i) state->actors.intern(m_state->actors.at(static_cast<uint32_t>(i)));
    Document copy(std::move(state));
    // Set before applying the changes, so the copy's own future ops carry the new actor.
    copy.set_actor_id(actor ? std::move(*actor) : ActorId::random());
    std::vector<Bytes> changes = get_changes();
    copy.apply_changes(changes);
    return copy;
}

const ActorId& Document::actor_id() const { return m_state->actor_id; }

void Document::set_actor_id(ActorId actor) {
    // Committing first makes ops numbered with the old actor index go out as a change of the old
    // actor.
    commit();
    m_state->actor_id = std::move(actor);
    m_state->actor_index = m_state->actors.intern(m_state->actor_id);
}

// Succeeds too when nothing is written because the key already shows this value.
Status Document::put(ObjId obj, std::string_view key, const Scalar& value) {
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o) return kNoObject;
    if (o->is_sequence()) return kNotAMap;
    // Only string scalars carry text that must be valid UTF-8.
    if (value.type == ScalarType::String && !valid_utf8(value.bytes)) return Error{"invalid UTF-8"};
    Editor(*m_state).map_op(obj, key, kSet, value);
    return {};
}

Status Document::put(ObjId obj, size_t index, const Scalar& value) {
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o) return kNoObject;
    if (!o->is_sequence()) return kNotASequence;
    // Text positions count by width, list positions by visible element.
    auto loc = o->seq().nth_visible(index, o->type == ObjType::Text);
    if (!loc) return kOutOfBounds;
    Editor(*m_state).element_op(obj, *loc, kSet, value);
    return {};
}

Result<ObjId> Document::put_object(ObjId obj, std::string_view key, ObjType type) {
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o) return kNoObject;
    if (o->is_sequence()) return kNotAMap;
    return to_obj_id(*Editor(*m_state).map_op(obj, key, make_action_for(type), Scalar{}));
}

Result<ObjId> Document::put_object(ObjId obj, size_t index, ObjType type) {
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o) return kNoObject;
    if (!o->is_sequence()) return kNotASequence;
    auto loc = o->seq().nth_visible(index, o->type == ObjType::Text);
    if (!loc) return kOutOfBounds;
    return to_obj_id(*Editor(*m_state).element_op(obj, *loc, make_action_for(type), Scalar{}));
}

Status Document::insert(ObjId list, size_t index, const Scalar& value) {
    const Object* o = m_state->ops.object(to_op_id(list));
    if (!o) return kNoObject;
    if (!o->is_sequence()) return kNotASequence;
    // `index` equal to the length is allowed and appends at the end.
    if (index > sequence_length(*o)) return kOutOfBounds;
    if (value.type == ScalarType::String && !valid_utf8(value.bytes)) return Error{"invalid UTF-8"};
    Editor editor(*m_state);
    // The new item goes after the element just before `index`, or after the head for 0.
    editor.insert_after(list, editor.reference_for(*o, index), kSet, value);
    return {};
}

Result<ObjId> Document::insert_object(ObjId list, size_t index, ObjType type) {
    const Object* o = m_state->ops.object(to_op_id(list));
    if (!o) return kNoObject;
    if (!o->is_sequence()) return kNotASequence;
    if (index > sequence_length(*o)) return kOutOfBounds;
    Editor editor(*m_state);
    return to_obj_id(editor.insert_after(list, editor.reference_for(*o, index), make_action_for(type), Scalar{}));
}

Status Document::del(ObjId obj, std::string_view key) {
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o) return kNoObject;
    if (o->is_sequence()) return kNotAMap;
    const auto* ops = map_ops(*o, key);
    // Deleting an absent or already deleted key writes no op and still succeeds.
    if (!ops || visible_ids(*ops).empty()) return {};  // nothing to delete
    // The delete's pred is every visible op on the key, conflicts included.
    Editor(*m_state).map_op(obj, key, kDelete, Scalar{});
    return {};
}

Status Document::del(ObjId obj, size_t index) {
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o) return kNoObject;
    if (!o->is_sequence()) return kNotASequence;
    auto loc = o->seq().nth_visible(index, o->type == ObjType::Text);
    if (!loc) return kOutOfBounds;
    Editor(*m_state).element_op(obj, *loc, kDelete, Scalar{});
    return {};
}

Status Document::increment(ObjId obj, std::string_view key, int64_t by) {
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o) return kNoObject;
    if (o->is_sequence()) return kNotAMap;
    const auto* ops = map_ops(*o, key);
    // The last visible op is the winner; the increment is refused unless that winner is a counter.
    const Op* counter = nullptr;
    if (ops)
        for (const Op& op : *ops)
            if (op.visible()) counter = &op;
    if (!counter || !counter->is_counter()) return Error{"not a counter"};
    Editor(*m_state).map_op(obj, key, kIncrement, Scalar::int64(by));
    return {};
}

Status Document::increment(ObjId obj, size_t index, int64_t by) {
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o) return kNoObject;
    if (!o->is_sequence()) return kNotASequence;
    auto loc = o->seq().nth_visible(index, o->type == ObjType::Text);
    if (!loc) return kOutOfBounds;
    const Op* counter = nullptr;
    // The last visible op of the element is its winner.
    o->seq().at(*loc).for_each_visible([&](const Op& op) { counter = &op; });
    if (!counter || !counter->is_counter()) return Error{"not a counter"};
    Editor(*m_state).element_op(obj, *loc, kIncrement, Scalar::int64(by));
    return {};
}

namespace {

// Deletes `count` positions at `pos` (whole elements).
void delete_range(DocumentState& s, ObjId obj, size_t pos, size_t count) {
    // Each pass deletes one element at `pos`; once deleted it is no longer visible, so the next
    // element slides into `pos` and `pos` only moves when an element is skipped.
    Editor editor(s);
    const Object& o = *editor.object(obj);
    bool text = o.type == ObjType::Text;
    while (count > 0) {
        size_t offset = 0;
        auto loc = o.seq().nth_visible(pos, text, &offset);
        // Running past the end stops quietly: a count longer than the sequence deletes to the end.
        if (!loc) break;
        size_t width = text ? o.seq().width_at(*loc) : 1;
        // Example: an element of width 3 covering positions 5 to 7 with `pos` 6 gives offset 1, so
        // `pos` moves to 8 and `count` drops by 2 without deleting it.
        if (offset > 0) {
            // `pos` falls inside a multi-character element: the delete starts after it.
            pos += width - offset;
            count -= std::min(count, width - offset);
            continue;
        }
        editor.element_op(obj, *loc, kDelete, Scalar{});
        // A whole element goes even when `count` covers only part of it: count 1 on width 3
        // deletes it and leaves 0; the min keeps `count` from wrapping below zero.
        count -= std::min(count, width);
    }
}

}  // namespace

// Like the JS package, a splice writes the inserted items first, then the deletes after them.
Status Document::splice_text(ObjId text, size_t pos, size_t delete_count, std::string_view text_to_insert) {
    // The text is inserted before any delete is written, matching the comment above this method.
    const Object* o = m_state->ops.object(to_op_id(text));
    if (!o) return kNoObject;
    if (o->type != ObjType::Text) return Error{"not a text object"};
    if (pos > o->seq().width()) return kOutOfBounds;
    if (!valid_utf8(text_to_insert)) return Error{"invalid UTF-8"};
    Editor editor(*m_state);
    OpId after = editor.reference_for(*o, pos);
    size_t inserted = 0;
    // `inserted` counts code points, while `i` moves through the bytes by each sequence's length.
    for (size_t i = 0; i < text_to_insert.size(); ++inserted) {
        size_t len = utf8_sequence_length(static_cast<uint8_t>(text_to_insert[i]));
        // Each code point becomes its own element, chained after the one just inserted so they
        // read in order.
        after = editor.insert_after(text, after, kSet, Scalar::str(text_to_insert.substr(i, len)));
        i += len;
    }
    // The deletes start after the inserted code points, so they remove text that was at `pos`
    // before the splice.
    delete_range(*m_state, text, pos + inserted, delete_count);
    return {};
}

Status Document::splice(ObjId list, size_t pos, size_t delete_count, std::span<const Scalar> values) {
    const Object* o = m_state->ops.object(to_op_id(list));
    if (!o) return kNoObject;
    if (!o->is_sequence()) return kNotASequence;
    if (pos > sequence_length(*o)) return kOutOfBounds;
    for (const Scalar& v : values)
        if (v.type == ScalarType::String && !valid_utf8(v.bytes)) return Error{"invalid UTF-8"};
    Editor editor(*m_state);
    OpId after = editor.reference_for(*o, pos);
    // Values are chained one after another, so they appear in the order given.
    for (const Scalar& v : values) after = editor.insert_after(list, after, kSet, v);
    // Each list item takes one position, so the deletes start `values.size()` past `pos`.
    delete_range(*m_state, list, pos + values.size(), delete_count);
    return {};
}

std::optional<ChangeHash> Document::commit(std::optional<std::string> message, std::optional<int64_t> time) {
    DocumentState& s = *m_state;
    // With nothing pending no change is made and nullopt is returned.
    if (s.pending.empty()) return std::nullopt;
    Change change;
    change.actor = s.actor_index;
    // The next sequence number of this actor, one past its last change in the history.
    change.seq = s.history.last_seq(s.actor_index) + 1;
    change.start_op = s.pending_start;
    change.time = time ? *time : now_seconds();
    // An empty message or one that is not valid UTF-8 is dropped.
    if (message && !message->empty() && valid_utf8(*message)) change.message = std::move(message);
    change.deps = s.history.heads();
    // The author's previous change is always a dep, even when a head already descends from it.
    if (auto previous = s.history.row_of(s.actor_index, change.seq - 1)) {
        // Unless its hash cannot be had (then a head descends from it anyway).
        if (s.history.at(*previous).hash_known || s.ensure_history()) {
            const ChangeHash& hash = s.history.at(*previous).hash;
            // The deps are searched and inserted into as a sorted list, which keeps them sorted
            // with no duplicate.
            if (!std::binary_search(change.deps.begin(), change.deps.end(), hash))
                change.deps.insert(std::lower_bound(change.deps.begin(), change.deps.end(), hash), hash);
        }
    }
    change.ops = std::move(s.pending);
    // Cleared after the move, since a moved-from vector is not guaranteed to be empty.
    s.pending.clear();
    // Fills in the change's hash, which is read on the next line.
    seal_change(change, s.actors);
    ChangeHash hash = change.hash;
    s.history.add(std::move(change));
    return hash;
}

size_t Document::pending_ops() const { return m_state->pending.size(); }

// ---- reading ----

std::optional<Value> Document::get(ObjId obj, std::string_view key) const {
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o || o->is_sequence()) return std::nullopt;
    const auto* ops = map_ops(*o, key);
    if (!ops) return std::nullopt;
    // Walks the op list backwards so that the first visible op met is the last one stored.
    for (const Op* it = ops->end(); it != ops->begin();)
        if ((--it)->visible()) return value_of(*it);  // ops are in Lamport order: the last visible one wins
    return std::nullopt;
}

std::optional<Value> Document::get(ObjId obj, size_t index) const {
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o || !o->is_sequence()) return std::nullopt;
    auto loc = o->seq().nth_visible(index, o->type == ObjType::Text);
    if (!loc) return std::nullopt;
    const Op* winner = nullptr;
    o->seq().at(*loc).for_each_visible([&](const Op& op) { winner = &op; });
    // Relies on the element at a visible position having at least one visible op.
    return value_of(*winner);
}

std::vector<Value> Document::get_all(ObjId obj, std::string_view key) const {
    std::vector<Value> out;
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o || o->is_sequence()) return out;
    if (const auto* ops = map_ops(*o, key))
        for (const Op& op : *ops)
            if (op.visible()) out.push_back(value_of(op));
    return out;
}

std::vector<Value> Document::get_all(ObjId obj, size_t index) const {
    std::vector<Value> out;
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o || !o->is_sequence()) return out;
    auto loc = o->seq().nth_visible(index, o->type == ObjType::Text);
    if (loc) o->seq().at(*loc).for_each_visible([&](const Op& op) { out.push_back(value_of(op)); });
    return out;
}

std::vector<std::string> Document::keys(ObjId obj) const {
    std::vector<std::string> out;
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o || o->is_sequence()) return out;
    // Deleted keys keep their ops, so only keys with a visible op are listed.
    o->map().for_each([&](const std::string& key, const OpList& ops) {
        if (std::any_of(ops.begin(), ops.end(), [](const Op& op) { return op.visible(); })) out.push_back(key);
    });
    return out;
}

size_t Document::length(ObjId obj) const {
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o) return 0;
    if (o->is_sequence()) return sequence_length(*o);
    size_t n = 0;
    o->map().for_each([&](const std::string&, const OpList& ops) {
        // The bool from any_of adds 1 for each key that shows a value.
        n += std::any_of(ops.begin(), ops.end(), [](const Op& op) { return op.visible(); });
    });
    return n;
}

std::string Document::text(ObjId obj) const {
    std::string out;
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o || !o->is_sequence()) return out;
    out.reserve(o->seq().width());  // at least a byte per code point
    o->seq().for_each_part(
        [&](const Element& e) {
            if (!e.visible) return;
            // A single op needs no search; with more, the last visible op wins.
            const Op* winner = &e.ops.front();
            if (e.ops.size() > 1) e.for_each_visible([&](const Op& op) { winner = &op; });
            // A set giving non-empty text, or any string (even empty), is written as is; every
            // other winner, such as a made object, becomes U+FFFC.
            std::string_view text = winner->action == kSet ? winner->value.text() : std::string_view();
            if (!text.empty() || (winner->action == kSet && winner->value.type() == ScalarType::String))
                out += text;
            else
                out += "\xef\xbf\xbc";  // U+FFFC, the object replacement character
        },
        [&](const TextRun& run) { out += run.text; });
    return out;
}

std::optional<ObjType> Document::object_type(ObjId obj) const {
    const Object* o = m_state->ops.object(to_op_id(obj));
    if (!o) return std::nullopt;
    return o->type;
}

std::vector<Value> Document::list_items(ObjId list) const {
    std::vector<Value> out;
    const Object* o = m_state->ops.object(to_op_id(list));
    if (!o || !o->is_sequence()) return out;
    o->seq().for_each([&](const Element& e) {
        if (!e.visible) return;
        const Op* winner = nullptr;
        e.for_each_visible([&](const Op& op) { winner = &op; });
        // Relies on each visible element having a visible op, so `winner` is set.
        out.push_back(value_of(*winner));
    });
    return out;
}

void Document::for_each_entry(ObjId map,
                              const std::function<void(std::string_view key, const Value& value)>& visit) const {
    const Object* o = m_state->ops.object(to_op_id(map));
    if (!o || o->is_sequence()) return;
    o->map().for_each([&](const std::string& key, const OpList& ops) {
        const Op* winner = nullptr;
        for (const Op& op : ops)
            if (op.visible()) winner = &op;
        if (winner) visit(key, value_of(*winner));
    });
}

std::string Document::obj_id_text(ObjId obj) const {
    if (obj.is_root()) return "_root";
    // An actor index this document does not know gives an empty string.
    if (obj.actor >= m_state->actors.size()) return {};
    return std::to_string(obj.counter) + "@" + m_state->actors.at(obj.actor).hex();
}

std::optional<ObjId> Document::parse_obj_id(std::string_view text) const {
    if (text == "_root") return kRoot;
    size_t at = text.find('@');
    // Requires an '@' with at least one character before it.
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    uint64_t counter = 0;
    for (char c : text.substr(0, at)) {
        // Refuses before `counter * 10 + 9` could wrap around 64 bits, so the number read never
        // overflows.
        if (c < '0' || c > '9' || counter > (UINT64_MAX - 9) / 10) return std::nullopt;
        counter = counter * 10 + static_cast<uint64_t>(c - '0');
    }
    auto actor = ActorId::from_hex(text.substr(at + 1));
    if (!actor) return std::nullopt;
    // Only actors this document already knows are accepted.
    auto index = m_state->actors.find(*actor);
    if (!index) return std::nullopt;
    ObjId id{counter, *index};
    // The id must name an existing object, not just be well formed.
    if (!m_state->ops.object(to_op_id(id))) return std::nullopt;
    return id;
}

// ---- history ----

std::vector<ChangeHash> Document::heads() const { return m_state->history.heads(); }

std::vector<ChangeInfo> Document::changes_info() const {
    // Rebuilds changes a load left unsealed, so their hashes and headers can be read.
    m_state->ensure_history();
    std::vector<ChangeInfo> out;
    const History& h = m_state->history;
    out.reserve(h.size());
    for (size_t row = 0; row < h.size(); ++row) {
        if (!h.at(row).sealed) continue;  // only when the rebuild failed
        const ChangeRecord& c = h.at(row);
        // The message and deps come from the header of the stored change.
        ChangeHeader header = h.header(row);
        ChangeInfo info;
        info.hash = c.hash;
        info.actor = m_state->actors.at(c.actor);
        info.seq = c.seq;
        info.start_op = c.start_op;
        info.time = c.time;
        if (header.message) info.message = std::string(*header.message);
        info.deps = std::move(header.deps);
        info.op_count = c.op_count;
        out.push_back(std::move(info));
    }
    return out;
}

std::vector<Bytes> Document::get_changes(std::span<const ChangeHash> since) const {
    std::vector<Bytes> out;
    // Changes left unsealed would have no chunk to copy, so the history is rebuilt first.
    m_state->ensure_history();
    for (size_t row : m_state->history.rows_since(since)) {
        if (!m_state->history.at(row).sealed) continue;  // only when the rebuild failed
        auto chunk = m_state->history.chunk(row);
        out.emplace_back(chunk.begin(), chunk.end());
    }
    return out;
}

std::optional<Bytes> Document::get_change_by_hash(const ChangeHash& hash) const {
    m_state->ensure_history();
    auto row = m_state->history.index_of(hash);
    if (!row || !m_state->history.at(*row).sealed) return std::nullopt;
    auto chunk = m_state->history.chunk(*row);
    return Bytes(chunk.begin(), chunk.end());
}

bool Document::has_change(const ChangeHash& hash) const { return m_state->knows(hash); }

std::vector<ObjId> Document::objects_changed_since(std::span<const ChangeHash> heads) const {
    const DocumentState& s = *m_state;
    std::vector<ObjId> out;
    // With no heads, or any head this history lacks, there is no common point to compare from, so
    // every object is listed.
    bool knows_all = !heads.empty() && std::all_of(heads.begin(), heads.end(), [&](const ChangeHash& h) { return s.history.has(h); });
    if (!knows_all) {
        for (const Object* object : s.ops.objects_in_order()) out.push_back(to_obj_id(object->id));
        return out;
    }
    std::unordered_set<OpId, OpIdHash> seen;
    auto add = [&](OpId obj) {
        if (seen.insert(obj).second) out.push_back(to_obj_id(obj));
    };
    // Decoding may intern actors, so it works on a copy and leaves the document's table alone.
    ActorTable actors = s.actors;  // decoding interns actors; every one here is known already
    std::vector<size_t> rows = s.history.rows_since(heads);
    // If some of the rows are unsealed and they cannot be rebuilt, the call falls back to listing
    // every object by passing no heads.
    if (!std::all_of(rows.begin(), rows.end(), [&](size_t row) { return s.history.at(row).sealed; }) &&
        !m_state->ensure_history())
        return objects_changed_since({});
    for (size_t row : rows) {
        std::span<const uint8_t> in = s.history.chunk(row);
        // Stored changes were checked when they arrived: neither step fails.
        auto chunk = read_chunk(in);
        if (!chunk) continue;
        // No limit is needed, the changes having passed their checks when they first came in.
        LoadBudget unbounded(SIZE_MAX, SIZE_MAX);
        auto change = decode_change(chunk->contents, actors, unbounded);
        if (!change) continue;
        for (const ChangeOp& op : change->ops) add(op.obj);
    }
    // Objects touched by uncommitted edits count as changed too.
    for (const ChangeOp& op : s.pending) add(op.obj);
    return out;
}

Status Document::apply_changes(std::span<const Bytes> changes, LoadOptions options) {
    // Local pending ops are committed first so they sit in the history ahead of the incoming
    // changes.
    commit();
    // The changes are one input: they share one budget.
    size_t input_bytes = 0;
    for (const Bytes& bytes : changes) input_bytes += bytes.size();
    LoadBudget budget = m_state->budget_for(options, input_bytes);
    // Held until return, so the heads are worked out once after every chunk is in.
    History::Batch batch(m_state->history);
    for (const Bytes& bytes : changes)
        if (Status st = m_state->load_chunks(bytes, budget, true); !st) return st;
    return {};
}

Status Document::merge(const Document& other) {
    commit();
    std::vector<Bytes> missing;
    // The other document's unsealed changes must be rebuilt before their chunks can be copied.
    if (Status st = other.m_state->ensure_history(); !st) return st;
    const History& theirs = other.m_state->history;
    for (size_t row = 0; row < theirs.size(); ++row) {
        if (m_state->knows(theirs.at(row).hash)) continue;
        auto chunk = theirs.chunk(row);
        missing.emplace_back(chunk.begin(), chunk.end());
    }
    // Order does not matter here: changes whose deps are missing wait until those deps arrive.
    return apply_changes(missing);
}

std::vector<ChangeHash> Document::get_missing_deps(std::span<const ChangeHash> heads) const {
    const DocumentState& s = *m_state;
    std::unordered_set<ChangeHash, ChangeHashHasher> waiting_hashes;
    // Deps met among the waiting changes themselves are not missing, only not yet applied.
    for (const Change& c : s.waiting) waiting_hashes.insert(c.hash);
    std::vector<ChangeHash> missing;
    for (const Change& c : s.waiting)
        for (const ChangeHash& dep : c.deps)
            if (!waiting_hashes.count(dep) && !m_state->knows(dep)) missing.push_back(dep);
    for (const ChangeHash& h : heads)
        if (!waiting_hashes.count(h) && !m_state->knows(h)) missing.push_back(h);
    // Sorted and deduplicated, since several waiting changes can need the same dep.
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    return missing;
}

// ---- storage ----

Bytes Document::save() {
    commit();
    // true asks for compressed columns; save_nocompress passes false.
    return m_state->save_document(true);
}

Bytes Document::save_nocompress() {
    commit();
    return m_state->save_document(false);
}

Bytes Document::save_incremental() {
    commit();
    Bytes out;
    const History& h = m_state->history;
    // Concatenates every change chunk added since the last save or load; empty when there is none.
    for (size_t row = m_state->saved_rows; row < h.size(); ++row) {
        auto chunk = h.chunk(row);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    m_state->saved_rows = h.size();
    return out;
}

Result<Document> Document::load(std::span<const uint8_t> data, LoadOptions options) {
    // The loaded document gets a random actor id of its own.
    Document doc;
    LoadBudget budget = doc.m_state->budget_for(options, data.size());
    // false allows document chunks, and `defer_history` lets their changes stay unsealed.
    if (Status st = doc.m_state->load_chunks(data, budget, false, options.defer_history); !st) return st.error();
    // Everything just loaded counts as saved, so save_incremental starts after it.
    doc.m_state->saved_rows = doc.m_state->history.size();
    return doc;
}

Status Document::load_incremental(std::span<const uint8_t> data, LoadOptions options) {
    commit();
    LoadBudget budget = m_state->budget_for(options, data.size());
    // Unlike apply_changes, this also accepts document chunks.
    return m_state->load_chunks(data, budget);
}

// ---- DocumentState ----

namespace {

// The stored heads with their rows, when the chunk lists the rows and they are exactly the
// changes no other change depends on: then the changes can stay unsealed.
std::optional<std::vector<std::pair<size_t, ChangeHash>>> deferrable_heads(const ReadDocument& read) {
    // Without a row for each head the stored heads cannot be checked, so the history must be
    // rebuilt.
    if (read.head_rows.size() != read.heads.size()) return std::nullopt;
    std::vector<bool> depended_on(read.rows.size(), false);
    // A dep here is a row index: with rows 1 and 3 depending on 1 and 2 on 1, only rows 2 and 3
    // end up not depended on.
    for (const ChangeMeta& row : read.rows)
        for (uint64_t dep : row.deps) depended_on[dep] = true;
    std::vector<size_t> expected;
    for (size_t r = 0; r < read.rows.size(); ++r)
        if (!depended_on[r]) expected.push_back(r);
    std::vector<size_t> listed = read.head_rows;
    std::sort(listed.begin(), listed.end());
    // The listed rows must be exactly the rows no other row depends on, in any order.
    if (listed != expected) return std::nullopt;
    std::vector<std::pair<size_t, ChangeHash>> heads;
    for (size_t i = 0; i < read.heads.size(); ++i) heads.emplace_back(read.head_rows[i], read.heads[i]);
    return heads;
}

}  // namespace

LoadBudget DocumentState::budget_for(const LoadOptions& options, size_t input_bytes) const {
    // An explicit op limit overrides the derived one.
    if (options.max_ops != 0) return LoadBudget(input_bytes, options.max_ops);
    // 1024 ops per input byte, with the product capped at SIZE_MAX before it can overflow; a 100
    // KiB input allows about 100 million ops.
    size_t by_input = input_bytes > (SIZE_MAX >> 11) ? SIZE_MAX : input_bytes * 1024;
    // Never below 2^20 ops, nor below twice the highest op counter the document already holds.
    return LoadBudget(input_bytes, std::max({size_t{1} << 20, by_input, 2 * static_cast<size_t>(ops.max_op())}));
}

Bytes DocumentState::save_document(bool compress) {
    saved_rows = history.size();
    // One cached chunk per compression setting, kept until the history grows.
    std::optional<SavedChunk>& cached = saved_chunk[compress ? 1 : 0];
    // A chunk built when the history had a different number of rows is out of date and is encoded
    // again.
    if (!cached || cached->rows != history.size()) {
        Bytes contents = encode_document(ops, history, actors, compress, &save_state);
        cached = SavedChunk{history.size(), make_chunk(kDocumentChunk, contents)};
    }
    return cached->bytes;
}

Status DocumentState::ensure_history() {
    // A complete history needs nothing; a rebuild that failed once returns the same error every
    // later time.
    if (history.complete()) return {};
    if (history_error) return *history_error;
    RebuildOptions options;
    options.later_ops = true;
    // Sealed only once all of them check out: a failed rebuild hands nothing out.
    std::vector<Change> rebuilt_changes;
    const std::vector<ChangeMeta> unsealed = history.unsealed();
    rebuilt_changes.reserve(unsealed.size());
    // Every unsealed change is rebuilt from the op set before any is sealed, so a failure leaves
    // the history as it was.
    Status rebuilt = rebuild_changes(unsealed, unsealed_heads, ops, actors, options,
                                     [&](size_t, Change&& c) { rebuilt_changes.push_back(std::move(c)); });
    if (!rebuilt) {
        history_error = Error{"stored history does not match the document: " + rebuilt.error().message};
        return *history_error;
    }
    for (size_t row = 0; row < rebuilt_changes.size(); ++row) {
        history.seal(row, rebuilt_changes[row]);
        // Each change is released right after sealing, so the rebuilt copies do not all stay in
        // memory until the end.
        rebuilt_changes[row] = Change();
    }
    history.finish_sealing();
    unsealed_heads = {};
    return {};
}

bool DocumentState::knows(const ChangeHash& hash) {
    if (history.has(hash)) return true;
    // A hash not found may belong to a change that is still unsealed, so the history is rebuilt
    // and searched again.
    return !history.complete() && ensure_history() && history.has(hash);
}

bool DocumentState::holds(const Change& change) {
    // A change is held when this actor's change with the same seq has the same hash.
    auto row = history.row_of(change.actor, change.seq);
    if (!row) return false;  // a new change: its actor has fewer
    // An unsealed row's hash is unknown until the rebuild, whose status is not checked here.
    if (!history.at(*row).hash_known) ensure_history();
    return history.has(change.hash);
}

Status DocumentState::load_chunks(std::span<const uint8_t> data, LoadBudget& budget, bool changes_only,
                                  bool defer_history) {
    std::span<const uint8_t> in = data;
    // The heads are worked out once, when the chunks are in (or one failed).
    History::Batch batch(history);
    while (!in.empty()) {
        // Kept to tell whether this chunk starts the input, for the save cache below.
        const uint8_t* chunk_start = in.data();
        auto chunk = read_chunk(in);
        if (!chunk) return chunk.error();
        std::vector<Change> changes;
        switch (chunk->type) {
        case kDocumentChunk: {
            // apply_changes accepts only change chunks.
            if (changes_only) return Error{"not a change chunk"};
            if (!checksum_matches(*chunk)) return Error{"bad checksum"};
            // Only a document with no history, waiting or pending ops can take the stored ops
            // directly.
            bool into_empty = history.size() == 0 && waiting.empty() && pending.empty();
            if (into_empty) {
                // Into an empty document the stored ops go straight into the op set.
                detail::OpSet fresh_ops(actors);
                auto read = read_document(chunk->contents, actors, budget, fresh_ops);
                if (!read) return read.error();
                auto heads = deferrable_heads(*read);
                History fresh;
                if (defer_history && heads) {
                    // The rows stay unsealed and the stored heads are kept for ensure_history to
                    // rebuild from later.
                    fresh.add_unsealed(std::move(read->rows), *heads);
                    unsealed_heads = read->heads;
                } else {
                    RebuildOptions options;
                    // The rebuilt changes may use only the ops left in the budget.
                    options.max_ops = budget.ops_left();
                    fresh.reserve(read->rows.size(), 0);
                    History::Batch fresh_batch(fresh);
                    Status rebuilt = rebuild_changes(read->rows, read->heads, fresh_ops, actors, options,
                                                     [&](size_t, Change&& c) { fresh.add(std::move(c)); });
                    if (!rebuilt) return rebuilt;
                }
                ops.swap(fresh_ops);
                history = std::move(fresh);
                // Only when this chunk is the entire input are its bytes exactly what a save would
                // return.
                if (in.empty() && chunk_start == data.data()) {
                    // The whole input was this one chunk: it is what saving would write.
                    if (read->as_saved_compressed) saved_chunk[1] = SavedChunk{history.size(), Bytes(data.begin(), data.end())};
                    if (read->as_saved_uncompressed) saved_chunk[0] = SavedChunk{history.size(), Bytes(data.begin(), data.end())};
                }
                // These changes are already in the history, so receive is skipped.
                continue;
            }
            detail::OpSet scratch(actors);
            // Into a document that already has content, the chunk's changes are decoded and then
            // received like any incoming changes.
            auto decoded = decode_document(chunk->contents, actors, budget, true,
                                           [&](Change&& c) { changes.push_back(std::move(c)); }, scratch);
            if (!decoded) return decoded.error();
            break;
        }
        case kChangeChunk:
        case kCompressedChangeChunk: {
            ByteVec inflated;
            std::span<const uint8_t> contents = chunk->contents;
            if (chunk->type == kCompressedChangeChunk) {
                // The inflated size is capped by the budget, so a chunk that expands too far fails
                // instead of allocating.
                auto raw = inflate_raw(contents, budget.expanded_bytes_left());
                if (!raw) return raw.error();
                budget.take_expanded_bytes(raw->size());
                inflated = std::move(*raw);
                contents = inflated;
            }
            auto decoded = decode_change(contents, actors, budget);
            if (!decoded) return decoded.error();
            // The chunk's checksum must equal the leading bytes of the decoded change's hash.
            if (!std::equal(chunk->checksum.begin(), chunk->checksum.end(), decoded->hash.bytes.begin()))
                return Error{"bad checksum"};
            changes.push_back(std::move(*decoded));
            break;
        }
        default:
            return Error{"unknown chunk type: " + std::to_string(chunk->type)};
        }
        // Each chunk's changes are received before the next chunk is read.
        if (Status st = receive(std::move(changes)); !st) return st;
    }
    return {};
}

Status DocumentState::receive(std::vector<Change> changes) {
    bool woke = false;  // whether an applied change is one a waiting change needs
    for (Change& c : changes) {
        // Duplicates are skipped, whether already waiting or already in the history.
        if (waiting_hashes.count(c.hash) || holds(c)) continue;
        bool ready = std::all_of(c.deps.begin(), c.deps.end(), [&](const ChangeHash& d) { return knows(d); });
        // knows may have run a failed rebuild, after which whether a change is new cannot be told.
        if (history_error) return *history_error;  // whether it is new cannot be told
        if (ready) {
            const ChangeHash hash = c.hash;
            if (Status st = apply(std::move(c)); !st) return st;
            // Only applying a change some waiting change needs triggers a drain.
            woke = woke || waited_for.count(hash) != 0;
        } else {
            // Its deps are noted so that their arrival wakes the waiting changes.
            for (const ChangeHash& dep : c.deps) waited_for.insert(dep);
            waiting_hashes.insert(c.hash);
            waiting.push_back(std::move(c));
        }
    }
    return woke ? drain_waiting() : Status{};
}

Status DocumentState::apply(Change change) {
    // The seq must be exactly one past the actor's last: after seq 4 only 5 is accepted.
    if (change.seq != history.last_seq(change.actor) + 1) return Error{"change sequence out of order"};
    // Validated before applying, so a rejected change leaves the op set unchanged.
    if (Status st = ops.validate(change); !st) return st;
    ops.apply(std::move(change.ops), change.start_op, change.actor);
    history.add(std::move(change));
    return {};
}

// The waiting changes go in in the order repeated passes over the list would take them (each
// pass applies, in list order, every change ready when the pass reaches it), which keeps the
// history's order independent of how the work is done; but only a change that was waited for
// is looked at again when it arrives, so draining takes time linear in the waiting changes.
Status DocumentState::drain_waiting() {
    std::unordered_map<ChangeHash, std::vector<size_t>, ChangeHashHasher> waiters;  // by a missing dep
    std::vector<size_t> lacking(waiting.size(), 0);  // missing deps of each waiting change
    using MinHeap = std::priority_queue<size_t, std::vector<size_t>, std::greater<>>;
    MinHeap this_pass, next_pass;
    for (size_t i = 0; i < waiting.size(); ++i) {
        for (const ChangeHash& dep : waiting[i].deps)
            if (!knows(dep)) {
                waiters[dep].push_back(i);
                ++lacking[i];
            }
        // Changes with every dep known start in the first pass.
        if (lacking[i] == 0) this_pass.push(i);
    }
    std::vector<bool> taken(waiting.size(), false);
    Status result;
    while (!this_pass.empty()) {
        // The smallest index first, which is list order within a pass.
        const size_t i = this_pass.top();
        this_pass.pop();
        taken[i] = true;
        Change change = std::move(waiting[i]);
        waiting_hashes.erase(change.hash);
        const ChangeHash hash = change.hash;
        // A change the history already holds is not applied again, but still unblocks its waiters.
        if (!holds(change)) {
            // An error stops the drain; the failed change is already marked taken and so leaves
            // the waiting list.
            if (Status st = apply(std::move(change)); !st) {
                result = st;
                break;
            }
        }
        if (auto it = waiters.find(hash); it != waiters.end())
            for (size_t w : it->second)
                if (--lacking[w] == 0) (w > i ? this_pass : next_pass).push(w);
        // When a pass runs out, the next one begins.
        if (this_pass.empty()) std::swap(this_pass, next_pass);
    }
    size_t kept = 0;
    // Untaken changes are moved down in their order and the list is shrunk to them.
    for (size_t i = 0; i < waiting.size(); ++i)
        if (!taken[i]) waiting[kept++] = std::move(waiting[i]);
    waiting.resize(kept);
    waited_for.clear();
    // `waited_for` is rebuilt from the changes still waiting.
    for (const Change& c : waiting)
        for (const ChangeHash& dep : c.deps)
            if (!history.has(dep)) waited_for.insert(dep);
    return result;
}

}  // namespace automerge
