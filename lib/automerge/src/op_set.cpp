/*
 * Holds a document's objects and applies ops to them. Objects live in an `ObjectStore` of fixed
 * chunks and are found by id through `ObjectIndex`, an open-addressing table of store numbers; the
 * constructor adds the root map as number 0. A change is meant to be checked with `validate` and
 * then applied op by op, where each op is added as a successor of its preds and kept in Lamport
 * order, and make actions add new objects. `OpSetLoader` builds the set from a document's rows
 * instead, which must come sorted by object, key and id. It defers increment tallies and
 * last-element refreshes until it leaves an element, key or object, so `finish` must follow the
 * last row.
 */
#include "op_set.h"

#include <algorithm>
#include <utility>
#include <unordered_set>

namespace automerge::detail {

// Any action other than the list, text and table makers maps to Map.
ObjType object_type_for(uint8_t make_action) {
    switch (make_action) {
    case kMakeList:
        return ObjType::List;
    case kMakeText:
        return ObjType::Text;
    case kMakeTable:
        return ObjType::Table;
    default:
        return ObjType::Map;
    }
}

// One per thread: reading an empty sequence may set up its (empty) index.
const Sequence& Object::empty_sequence(bool text) {
    thread_local const Sequence empty_list(false), empty_text(true);
    // The flag picks between two per-thread instances, one for lists and one for text.
    return text ? empty_text : empty_list;
}

// A new chunk of 2^kChunkBits objects is allocated whenever the count reaches a multiple of that
// size, including at 0. Earlier chunks are separate allocations, so objects already added stay at
// their addresses. The return value is the new object's number.
uint32_t ObjectStore::add(Object object) {
    if ((m_size & kChunkMask) == 0) m_chunks.push_back(std::make_unique<Object[]>(size_t{1} << kChunkBits));
    (*this)[m_size] = std::move(object);
    return m_size++;
}

// Linear probing from the hashed start gives the slot holding `id`, or the first empty one. Slots
// hold store number + 1, so 0 means empty. The mask needs a power-of-two size, which `grow` keeps
// (16, 32, …).
size_t ObjectIndex::probe(const ObjectStore& objects, OpId id) const {
    // Consecutive counters of one actor go to consecutive slots, each actor from its own offset.
    const size_t mask = m_slots.size() - 1;
    size_t i = static_cast<size_t>(id.counter + id.actor * 0x9e3779b97f4a7c15ULL) & mask;
    while (m_slots[i] != 0 && !(objects[m_slots[i] - 1].id == id)) i = (i + 1) & mask;
    return i;
}

// Doubles the table, starting from 16, and re-probes every taken slot into the new one.
void ObjectIndex::grow(const ObjectStore& objects) {
    std::vector<uint32_t> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 16 : old.size() * 2, 0);
    for (uint32_t slot : old)
        if (slot != 0) m_slots[probe(objects, objects[slot - 1].id)] = slot;
}

void ObjectIndex::set(const ObjectStore& objects, uint32_t number) {
    // Keeps the table at most half full, so that `probe` always finds an empty slot. E.g. with 16
    // slots and 7 entries, (7 + 1) * 2 = 16 does not grow the table; at 8 entries, 18 > 16 grows
    // it to 32.
    if ((m_size + 1) * 2 > m_slots.size()) grow(objects);
    uint32_t& slot = m_slots[probe(objects, objects[number].id)];
    // Setting an id already present replaces its number without counting it again.
    if (slot == 0) ++m_size;
    slot = number + 1;
}

std::optional<uint32_t> ObjectIndex::find(const ObjectStore& objects, OpId id) const {
    // An empty table has no mask to probe with.
    if (m_slots.empty()) return std::nullopt;
    uint32_t slot = m_slots[probe(objects, id)];
    if (slot == 0) return std::nullopt;
    return slot - 1;
}

const MapEntries& Object::empty_map() {
    static const MapEntries empty(nullptr);
    return empty;
}

OpSet::OpSet(const ActorTable& actors) : m_actors(actors) {
    // The root object: map type, zero id, store number 0.
    m_objects.set(m_storage, m_storage.add(Object(OpId{}, ObjType::Map)));
}

Object* OpSet::object(OpId id) {
    std::optional<uint32_t> found = m_objects.find(m_storage, id);
    return found ? &m_storage[*found] : nullptr;
}

const Object* OpSet::object(OpId id) const {
    std::optional<uint32_t> found = m_objects.find(m_storage, id);
    return found ? &m_storage[*found] : nullptr;
}

// The result is cached. `m_ordered` holds the objects up to `m_ordered_upto` in Lamport order by
// id, and each call adds only the objects made since.
const std::vector<const Object*>& OpSet::objects_in_order() const {
    if (m_ordered_upto == m_storage.size()) return m_ordered;
    auto less = [&](const Object* a, const Object* b) { return lamport_less(m_actors, a->id, b->id); };
    const auto before = static_cast<ptrdiff_t>(m_ordered.size());
    m_ordered.reserve(m_storage.size());
    // Objects are made in order as a document loads, and mostly as it is edited.
    bool sorted = true;
    for (uint32_t i = m_ordered_upto; i < m_storage.size(); ++i) {
        const Object* object = &m_storage[i];
        // Only the new tail is checked for order. Sorting is skipped when each new object follows
        // the one before it.
        if (static_cast<ptrdiff_t>(m_ordered.size()) > before && less(object, m_ordered.back())) sorted = false;
        m_ordered.push_back(object);
    }
    m_ordered_upto = m_storage.size();
    if (!sorted) std::sort(m_ordered.begin() + before, m_ordered.end(), less);
    // Merges the sorted old prefix with the sorted new tail.
    std::inplace_merge(m_ordered.begin(), m_ordered.begin() + before, m_ordered.end(), less);
    return m_ordered;
}

// Checks the ops in turn without changing the set; `counter` is the id counter of the op being
// checked.
Status OpSet::validate(const Change& change) const {
    // An op may name objects and elements that earlier ops of the same change create: those have
    // this change's actor and a counter between its start and the op's own.
    uint64_t counter = change.start_op;
    // Gives the earlier op of this change that has id `id`, found at index counter - start_op.
    auto made_earlier = [&](const OpId& id) -> const ChangeOp* {
        if (id.actor != change.actor || id.counter < change.start_op || id.counter >= counter) return nullptr;
        return &change.ops[id.counter - change.start_op];
    };
    for (const ChangeOp& op : change.ops) {
        OpId id{counter, change.actor};
        // Only ids that made an object are in the index, so this catches a new id that clashes
        // with an existing object.
        if (object(id)) return Error{"duplicate op id"};
        std::optional<ObjType> type;
        const Object* target = object(op.obj);
        if (target) {
            type = target->type;
        } else if (const ChangeOp* maker = made_earlier(op.obj); maker && is_make_action(maker->action)) {
            type = object_type_for(maker->action);
        } else {
            return Error{"op refers to a missing object"};
        }
        bool sequence = *type == ObjType::List || *type == ObjType::Text;
        // Maps and tables take string keys; lists and text take element keys.
        if (op.key.is_map == sequence) return Error{"op key does not fit its object"};
        if (!op.key.is_map && !op.key.is_head()) {
            const ChangeOp* inserter = made_earlier(op.key.elem);
            // An element is known if an earlier op of this change inserted it into the same
            // object, or if the existing object already has it. An object made in this change has
            // only the first path.
            bool known = (inserter && inserter->insert && inserter->obj == op.obj) ||
                         (target && target->seq().find(op.key.elem));
            if (!known) return Error{"op refers to a missing element"};
        }
        // Only an insert may use the head of a list as its key.
        if (!op.insert && !op.key.is_map && op.key.is_head()) return Error{"op targets the head of a list"};
        if (op.action == kMark && !sequence) return Error{"mark outside a sequence"};
        ++counter;
    }
    return {};
}

// Op ids run from start_op up by one per op. `apply_op` looks up objects and elements without
// checking them, so the ops must have passed `validate`.
void OpSet::apply(std::vector<ChangeOp> ops, uint64_t start_op, uint32_t actor) {
    uint64_t counter = start_op;
    for (ChangeOp& op : ops) apply_op(std::move(op), OpId{counter++, actor});
}

void OpSet::make_object(uint8_t action, OpId id) {
    m_objects.set(m_storage, m_storage.add(Object(id, object_type_for(action))));
}

namespace {

// Takes over the fields an op keeps. The mark name is moved when the change op is an rvalue.
template <class ChangeOpRef>
Op op_from(ChangeOpRef&& change_op, OpId id) {
    Op op;
    op.id = id;
    op.action = change_op.action;
    op.insert = change_op.insert;
    op.expand = change_op.expand;
    op.value = StoredValue(change_op.value);
    op.set_mark_name(std::forward<ChangeOpRef>(change_op).mark_name);
    return op;
}

// Records `op` as the successor of every op in `ops` that it names in `pred`.
void link_preds(const ActorTable& actors, OpList& ops, const ChangeOp& change_op, OpId id) {
    // For each pred, only the first op with that id takes the new id as a successor. An increment
    // also adds its amount to that op, with unsigned amounts cast to int64_t.
    for (const OpId& p : change_op.pred) {
        for (Op& target : ops) {
            if (!(target.id == p)) continue;
            insert_ordered(actors, target.succ.edit(), id);
            if (change_op.action == kIncrement)
                target.add_increment(change_op.value.type == ScalarType::Uint ? static_cast<int64_t>(change_op.value.uint_value)
                                                                              : change_op.value.int_value);
            break;
        }
    }
}

// Walks back from the end while `op` is earlier, but never below `first`. For example, in an
// element with ops at index 0 (its insert) and 1, passing first = 1 keeps the new op behind the
// insert.
void insert_op_ordered(const ActorTable& actors, OpList& ops, Op op, size_t first) {
    size_t pos = ops.size();
    while (pos > first && lamport_less(actors, op.id, ops[pos - 1].id)) --pos;
    ops.insert(pos, std::move(op));
}

}  // namespace

void OpSet::apply_op(const ChangeOp& change_op, OpId id) { apply_op(ChangeOp(change_op), id); }

void OpSet::apply_op(ChangeOp&& change_op, OpId id) {
    // Tracks the largest op counter applied.
    m_max_op = std::max(m_max_op, id.counter);
    Object& obj = *object(change_op.obj);
    if (change_op.key.is_map) {
        // A delete on a key that has no ops does nothing. Otherwise, the key string is interned
        // before its op list is added.
        OpList* found = obj.edit_map(*m_keys).find(change_op.key.map_key);
        if (!found) {
            if (change_op.action == kDelete) return;
            found = &obj.edit_map(*m_keys).find_or_add(m_keys->intern(change_op.key.map_key));
        }
        OpList& ops = *found;
        link_preds(m_actors, ops, change_op, id);
        // Both `makes` and `action` are read before `change_op` is moved into the new op.
        bool makes = is_make_action(change_op.action);
        uint8_t action = change_op.action;
        // Deletes are not stored: their only effect is the successors they add to their preds.
        if (action != kDelete) insert_op_ordered(m_actors, ops, op_from(std::move(change_op), id), 0);
        if (makes) make_object(action, id);
        return;
    } else if (change_op.insert) {
        // The sequence places the inserting op after `key.elem`.
        obj.seq().insert(m_actors, change_op.key.elem, op_from(std::move(change_op), id));
    } else {
        auto loc = obj.seq().find(change_op.key.elem);
        Element& element = obj.seq().at(*loc);
        link_preds(m_actors, element.ops, change_op, id);
        // A non-insert op goes behind the element's insert (index 0), and a delete again only
        // marks its preds.
        if (change_op.action != kDelete) insert_op_ordered(m_actors, element.ops, op_from(std::move(change_op), id), 1);
        // The element's ops have changed, so it is refreshed.
        obj.seq().refresh(*loc);
    }
    // Reached only by the two sequence paths; the map path returns after making its object.
    if (is_make_action(change_op.action)) make_object(change_op.action, id);
}

}  // namespace automerge::detail

namespace automerge::detail {

// `m_actors` is a reference and stays with each set.
void OpSet::swap(OpSet& other) noexcept {
    std::swap(m_keys, other.m_keys);
    std::swap(m_storage, other.m_storage);
    std::swap(m_objects, other.m_objects);
    std::swap(m_max_op, other.m_max_op);
    std::swap(m_ordered, other.m_ordered);
    std::swap(m_ordered_upto, other.m_ordered_upto);
}

void OpSetLoader::settle_increments(OpList& ops) {
    // Runs only after `add` has seen an increment in the current list, and clears the flag.
    if (!m_increments_pending) return;
    m_increments_pending = false;
    const ActorTable& actors = m_ops.m_actors;
    auto by_id = [&](const Op& op, const OpId& id) { return lamport_less(actors, op.id, id); };
    for (Op& target : ops)
        for (const OpId& s : target.succ) {
            // The list is in Lamport order; only ops from the target on count, as they did when
            // each increment was tallied on arrival.
            if (lamport_less(actors, s, target.id)) continue;
            // Relies on `ops` being in Lamport order, which `add` enforces, for the binary search
            // of each successor.
            const Op* increment = std::lower_bound(ops.begin(), ops.end(), s, by_id);
            if (increment == ops.end() || !(increment->id == s) || increment->action != kIncrement) continue;
            Scalar amount = increment->value.scalar();
            target.add_increment(amount.type == ScalarType::Uint ? static_cast<int64_t>(amount.uint_value)
                                                                 : amount.int_value);
        }
}

void OpSetLoader::settle_last_element(Object& sequence) {
    // Nothing to do unless an increment is pending or a non-insert op joined the last element. The
    // last element's increments are settled, and the element is then refreshed.
    if (!m_increments_pending && !m_last_element_stale) return;
    if (Element* last = sequence.seq().last()) {
        settle_increments(last->ops);
        sequence.seq().refresh_last();
    }
    m_last_element_stale = false;
}

void OpSetLoader::finish() {
    // Settles whichever object is current. For a sequence, its last element is settled and
    // appending is closed; for a map, the open key list is settled and the entries are trimmed.
    if (!m_current) return;
    if (m_current->is_sequence()) {
        settle_last_element(*m_current);
        m_current->seq().finish_appending();
    } else {
        if (m_key_ops) settle_increments(*m_key_ops);
        m_current->edit_map(*m_ops.m_keys).shrink_to_fit();
    }
}

uint32_t OpSetLoader::char_room_after(OpId last) const {
    // Only a text object takes character runs; anything else gets 0.
    if (!m_current || m_current->type != ObjType::Text) return 0;
    return std::as_const(*m_current).seq().run_room_after(last);
}

// The bulk counterpart of `add` for rows taken by `take_char_run`. Their ids are last.counter + 1
// through last.counter + count, so the largest is last.counter + count.
void OpSetLoader::add_chars(OpId last, uint32_t count, std::string_view text) {
    settle_last_element(*m_current);
    m_current->seq().extend_last_run(count, text);
    m_ops.m_max_op = std::max(m_ops.m_max_op, last.counter + count);
}

Status OpSetLoader::add(OpRow& row) {
    const ActorTable& actors = m_ops.m_actors;
    // Made only on the error path: an Error owns its text.
    auto out_of_order = [] { return Error{"document ops are out of order"}; };
    // Rows must come grouped by object, with objects in increasing Lamport order. Moving to a new
    // object finishes the old one.
    if (!m_current || !(row.obj == m_current_id)) {
        if (m_current && !lamport_less(actors, m_current_id, row.obj)) return out_of_order();
        finish();
        m_current = m_ops.object(row.obj);
        if (!m_current) return Error{"op refers to a missing object"};
        m_current_id = row.obj;
        m_key_ops = nullptr;
    }
    Object& current = *m_current;
    if (row.key.is_map == current.is_sequence()) return Error{"op key does not fit its object"};
    m_ops.m_max_op = std::max(m_ops.m_max_op, row.id.counter);

    // A plain character is an insert into text with the set action, no expand, no successors, no
    // mark and a one-code-point string.
    if (!row.key.is_map && row.insert && current.type == ObjType::Text && row.action == kSet && !row.expand &&
        row.ids.empty() && !row.mark_name && row.value.type == ScalarType::String && is_one_code_point(row.value.bytes)) {
        // A plain character: most of a document, kept in the text's runs.
        if (!row.key.is_head() && !current.seq().is_last(row.key.elem) && !current.seq().find(row.key.elem))
            return Error{"op refers to a missing element"};
        settle_last_element(current);
        current.seq().append_char(row.id, row.key.elem, row.value.bytes);
        return {};
    }

    Op op;
    op.id = row.id;
    op.action = row.action;
    op.insert = row.insert;
    op.expand = row.expand;
    op.value = StoredValue(row.value);
    op.set_mark_name(std::move(row.mark_name));
    op.succ.assign(std::move(row.ids));
    // Successor lists must be strictly increasing in Lamport order.
    for (size_t i = 1; i < op.succ.size(); ++i)
        if (!lamport_less(actors, op.succ[i - 1], op.succ[i])) return out_of_order();
    // A document keeps no deletes; a deleted op shows only through its successors.
    if (op.action == kDelete) return Error{"a stored op cannot be a delete"};
    if (op.action == kMark && !current.is_sequence()) return Error{"mark outside a sequence"};
    bool makes = is_make_action(op.action);

    OpList* ops = nullptr;
    if (row.key.is_map) {
        // A new key starts when there is no open key list or the key differs. Keys must be
        // strictly increasing, and the previous key's increments are settled before its list is
        // left.
        if (!m_key_ops || *current.map().last_key() != row.key.map_key) {
            const std::string* last = current.map().last_key();
            if (last && !(*last < row.key.map_key)) return out_of_order();
            if (m_key_ops) settle_increments(*m_key_ops);
            m_key_ops = &current.edit_map(*m_ops.m_keys).append(m_ops.m_keys->intern(row.key.map_key));
        }
        // Within one key, ops must be in increasing Lamport order.
        if (!m_key_ops->empty() && !lamport_less(actors, m_key_ops->back().id, op.id)) return out_of_order();
        m_key_ops->push_back(std::move(op));
        ops = m_key_ops;
    } else if (row.insert) {
        if (!row.key.is_head() && !current.seq().is_last(row.key.elem) && !current.seq().find(row.key.elem))
            return Error{"op refers to a missing element"};
        Element element;
        element.ops.push_back(std::move(op));
        element.insert_after = row.key.elem;
        settle_last_element(current);
        current.seq().append(std::move(element));
        ops = &current.seq().last()->ops;
    } else {
        // A non-insert op must target the element appended last and come after its ops, so every
        // element's ops follow its insert.
        Element* last = current.seq().last();
        if (!last || !(last->id() == row.key.elem)) return out_of_order();
        if (!lamport_less(actors, last->ops.back().id, op.id)) return out_of_order();
        last->ops.push_back(std::move(op));
        ops = &last->ops;
    }
    // An increment comes after the counter it adds to (its id is greater, its key the same):
    // the counters that list it as a successor take its amount.
    if (ops->back().action == kIncrement) m_increments_pending = true;
    if (!row.key.is_map && !row.insert) m_last_element_stale = true;
    if (makes) {
        // The new object's id must not already name an object.
        if (m_ops.object(row.id)) return Error{"duplicate op id"};
        m_ops.make_object(row.action, row.id);
    }
    return {};
}

}  // namespace automerge::detail
