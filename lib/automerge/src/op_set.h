// Every object of a document and every op that ever wrote to it.
#pragma once

#include "map_entries.h"
#include "op.h"
#include "op_columns.h"
#include "sequence.h"

#include <memory>
#include <optional>
#include <vector>

namespace automerge::detail {

struct Object {
    Object() = default;
    Object(OpId made_by, ObjType t) : id(made_by), type(t) {}
    OpId id;  // the op that made it (the root: counter 0)
    ObjType type = ObjType::Map;

    // The keys of a map or table object with their ops. Made on first change, as the sequence is.
    const MapEntries& map() const { return m_map ? *m_map : empty_map(); }
    // `keys`: the op set's, which names the keys of all its maps.
    MapEntries& edit_map(const KeyTable& keys) {
        if (!m_map) m_map = std::make_unique<MapEntries>(&keys);
        return *m_map;
    }

    bool is_sequence() const { return type == ObjType::List || type == ObjType::Text; }
    // The elements of a list or text object. Most lists of a document stay empty, so the
    // sequence is made on first use; until then reading sees an empty one.
    const Sequence& seq() const { return m_seq ? *m_seq : empty_sequence(type == ObjType::Text); }
    Sequence& seq() {
        if (!m_seq) m_seq = std::make_unique<Sequence>(type == ObjType::Text);
        return *m_seq;
    }

private:
    static const Sequence& empty_sequence(bool text);
    static const MapEntries& empty_map();
    std::unique_ptr<MapEntries> m_map;
    std::unique_ptr<Sequence> m_seq;
};

// Objects by number in the order they were made; they never move and are never dropped.
class ObjectStore {
public:
    uint32_t size() const { return m_size; }
    Object& operator[](uint32_t i) { return m_chunks[i >> kChunkBits][i & kChunkMask]; }
    const Object& operator[](uint32_t i) const { return m_chunks[i >> kChunkBits][i & kChunkMask]; }
    uint32_t add(Object object);

private:
    static constexpr uint32_t kChunkBits = 12;
    static constexpr uint32_t kChunkMask = (1u << kChunkBits) - 1;
    std::vector<std::unique_ptr<Object[]>> m_chunks;
    uint32_t m_size = 0;
};

// Object numbers by the id of the op that made them: one flat array of 4-byte slots, the ids
// compared on the objects themselves (which a lookup goes on to use anyway).
class ObjectIndex {
public:
    void set(const ObjectStore& objects, uint32_t number);
    std::optional<uint32_t> find(const ObjectStore& objects, OpId id) const;
    size_t size() const { return m_size; }

private:
    size_t probe(const ObjectStore& objects, OpId id) const;
    void grow(const ObjectStore& objects);
    std::vector<uint32_t> m_slots;  // object number + 1; 0: empty
    size_t m_size = 0;
};

class OpSet {
public:
    explicit OpSet(const ActorTable& actors);

    Object* object(OpId id);
    const Object* object(OpId id) const;
    // Objects in Lamport order of the ops that made them, the root first. Valid until the next
    // object is made.
    const std::vector<const Object*>& objects_in_order() const;

    // Checks that every op of a change names objects and elements that exist (or that earlier
    // ops of the same change create), before anything is applied.
    Status validate(const Change& change) const;
    // Applies the ops of a validated change, taking their values.
    void apply(std::vector<ChangeOp> ops, uint64_t start_op, uint32_t actor);
    void apply_op(const ChangeOp& op, OpId id);
    void apply_op(ChangeOp&& op, OpId id);

    uint64_t max_op() const { return m_max_op; }

    // Exchanges contents with another op set over the same actors.
    void swap(OpSet& other) noexcept;

private:
    friend class OpSetLoader;
    void make_object(uint8_t action, OpId id);

    const ActorTable& m_actors;
    std::unique_ptr<KeyTable> m_keys = std::make_unique<KeyTable>();  // goes where its objects go
    ObjectStore m_storage;
    ObjectIndex m_objects;
    uint64_t m_max_op = 0;
    // The objects in order as last asked for; those made since are the store's from m_ordered_upto.
    mutable std::vector<const Object*> m_ordered;
    mutable uint32_t m_ordered_upto = 0;
};

// Fills an empty op set straight from a document's stored ops, one row at a time, in the order
// the set keeps them: objects by creation, map keys in byte order, sequences in element order.
class OpSetLoader {
public:
    explicit OpSetLoader(OpSet& ops) : m_ops(ops) {}
    // Takes the row's value, succ list and mark name.
    Status add(OpRow& row);
    // How many plain characters may follow `last` (a document op id) straight away: those that
    // go on the text run it ended; 0 when it did not end one.
    uint32_t char_room_after(OpId last) const;
    // Adds `count` such characters, ids following `last` (at most char_room_after(last)).
    void add_chars(OpId last, uint32_t count, std::string_view text);
    // Call after the last row.
    void finish();

private:
    // Increments add to the counters that list them as successors. They are tallied once all the
    // ops of their key or element are in (successors come later in the same list), and an
    // element's visibility is worked out then too: doing either as each op came would take time
    // quadratic in the ops of one key or element.
    void settle_increments(OpList& ops);
    void settle_last_element(Object& sequence);

    OpSet& m_ops;
    Object* m_current = nullptr;
    OpId m_current_id;
    OpList* m_key_ops = nullptr;  // the ops of the current map key
    bool m_increments_pending = false;  // the current key's or element's ops hold increments
    bool m_last_element_stale = false;  // ops were added to the last element since its refresh
};

ObjType object_type_for(uint8_t make_action);

}  // namespace automerge::detail
