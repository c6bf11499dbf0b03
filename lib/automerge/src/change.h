// A change: the ops one actor committed together, and its chunk encoding.
#pragma once

#include "actor_table.h"
#include "columns.h"
#include "load_budget.h"
#include "stored_value.h"

#include <automerge/types.h>

#include <span>

namespace automerge::detail {

enum Action : uint8_t {
    kMakeMap = 0,
    kSet = 1,
    kMakeList = 2,
    kDelete = 3,
    kMakeText = 4,
    kIncrement = 5,
    kMakeTable = 6,
    kMark = 7,
};

inline bool is_make_action(uint8_t action) {
    return action == kMakeMap || action == kMakeList || action == kMakeText || action == kMakeTable;
}

// A map key, or an element of a sequence (counter 0 is the head, before the first element).
struct Key {
    bool is_map = true;
    std::string map_key;
    OpId elem;

    static Key map(std::string k) { Key key; key.map_key = std::move(k); return key; }
    static Key element(OpId id) { Key key; key.is_map = false; key.elem = id; return key; }
    bool is_head() const { return !is_map && elem.counter == 0; }
};

struct ChangeOp {
    OpId obj;  // counter 0: the root
    Key key;
    bool insert = false;
    uint8_t action = kSet;
    Scalar value;
    std::vector<OpId> pred;  // Lamport order
    bool expand = false;
    std::optional<std::string> mark_name;
};

struct Change {
    ChangeHash hash;
    uint32_t actor = 0;
    uint64_t seq = 0;
    uint64_t start_op = 0;
    int64_t time = 0;
    std::optional<std::string> message;
    std::vector<ChangeHash> deps;  // ascending
    ByteVec extra;
    std::vector<ChangeOp> ops;
    ByteVec chunk;  // the uncompressed change chunk, as hashed
    size_t op_count = 0;  // set when sealed; stays when the ops are dropped

    uint64_t max_op() const { return start_op + op_count - 1; }
};

// A key by reference: a map key's text stays where it is stored.
struct KeyRef {
    bool is_map = true;
    std::string_view map_key;
    OpId elem;

    KeyRef() = default;
    KeyRef(const Key& key) : is_map(key.is_map), map_key(key.map_key), elem(key.elem) {}
    static KeyRef map(std::string_view k) { KeyRef key; key.map_key = k; return key; }
    static KeyRef element(OpId id) { KeyRef key; key.is_map = false; key.elem = id; return key; }
};

inline Key to_key(const KeyRef& ref) {
    return ref.is_map ? Key::map(std::string(ref.map_key)) : Key::element(ref.elem);
}

// A value by reference, as the caller holds it: a Scalar, or the op set's stored form.
struct ValueRef {
    const Scalar* scalar = nullptr;
    const StoredValue* stored = nullptr;

    explicit ValueRef(const Scalar& value) : scalar(&value) {}
    explicit ValueRef(const StoredValue& value) : stored(&value) {}
    Scalar materialize() const { return scalar ? *scalar : stored->scalar(); }
};

// An op of a change by reference, so changes can be encoded from wherever their ops live.
struct ChangeOpRef {
    OpId obj;
    KeyRef key;
    bool insert;
    uint8_t action;
    ValueRef value;
    std::span<const OpId> pred;
    bool expand;
    const std::string* mark_name;  // null: not a mark

    static ChangeOpRef of(const ChangeOp& op) {
        return {op.obj, op.key, op.insert, op.action, ValueRef(op.value), op.pred, op.expand,
                op.mark_name ? &*op.mark_name : nullptr};
    }
};

// The contents of the change's chunk: its header fields with `ops` (ignoring `change.ops`).
ByteVec encode_change_contents(const Change& change, std::span<const ChangeOpRef> ops, const ActorTable& actors);
// The contents of the change's chunk, with its own ops.
ByteVec encode_change_contents(const Change& change, const ActorTable& actors);
// Encodes the change's contents and wraps them in a chunk, filling in `chunk` and `hash`.
void seal_change(Change& change, const ActorTable& actors);

// Decodes the contents of an uncompressed change chunk. Actors are interned into `actors`. The
// encoding must be the canonical one (the one `seal_change` writes), so that a document saved
// later reproduces the same hash. The ops, and the key and mark name each op holds (a run may
// repeat one for every op), are taken from `budget`.
Result<Change> decode_change(std::span<const uint8_t> contents, ActorTable& actors, LoadBudget& budget);

}  // namespace automerge::detail
