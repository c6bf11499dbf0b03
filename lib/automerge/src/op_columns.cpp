/*
 * Writes op rows into per-field column encoders and reads them back, for both the change layout
 * (with pred lists) and the document layout (with op ids and succ lists). On the encoding side,
 * `append` splits each row into its object columns (`append_object`) and the rest (`append_row`),
 * and the bulk helpers fill every column for whole runs of plain inserts or map entries at once.
 * Callers must keep every column at the same row count. `finish` hands out columns that still
 * point into the encoder. On the decoding side, `next` pulls one value from every column in step
 * and checks the row, while `take_char_run` skips whole runs of plain characters without building
 * rows.
 */
#include "op_columns.h"

#include "utf8.h"

#include <algorithm>

namespace automerge::detail {

using namespace op_column;

// The optional mark name goes on as a pointer, null when the row has none.
void OpColumnsEncoder::append(const OpRow& row, const std::vector<uint32_t>& actor_map) {
    append(row.obj, row.key, row.id, row.insert, row.action, ValueRef(row.value), row.ids, row.expand,
           row.mark_name ? &*row.mark_name : nullptr, actor_map);
}

void OpColumnsEncoder::append(OpId obj, const KeyRef& key, OpId id, bool insert, uint8_t action, const ValueRef& value,
                              std::span<const OpId> ids, bool expand, const std::string* mark_name,
                              const std::vector<uint32_t>& actor_map) {
    // One row's object, then the rest of that same row, so the object columns stay in step with
    // the others.
    append_object(obj, 1, actor_map);
    append_row(key, id, insert, action, value, ids, expand, mark_name, actor_map);
}

// A zero counter is the root object, written as null actor and null counter. `rows` repeats the
// same object, so a caller can write e.g. 5 rows through `append_row` and then their object once
// with rows = 5.
void OpColumnsEncoder::append_object(OpId obj, size_t rows, const std::vector<uint32_t>& actor_map) {
    if (obj.counter == 0) {
        m_obj_actor.append_nulls(rows);
        m_obj_counter.append_nulls(rows);
    } else {
        m_obj_actor.append_repeated(actor_map[obj.actor], rows);
        m_obj_counter.append_repeated(obj.counter, rows);
    }
}

void OpColumnsEncoder::append_row(const KeyRef& key, OpId id, bool insert, uint8_t action, const ValueRef& value,
                                  std::span<const OpId> ids, bool expand, const std::string* mark_name,
                                  const std::vector<uint32_t>& actor_map) {
    // A map key is only a string, with null actor and counter. A list element key is an actor and
    // counter, with a null string.
    if (key.is_map) {
        m_key_actor.append_null();
        m_key_counter.append_null();
        m_key_string.append(std::string(key.map_key));
    } else {
        // Counter 0 is the head of the list: it has no actor. Its counter is still written as 0,
        // which `next` reads back as the head.
        if (key.elem.counter == 0)
            m_key_actor.append_null();
        else
            m_key_actor.append(actor_map[key.elem.actor]);
        m_key_counter.append(static_cast<int64_t>(key.elem.counter));
        m_key_string.append_null();
    }
    // The change layout has no id columns, so `id` is not written at all there.
    if (m_layout == OpLayout::Document) {
        m_id_actor.append(actor_map[id.actor]);
        m_id_counter.append(static_cast<int64_t>(id.counter));
    }
    m_insert.append(insert);
    m_action.append(action);
    // A scalar is encoded from scratch. A stored value already holds its type code and raw bytes,
    // which are copied over as they are.
    if (value.scalar)
        encode_value(m_value_meta, m_value_raw, *value.scalar);
    else
        encode_raw_value(m_value_meta, m_value_raw, value.stored->code(), value.stored->raw());
    // The group column holds the list length, followed by that many actor and counter pairs in the
    // ids columns. An empty list writes just a 0.
    m_ids_group.append(ids.size());
    for (const OpId& p : ids) {
        m_ids_actor.append(actor_map[p.actor]);
        m_ids_counter.append(static_cast<int64_t>(p.counter));
    }
    m_expand.append(expand);
    // Remembered for `finish`, which leaves the expand column empty when no row set it.
    m_any_expand |= expand;
    if (mark_name)
        m_mark_name.append(*mark_name);
    else
        m_mark_name.append_null();
}

// Rows i = 0..count-1 of a typing chain. Row 0 is keyed by `insert_after`, and row i > 0 by the
// row before it: actor first.actor, counter first.counter + i - 1. E.g. with insert_after (5, A),
// first (10, B) and count 3, the keys are (5,A), (10,B), (11,B) and the ids are (10,B), (11,B),
// (12,B). This needs count ≥ 1, since `count - 1` is unsigned; both callers return early on zero.
// The value columns are left to the caller.
void OpColumnsEncoder::append_chain(OpId insert_after, OpId first, size_t count, const std::vector<uint32_t>& actor_map) {
    const uint64_t actor = actor_map[first.actor];
    if (insert_after.counter == 0)
        m_key_actor.append_null();
    else
        m_key_actor.append(actor_map[insert_after.actor]);
    m_key_actor.append_repeated(actor, count - 1);
    m_key_counter.append(static_cast<int64_t>(insert_after.counter));
    m_key_counter.append_consecutive(static_cast<int64_t>(first.counter), count - 1);
    m_key_string.append_nulls(count);
    if (m_layout == OpLayout::Document) {
        m_id_actor.append_repeated(actor, count);
        m_id_counter.append_consecutive(static_cast<int64_t>(first.counter), count);
    }
    // Every row in the chain is an insert with the set action, no successors, no expand and no
    // mark.
    m_insert.append_repeated(true, count);
    m_action.append_repeated(kSet, count);
    m_ids_group.append_repeated(0, count);
    m_expand.append_repeated(false, count);
    m_mark_name.append_nulls(count);
}

void OpColumnsEncoder::append_plain_map_entries(OpId first, std::span<const std::string* const> keys,
                                                std::span<const StoredValue* const> values,
                                                const std::vector<uint32_t>& actor_map) {
    // The row count comes from `keys`; `values` is read one per key, in the same order.
    const size_t count = keys.size();
    if (count == 0) return;
    m_key_actor.append_nulls(count);
    m_key_counter.append_nulls(count);
    // Each string is written one by one, so equal neighbours can still share an RLE run in the
    // string encoder.
    for (const std::string* key : keys) m_key_string.append(*key);
    if (m_layout == OpLayout::Document) {
        m_id_actor.append_repeated(actor_map[first.actor], count);
        m_id_counter.append_consecutive(static_cast<int64_t>(first.counter), count);
    }
    m_insert.append_repeated(false, count);
    m_action.append_repeated(kSet, count);
    // The stored values' codes and bytes are copied, as in `append_row`.
    for (const StoredValue* value : values) encode_raw_value(m_value_meta, m_value_raw, value->code(), value->raw());
    m_ids_group.append_repeated(0, count);
    m_expand.append_repeated(false, count);
    m_mark_name.append_nulls(count);
}

void OpColumnsEncoder::append_plain_elements(OpId insert_after, OpId first, std::span<const StoredValue* const> values,
                                             const std::vector<uint32_t>& actor_map) {
    if (values.empty()) return;
    // The chain fills every column but the values, which follow one per element.
    append_chain(insert_after, first, values.size(), actor_map);
    for (const StoredValue* value : values) encode_raw_value(m_value_meta, m_value_raw, value->code(), value->raw());
}

void OpColumnsEncoder::append_text_run(OpId insert_after, OpId first, std::string_view text, uint32_t count,
                                       const std::vector<uint32_t>& actor_map) {
    // `count` is the number of code points, while `text` is their bytes.
    if (count == 0) return;
    append_chain(insert_after, first, count, actor_map);
    // A string value's meta is its byte length and the string type: one per run of characters
    // of the same length. As many bytes as characters: all of them are one byte long.
    if (text.size() == count) {
        // Each character gets a meta of 1 byte, in one repeated run.
        m_value_meta.append_repeated(string_value_meta(1), count);
        m_value_raw.insert(m_value_raw.end(), text.begin(), text.end());
        return;
    }
    // Groups neighbouring characters of the same byte width into one repeated meta. For "ééa" (5
    // bytes): at 0 the width is 2, and the character at byte 2 is also 2 wide, so same = 2; byte 4
    // is 1 wide, which stops the group. Two width-2 metas are written, `at` becomes 4, and 'a'
    // gets one width-1 meta.
    size_t at = 0;
    while (at < text.size()) {
        size_t width = utf8_sequence_length(static_cast<uint8_t>(text[at]));
        size_t same = 1;
        // The width of each following character is read at its lead byte. The bound check stops
        // the scan at the end of `text`.
        while (at + same * width < text.size() && utf8_sequence_length(static_cast<uint8_t>(text[at + same * width])) == width)
            ++same;
        m_value_meta.append_repeated(string_value_meta(width), same);
        at += same * width;
    }
    // The raw bytes are the text itself, appended whole after the metas are written.
    m_value_raw.insert(m_value_raw.end(), text.begin(), text.end());
}

// Every encoder and the raw buffer are emptied, and `m_any_expand` is cleared so that `finish`
// judges the next batch on its own.
void OpColumnsEncoder::reset(OpLayout layout) {
    m_layout = layout;
    for (UIntRleEncoder* e : {&m_obj_actor, &m_obj_counter, &m_key_actor, &m_id_actor, &m_action, &m_value_meta,
                              &m_ids_group, &m_ids_actor})
        e->reset();
    m_key_counter.reset();
    m_id_counter.reset();
    m_ids_counter.reset();
    m_key_string.reset();
    m_mark_name.reset();
    m_insert.reset();
    m_expand.reset();
    m_value_raw.clear();
    m_any_expand = false;
}

// Columns come out in order of their spec. The id pair appears only in the document layout, and
// the same three ids encoders are labelled succ in a document or pred in a change.
std::vector<Column> OpColumnsEncoder::finish() {
    std::vector<Column> columns;
    columns.reserve(18);
    columns.push_back({kObjActor, m_obj_actor.finish()});
    columns.push_back({kObjCounter, m_obj_counter.finish()});
    columns.push_back({kKeyActor, m_key_actor.finish()});
    columns.push_back({kKeyCounter, m_key_counter.finish()});
    columns.push_back({kKeyString, m_key_string.finish()});
    if (m_layout == OpLayout::Document) {
        columns.push_back({kIdActor, m_id_actor.finish()});
        columns.push_back({kIdCounter, m_id_counter.finish()});
    }
    columns.push_back({kInsert, m_insert.finish()});
    columns.push_back({kAction, m_action.finish()});
    columns.push_back({kValueMeta, m_value_meta.finish()});
    // The raw value column is a view of `m_value_raw` itself, which is why `reset` must not run
    // while the result is in use.
    columns.push_back({kValueRaw, m_value_raw});
    bool doc = m_layout == OpLayout::Document;
    columns.push_back({doc ? kSuccGroup : kPredGroup, m_ids_group.finish()});
    columns.push_back({doc ? kSuccActor : kPredActor, m_ids_actor.finish()});
    columns.push_back({doc ? kSuccCounter : kPredCounter, m_ids_counter.finish()});
    // Expand is written only when some op sets it.
    const ByteVec& expand = m_expand.finish();
    // An empty span stands for an omitted expand column.
    columns.push_back({kExpand, m_any_expand ? std::span<const uint8_t>(expand) : std::span<const uint8_t>()});
    columns.push_back({kMarkName, m_mark_name.finish()});
    return columns;
}

// Every decoder is built over its slice up front. The id columns are only read by `next` in the
// document layout, and the ids columns follow the layout in the same way as `finish`.
OpColumnsDecoder::OpColumnsDecoder(const ColumnSlices& c, OpLayout layout, size_t actor_count)
    : m_layout(layout),
      m_actor_count(actor_count),
      m_obj_actor(c.get(kObjActor)),
      m_obj_counter(c.get(kObjCounter)),
      m_key_actor(c.get(kKeyActor)),
      m_id_actor(c.get(kIdActor)),
      m_action(c.get(kAction)),
      m_value_meta(c.get(kValueMeta)),
      m_ids_group(c.get(layout == OpLayout::Document ? kSuccGroup : kPredGroup)),
      m_ids_actor(c.get(layout == OpLayout::Document ? kSuccActor : kPredActor)),
      m_key_counter(c.get(kKeyCounter)),
      m_id_counter(c.get(kIdCounter)),
      m_ids_counter(c.get(layout == OpLayout::Document ? kSuccCounter : kPredCounter)),
      m_key_string(c.get(kKeyString)),
      m_mark_name(c.get(kMarkName)),
      m_insert(c.get(kInsert)),
      m_expand(c.get(kExpand)),
      m_value_raw(c.get(kValueRaw)) {}

// The end is judged by the action column alone; the other columns are read in step with it by
// `next`.
bool OpColumnsDecoder::done() const { return m_action.done(); }

// One value is read from every per-row column before anything is checked, so the decoders stay in
// step. The id columns and the variable-length ids columns are read later, only when they apply.
// Any column running dry gives "malformed".
Status OpColumnsDecoder::next(OpRow& row) {
    // Made only on the error path: an Error owns its text.
    auto malformed = [] { return Error{"malformed op columns"}; };
    auto actor_ok = [&](uint64_t a) { return a < m_actor_count; };
    std::optional<uint64_t> obj_actor, obj_counter, key_actor, action, meta, group;
    std::optional<int64_t> key_counter;
    std::optional<std::string> key_string, mark_name;
    if (!m_obj_actor.next(obj_actor) || !m_obj_counter.next(obj_counter) || !m_key_actor.next(key_actor) ||
        !m_key_counter.next(key_counter) || !m_key_string.next(key_string) || !m_insert.next(row.insert) ||
        !m_action.next(action) || !m_value_meta.next(meta) || !m_ids_group.next(group) ||
        !m_expand.next(row.expand) || !m_mark_name.next(mark_name))
        return malformed();

    // Either both object fields are null (the root object) or both are set, with an actor in range
    // and a nonzero counter.
    if (obj_actor.has_value() != obj_counter.has_value()) return Error{"invalid object id"};
    if (obj_actor) {
        if (!actor_ok(*obj_actor) || *obj_counter == 0) return Error{"invalid object id"};
        row.obj = OpId{*obj_counter, static_cast<uint32_t>(*obj_actor)};
    } else {
        row.obj = OpId{};
    }

    // A string key must have null actor and counter. A key with neither a string nor a counter is
    // missing.
    if (key_string) {
        if (key_actor || key_counter) return Error{"invalid key"};
        if (!valid_utf8(*key_string)) return Error{"invalid UTF-8 in a key"};
        row.key = Key::map(std::move(*key_string));
    } else if (key_counter) {
        // Counter 0 is the head and must have no actor. A positive counter needs an actor in
        // range, and a negative one is rejected.
        if (*key_counter < 0) return Error{"invalid key"};
        if (*key_counter == 0) {
            if (key_actor) return Error{"invalid key"};
            row.key = Key::element(OpId{});
        } else {
            if (!key_actor || !actor_ok(*key_actor)) return Error{"invalid key"};
            row.key = Key::element(OpId{static_cast<uint64_t>(*key_counter), static_cast<uint32_t>(*key_actor)});
        }
    } else {
        return Error{"missing key"};
    }

    // Read only in the document layout, where every op carries an actor in range and a positive
    // counter.
    if (m_layout == OpLayout::Document) {
        std::optional<uint64_t> id_actor;
        std::optional<int64_t> id_counter;
        if (!m_id_actor.next(id_actor) || !m_id_counter.next(id_counter)) return malformed();
        if (!id_actor || !id_counter || !actor_ok(*id_actor) || *id_counter <= 0) return Error{"invalid op id"};
        row.id = OpId{static_cast<uint64_t>(*id_counter), static_cast<uint32_t>(*id_actor)};
    }

    // A null action is rejected, as is any index above kMark.
    if (!action || *action > kMark) return Error{"unrecognized action index"};
    row.action = static_cast<uint8_t>(*action);
    if (row.insert && row.key.is_map) return Error{"insert with a map key"};

    // A null meta is decoded as meta 0.
    auto value = decode_value(meta.value_or(0), m_value_raw);
    if (!value) return value.error();
    row.value = std::move(*value);
    // An increment's amount must be a signed or unsigned integer, as `link_preds` and
    // `settle_increments` read it.
    if (row.action == kIncrement && row.value.type != ScalarType::Int && row.value.type != ScalarType::Uint)
        return Error{"increment by a value that is not an integer"};

    // A null group reads as an empty list. Otherwise, that many actor and counter pairs are pulled
    // from the ids columns.
    uint64_t count = group.value_or(0);
    row.ids.clear();
    for (uint64_t i = 0; i < count; ++i) {
        std::optional<uint64_t> a;
        std::optional<int64_t> c;
        if (!m_ids_actor.next(a) || !m_ids_counter.next(c)) return malformed();
        if (!a || !c || !actor_ok(*a) || *c <= 0) return Error{"invalid op id in a pred or succ list"};
        row.ids.push_back(OpId{static_cast<uint64_t>(*c), static_cast<uint32_t>(*a)});
        // The check runs after the push, so a list may hold exactly 2^20 ids, and the next one
        // fails.
        if (row.ids.size() > (size_t{1} << 20)) return Error{"op id list too long"};
    }

    // Mark names, like keys, must be valid UTF-8.
    if (mark_name && !valid_utf8(*mark_name)) return Error{"invalid UTF-8 in a mark name"};
    row.mark_name = std::move(mark_name);
    return {};
}

// Works only in the document layout and on a non-root object. It looks at the current run of every
// column and gives 0 unless each one says the next row continues the typing after `last` in `obj`.
// That means: the key is `last` (key counter delta 1 from a previous key of last.counter - 1); the
// ids go on from last.counter with delta 1; the row is an insert with the set action; the value is
// a string of 1 to 4 bytes; and there are no successors, no expand and no mark.
size_t OpColumnsDecoder::take_char_run(OpId obj, OpId last, size_t limit, std::string_view& text) {
    constexpr uint64_t kStringCode = 6;
    if (m_layout != OpLayout::Document || obj.counter == 0) return 0;
    auto is = [](const auto* value, auto expected) { return value && *value == expected; };
    auto is_null = [](const auto& decoder) { return decoder.run_value() == nullptr; };
    const uint64_t* meta = m_value_meta.run_value();
    // The low 4 bits of a meta are the value type, and the rest is the byte length.
    const uint64_t width = meta ? *meta >> 4 : 0;
    if (!is(m_obj_actor.run_value(), uint64_t{obj.actor}) || !is(m_obj_counter.run_value(), obj.counter) ||
        !is(m_key_actor.run_value(), uint64_t{last.actor}) || !is(m_key_counter.run_delta(), int64_t{1}) ||
        static_cast<uint64_t>(m_key_counter.last()) + 1 != last.counter || !is_null(m_key_string) ||
        !is(m_id_actor.run_value(), uint64_t{last.actor}) || !is(m_id_counter.run_delta(), int64_t{1}) ||
        static_cast<uint64_t>(m_id_counter.last()) != last.counter || !m_insert.run_value() ||
        !is(m_action.run_value(), uint64_t{kSet}) || !meta || (*meta & 0xf) != kStringCode || width == 0 ||
        width > 4 || !(is_null(m_ids_group) || is(m_ids_group.run_value(), uint64_t{0})) || m_expand.run_value() ||
        !is_null(m_mark_name))
        return 0;
    // The row count is capped by `limit`, by the whole characters left in the raw bytes, and by
    // the rows left in the current run of every column. This way `skip_in_run` never crosses a run
    // boundary.
    uint64_t rows = std::min<uint64_t>(
        {limit, m_value_raw.size() / width, m_obj_actor.run_left(), m_obj_counter.run_left(), m_key_actor.run_left(),
         m_key_counter.run_left(), m_key_string.run_left(), m_id_actor.run_left(), m_id_counter.run_left(),
         m_insert.run_left(), m_action.run_left(), m_value_meta.run_left(), m_ids_group.run_left(),
         m_expand.run_left(), m_mark_name.run_left()});
    // Only whole, valid characters of exactly `width` bytes go; the row that breaks the pattern
    // is left for next().
    auto chars = reinterpret_cast<const char*>(m_value_raw.data());
    uint64_t taken = 0;
    // With a width of 1, only ASCII bytes (below 0x80) count as one-byte characters.
    if (width == 1) {
        while (taken < rows && static_cast<uint8_t>(chars[taken]) < 0x80) ++taken;
    } else {
        for (; taken < rows; ++taken) {
            std::string_view one(chars + taken * width, width);
            // A wider character must have a lead byte that announces exactly `width` bytes, and
            // must be valid UTF-8 on its own.
            if (utf8_sequence_length(static_cast<uint8_t>(one[0])) != width || !valid_utf8(one)) break;
        }
    }
    if (taken == 0) return 0;
    // The ids actor and counter columns are not skipped: every taken row has an empty list, so it
    // used no values there.
    for (auto* decoder : {&m_obj_actor, &m_obj_counter, &m_key_actor, &m_id_actor, &m_action, &m_value_meta, &m_ids_group})
        decoder->skip_in_run(taken);
    m_key_counter.skip_in_run(taken);
    m_id_counter.skip_in_run(taken);
    m_key_string.skip_in_run(taken);
    m_mark_name.skip_in_run(taken);
    m_insert.skip_in_run(taken);
    m_expand.skip_in_run(taken);
    // The text is a view into the chunk's raw bytes. The raw span then moves past it, so that
    // `next` reads the following value.
    text = std::string_view(chars, taken * width);
    m_value_raw = m_value_raw.subspan(taken * width);
    return taken;
}

}  // namespace automerge::detail
