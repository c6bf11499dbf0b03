// The op columns shared by change chunks (with pred lists) and document chunks (with op ids and
// succ lists). Actor numbers here are the chunk's own indexes, not the document's.
#pragma once

#include "change.h"
#include "column_set.h"

namespace automerge::detail {

struct OpRow {
    OpId obj;
    Key key;
    OpId id;  // document chunks only
    bool insert = false;
    uint8_t action = kSet;
    Scalar value;
    std::vector<OpId> ids;  // pred in a change, succ in a document
    bool expand = false;
    std::optional<std::string> mark_name;
};

enum class OpLayout { Change, Document };

class OpColumnsEncoder {
public:
    explicit OpColumnsEncoder(OpLayout layout = OpLayout::Change) : m_layout(layout) {}
    // Starts over with empty columns, keeping the buffers.
    void reset(OpLayout layout);
    // `actor_map` turns document actor indexes into this chunk's indexes.
    void append(const OpRow& row, const std::vector<uint32_t>& actor_map);
    // Row parts passed separately, so callers need not copy values into an OpRow.
    void append(OpId obj, const KeyRef& key, OpId id, bool insert, uint8_t action, const ValueRef& value,
                std::span<const OpId> ids, bool expand, const std::string* mark_name,
                const std::vector<uint32_t>& actor_map);
    // A row without its object, and then the object of `rows` rows at once.
    void append_row(const KeyRef& key, OpId id, bool insert, uint8_t action, const ValueRef& value,
                    std::span<const OpId> ids, bool expand, const std::string* mark_name,
                    const std::vector<uint32_t>& actor_map);
    void append_object(OpId obj, size_t rows, const std::vector<uint32_t>& actor_map);
    // The rows (without their object) of plain characters typed one after another: character i
    // has id (first.counter + i, first.actor), is inserted after character i - 1 (the first
    // after `insert_after`) and is one code point of `text`; no successors.
    void append_text_run(OpId insert_after, OpId first, std::string_view text, uint32_t count,
                         const std::vector<uint32_t>& actor_map);
    // The same for elements of any single value each (no successors, no expand, no mark).
    void append_plain_elements(OpId insert_after, OpId first, std::span<const StoredValue* const> values,
                               const std::vector<uint32_t>& actor_map);
    // The rows (without their object) of map keys each set once, by ops with consecutive ids
    // from `first`, with no successors, no expand and no mark.
    void append_plain_map_entries(OpId first, std::span<const std::string* const> keys,
                                  std::span<const StoredValue* const> values, const std::vector<uint32_t>& actor_map);
    // The columns refer to this encoder's buffers, valid until it is reset or dropped.
    std::vector<Column> finish();

private:
    // Every column but the object and the value of a chain of plain inserts (see above).
    void append_chain(OpId insert_after, OpId first, size_t count, const std::vector<uint32_t>& actor_map);

    OpLayout m_layout;
    UIntRleEncoder m_obj_actor, m_obj_counter, m_key_actor, m_id_actor, m_action, m_value_meta, m_ids_group, m_ids_actor;
    DeltaEncoder m_key_counter, m_id_counter, m_ids_counter;
    StringRleEncoder m_key_string, m_mark_name;
    BooleanEncoder m_insert, m_expand;
    ByteVec m_value_raw;
    bool m_any_expand = false;
};

class OpColumnsDecoder {
public:
    OpColumnsDecoder(const ColumnSlices& columns, OpLayout layout, size_t actor_count);
    bool done() const;
    // Reads the next row; actor indexes are checked against the chunk's actor count.
    Status next(OpRow& row);
    // The rows that go on typing right after the row read last, whose object was `obj` and id
    // `last` (this chunk's actor numbers): each a plain string of one code point, inserted after
    // the row before it with the next id, with nothing else set. Takes up to `limit` of them at
    // once, hands over their characters' bytes and returns how many (0: the next row is not one).
    size_t take_char_run(OpId obj, OpId last, size_t limit, std::string_view& text);

private:
    OpLayout m_layout;
    size_t m_actor_count;
    UIntRleDecoder m_obj_actor, m_obj_counter, m_key_actor, m_id_actor, m_action, m_value_meta, m_ids_group, m_ids_actor;
    DeltaDecoder m_key_counter, m_id_counter, m_ids_counter;
    StringRleDecoder m_key_string, m_mark_name;
    BooleanDecoder m_insert, m_expand;
    std::span<const uint8_t> m_value_raw;
};

namespace op_column {
constexpr uint32_t kObjActor = column_spec(0, kColActor);
constexpr uint32_t kObjCounter = column_spec(0, kColUInt);
constexpr uint32_t kKeyActor = column_spec(1, kColActor);
constexpr uint32_t kKeyCounter = column_spec(1, kColDelta);
constexpr uint32_t kKeyString = column_spec(1, kColString);
constexpr uint32_t kIdActor = column_spec(2, kColActor);
constexpr uint32_t kIdCounter = column_spec(2, kColDelta);
constexpr uint32_t kInsert = column_spec(3, kColBoolean);
constexpr uint32_t kAction = column_spec(4, kColUInt);
constexpr uint32_t kValueMeta = column_spec(5, kColValueMeta);
constexpr uint32_t kValueRaw = column_spec(5, kColValue);
constexpr uint32_t kPredGroup = column_spec(7, kColGroup);
constexpr uint32_t kPredActor = column_spec(7, kColActor);
constexpr uint32_t kPredCounter = column_spec(7, kColDelta);
constexpr uint32_t kSuccGroup = column_spec(8, kColGroup);
constexpr uint32_t kSuccActor = column_spec(8, kColActor);
constexpr uint32_t kSuccCounter = column_spec(8, kColDelta);
constexpr uint32_t kExpand = column_spec(9, kColBoolean);
constexpr uint32_t kMarkName = column_spec(10, kColString);
}  // namespace op_column

}  // namespace automerge::detail
