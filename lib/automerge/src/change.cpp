/*
 * Converts a Change to the contents of a change chunk and back. Encoding writes the header (deps,
 * author, seq, start op, time, message, other actors) and then the op columns, mapping document
 * actor indices to chunk-local ones. Decoding reads the same layout, interns every actor into the
 * document's ActorTable and charges ops and key bytes to the LoadBudget. It then re-encodes the
 * result and requires byte-identical input. Both paths end in make_chunk, which also yields the
 * hash.
 */
#include "change.h"

#include "chunk.h"
#include "leb128.h"
#include "op_columns.h"
#include "utf8.h"

#include <algorithm>
#include <cstring>

namespace automerge::detail {

namespace {

void write_bytes(ByteVec& out, std::span<const uint8_t> bytes) {
    write_uleb(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A length longer than what remains fails, so a bad prefix cannot read past the input.
std::optional<std::span<const uint8_t>> read_bytes(std::span<const uint8_t>& in) {
    auto len = read_uleb(in);
    if (!len || *len > in.size()) return std::nullopt;
    auto bytes = in.first(*len);
    in = in.subspan(*len);
    return bytes;
}

// The chunk's actor list: the author, then every other actor the ops mention, in byte order.
const std::vector<uint32_t>& chunk_actors(uint32_t author, std::span<const ChangeOpRef> ops, const ActorTable& actors) {
    // Reused per thread to avoid an allocation per change; the returned reference is only valid
    // until the next call on this thread.
    thread_local std::vector<uint32_t> others;
    others.clear();
    auto note = [&](const OpId& id) {
        // Ids with counter 0 refer to no op, so their actor field is not listed.
        if (id.counter != 0 && id.actor != author) others.push_back(id.actor);
    };
    for (const ChangeOpRef& op : ops) {
        note(op.obj);
        if (!op.key.is_map) note(op.key.elem);
        for (const OpId& p : op.pred) note(p);
    }
    std::sort(others.begin(), others.end(),
              [&](uint32_t a, uint32_t b) { return actors.at(a).bytes < actors.at(b).bytes; });
    // Sorting by bytes puts repeats of one index side by side for unique; e.g. {5, 2, 5}, where
    // actor 2 sorts first by bytes, becomes {2, 5} and then {author, 2, 5}.
    others.erase(std::unique(others.begin(), others.end()), others.end());
    others.insert(others.begin(), author);
    return others;
}

}  // namespace

ByteVec encode_change_contents(const Change& change, std::span<const ChangeOpRef> ops, const ActorTable& actors) {
    const std::vector<uint32_t>& listed = chunk_actors(change.actor, ops, actors);
    thread_local std::vector<uint32_t> actor_map;
    // Maps each document actor index to its position in the chunk's list; e.g. listed {4, 1, 7}
    // gives actor_map[4] = 0, [1] = 1 and [7] = 2.
    actor_map.assign(actors.size(), 0);
    for (uint32_t i = 0; i < listed.size(); ++i) actor_map[listed[i]] = i;

    ByteVec out;
    out.reserve(64 + 32 * change.deps.size() + 12 * ops.size() + change.extra.size() +
                (change.message ? change.message->size() : 0));
    write_uleb(out, change.deps.size());
    for (const ChangeHash& dep : change.deps) out.insert(out.end(), dep.bytes.begin(), dep.bytes.end());
    write_bytes(out, actors.at(change.actor).bytes);
    write_uleb(out, change.seq);
    write_uleb(out, change.start_op);
    write_sleb(out, change.time);
    // A missing message is written as an empty string, and decode_change turns an empty message
    // back into none.
    const std::string& message = change.message ? *change.message : std::string();
    write_bytes(out, std::span(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
    write_uleb(out, listed.size() - 1);
    for (size_t i = 1; i < listed.size(); ++i) write_bytes(out, actors.at(listed[i]).bytes);

    thread_local OpColumnsEncoder encoder;
    encoder.reset(OpLayout::Change);
    // Change ops carry no id of their own: their counters follow from start_op and op order, so
    // OpId{} is passed.
    for (const ChangeOpRef& op : ops)
        encoder.append(op.obj, op.key, OpId{}, op.insert, op.action, op.value, op.pred, op.expand, op.mark_name,
                       actor_map);
    std::vector<Column> columns = encoder.finish();
    write_column_meta(out, columns, false);
    write_column_data(out, columns);
    // Bytes that decoding kept after the columns are written back unchanged, so the contents and
    // the hash match the input.
    out.insert(out.end(), change.extra.begin(), change.extra.end());
    return out;
}

ByteVec encode_change_contents(const Change& change, const ActorTable& actors) {
    std::vector<ChangeOpRef> refs;
    refs.reserve(change.ops.size());
    for (const ChangeOp& op : change.ops) refs.push_back(ChangeOpRef::of(op));
    return encode_change_contents(change, refs, actors);
}

void seal_change(Change& change, const ActorTable& actors) {
    change.chunk = make_chunk(kChangeChunk, encode_change_contents(change, actors), &change.hash);
    change.op_count = change.ops.size();
}

Result<Change> decode_change(std::span<const uint8_t> contents, ActorTable& actors, LoadBudget& budget) {
    std::span<const uint8_t> in = contents;
    Change change;
    auto dep_count = read_uleb(in);
    // Each dep takes 32 bytes, so a count above the remaining bytes / 32 is refused before the
    // copy loop could read past the input.
    if (!dep_count || *dep_count > in.size() / 32) return Error{"invalid change: deps"};
    for (uint64_t i = 0; i < *dep_count; ++i) {
        ChangeHash h;
        std::memcpy(h.bytes.data(), in.data(), 32);
        in = in.subspan(32);
        change.deps.push_back(h);
    }
    auto author = read_bytes(in);
    auto seq = read_uleb(in);
    auto start_op = read_uleb(in);
    auto time = read_sleb(in);
    auto message = read_bytes(in);
    if (!author || !seq || !start_op || !time || !message) return Error{"invalid change header"};
    // Zero is refused for both start_op and seq, and every op counter must fit 32 bits.
    if (*start_op == 0) return Error{"invalid change: start op 0"};
    if (*start_op > 0xffffffffULL) return Error{"counter too large"};
    if (*seq == 0) return Error{"invalid change: seq 0"};
    std::string_view message_text(reinterpret_cast<const char*>(message->data()), message->size());
    if (!valid_utf8(message_text)) return Error{"invalid UTF-8 in a change message"};
    change.seq = *seq;
    change.start_op = *start_op;
    change.time = *time;
    if (!message->empty()) change.message = std::string(message_text);

    // Chunk-local actor index to document index: the author is local 0 and the others follow in
    // listed order.
    std::vector<uint32_t> local_actors;
    local_actors.push_back(actors.intern(ActorId{Bytes(author->begin(), author->end())}));
    change.actor = local_actors[0];
    auto other_count = read_uleb(in);
    // Every listed actor takes at least its length byte, so a count above the remaining bytes is
    // refused early.
    if (!other_count || *other_count > in.size()) return Error{"invalid change: actors"};
    for (uint64_t i = 0; i < *other_count; ++i) {
        auto other = read_bytes(in);
        if (!other) return Error{"invalid change: actors"};
        local_actors.push_back(actors.intern(ActorId{Bytes(other->begin(), other->end())}));
    }

    auto meta = read_column_meta(in);
    if (!meta) return meta.error();
    ColumnSlices slices;
    for (const ColumnRef& ref : *meta) {
        if (ref.deflated) return Error{"change contained compressed columns"};
        if (ref.length > in.size()) return Error{"column data exceeds the change"};
        slices.add(ref.spec, in.first(ref.length));
        in = in.subspan(ref.length);
    }
    change.extra.assign(in.begin(), in.end());

    auto to_doc = [&](OpId id) {
        if (id.counter != 0) id.actor = local_actors[id.actor];
        return id;
    };
    // The preds each op lists are bounded with the ops: runs could declare any number.
    if (!count_uint_rows(slices.get(op_column::kPredActor), budget.ops_left())) return Error{"too many ops"};
    OpColumnsDecoder decoder(slices, OpLayout::Change, local_actors.size());
    OpRow row;
    while (!decoder.done()) {
        // Each op costs one from the op budget, and its map key and mark name bytes are charged to
        // the expanded-bytes budget.
        if (!budget.take_ops(1)) return Error{"too many ops"};
        Status st = decoder.next(row);
        if (!st) return st.error();
        if (!budget.take_expanded_bytes(row.key.map_key.size() + (row.mark_name ? row.mark_name->size() : 0)))
            return Error{"op keys expand beyond the limit"};
        ChangeOp op;
        op.obj = to_doc(row.obj);
        op.key = std::move(row.key);
        if (!op.key.is_map) op.key.elem = to_doc(op.key.elem);
        op.insert = row.insert;
        op.action = row.action;
        op.value = std::move(row.value);
        op.pred.reserve(row.ids.size());
        for (const OpId& p : row.ids) op.pred.push_back(to_doc(p));
        op.expand = row.expand;
        op.mark_name = std::move(row.mark_name);
        change.ops.push_back(std::move(op));
    }
    // The last op's counter is start_op + ops - 1; e.g. start_op 0xfffffffe with 3 ops reaches
    // 0x100000000 and fails.
    if (!change.ops.empty() && change.start_op + change.ops.size() - 1 > 0xffffffffULL) return Error{"counter too large"};
    // Deps must be strictly ascending, so a repeated dep fails as well.
    for (size_t i = 1; i < change.deps.size(); ++i)
        if (!(change.deps[i - 1] < change.deps[i])) return Error{"change deps are not sorted"};
    // Each op's preds must be strictly increasing in Lamport order: counter first, then actor
    // bytes.
    for (const ChangeOp& op : change.ops)
        for (size_t i = 1; i < op.pred.size(); ++i)
            if (!lamport_less(actors, op.pred[i - 1], op.pred[i])) return Error{"pred list is not in Lamport order"};

    // Only the canonical encoding is accepted: a change whose bytes could not be written again
    // identically would give a different hash once saved into a document.
    ByteVec canonical = encode_change_contents(change, actors);
    if (!std::equal(canonical.begin(), canonical.end(), contents.begin(), contents.end()))
        return Error{"change is not in canonical encoding"};
    // The hash is taken over the received contents, which the check above proved equal to the
    // canonical encoding.
    change.chunk = make_chunk(kChangeChunk, contents, &change.hash);
    change.op_count = change.ops.size();
    return change;
}

}  // namespace automerge::detail
