#include "document_chunk.h"

#include "chunk.h"
#include "column_set.h"
#include "deflate.h"
#include "flat_hash_map.h"
#include "leb128.h"
#include "op_columns.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

namespace automerge::detail {

namespace {

namespace change_column {
constexpr uint32_t kActor = column_spec(0, kColActor);
constexpr uint32_t kSeq = column_spec(0, kColDelta);
constexpr uint32_t kMaxOp = column_spec(1, kColDelta);
constexpr uint32_t kTime = column_spec(2, kColDelta);
constexpr uint32_t kMessage = column_spec(3, kColString);
constexpr uint32_t kDepsGroup = column_spec(4, kColGroup);
constexpr uint32_t kDepsIndex = column_spec(4, kColDelta);
constexpr uint32_t kExtraMeta = column_spec(5, kColValueMeta);
constexpr uint32_t kExtraRaw = column_spec(5, kColValue);
}  // namespace change_column

// Every actor the document mentions, in byte order, and the map from table index to position.
std::vector<uint32_t> document_actors(const OpSet& ops, const History& history, const ActorTable& actors,
                                      std::vector<uint32_t>& actor_map) {
    std::vector<bool> used(actors.size(), false);
    for (const ChangeRecord& c : history.records()) used[c.actor] = true;
    auto note = [&](const OpId& id) {
        if (id.counter != 0) used[id.actor] = true;
    };
    for (const auto& [id, obj] : ops.objects_in_order()) {
        note(id);
        for (const auto& [key, list] : obj->map)
            for (const Op& op : list)
                for (const OpId& s : op.succ) note(s);
        obj->seq.for_each([&](const Element& e) {
            for (const Op& op : e.ops)
                for (const OpId& s : op.succ) note(s);
        });
    }
    std::vector<uint32_t> listed;
    for (uint32_t i = 0; i < used.size(); ++i)
        if (used[i]) listed.push_back(i);
    std::sort(listed.begin(), listed.end(), [&](uint32_t a, uint32_t b) { return actors.at(a).bytes < actors.at(b).bytes; });
    actor_map.assign(actors.size(), 0);
    for (uint32_t i = 0; i < listed.size(); ++i) actor_map[listed[i]] = i;
    return listed;
}

void write_bytes(ByteVec& out, std::span<const uint8_t> bytes) {
    write_uleb(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

ByteVec encode_document(const OpSet& ops, const History& history, const ActorTable& actors, bool compress) {
    std::vector<uint32_t> actor_map;
    std::vector<uint32_t> listed = document_actors(ops, history, actors, actor_map);

    ByteVec out;
    write_uleb(out, listed.size());
    for (uint32_t a : listed) write_bytes(out, actors.at(a).bytes);
    const std::vector<ChangeHash>& heads = history.heads();
    write_uleb(out, heads.size());
    for (const ChangeHash& h : heads) out.insert(out.end(), h.bytes.begin(), h.bytes.end());

    UIntRleEncoder actor_col, deps_group, extra_meta;
    DeltaEncoder seq_col, max_op_col, time_col, deps_index;
    StringRleEncoder message_col;
    ByteVec extra_raw;
    for (size_t row = 0; row < history.size(); ++row) {
        const ChangeRecord& c = history.at(row);
        ChangeHeader header = history.header(row);
        actor_col.append(actor_map[c.actor]);
        seq_col.append(static_cast<int64_t>(c.seq));
        max_op_col.append(static_cast<int64_t>(c.max_op()));
        time_col.append(c.time);
        if (header.message)
            message_col.append(std::string(*header.message));
        else
            message_col.append_null();
        deps_group.append(header.deps.size());
        for (const ChangeHash& dep : header.deps) deps_index.append(static_cast<int64_t>(*history.index_of(dep)));
        encode_value(extra_meta, extra_raw,
                     Scalar::byte_string(std::string_view(reinterpret_cast<const char*>(header.extra.data()), header.extra.size())));
    }
    using namespace change_column;
    std::vector<Column> change_columns;
    change_columns.push_back({kActor, actor_col.finish()});
    change_columns.push_back({kSeq, seq_col.finish()});
    change_columns.push_back({kMaxOp, max_op_col.finish()});
    change_columns.push_back({kTime, time_col.finish()});
    change_columns.push_back({kMessage, message_col.finish()});
    change_columns.push_back({kDepsGroup, deps_group.finish()});
    change_columns.push_back({kDepsIndex, deps_index.finish()});
    change_columns.push_back({kExtraMeta, extra_meta.finish()});
    change_columns.push_back({kExtraRaw, extra_raw});

    OpColumnsEncoder op_encoder(OpLayout::Document);
    for (const auto& [id, obj] : ops.objects_in_order()) {
        const OpId obj_id = id;  // a plain variable, so the lambda below may capture it
        for (const auto& [key, list] : obj->map) {
            Key map_key = Key::map(key);
            for (const Op& op : list)
                op_encoder.append(obj_id, map_key, op.id, false, op.action, op.value, op.succ, op.expand, op.mark(),
                                  actor_map);
        }
        obj->seq.for_each([&](const Element& e) {
            const Op& first = e.ops.front();
            op_encoder.append(obj_id, Key::element(first.insert_after), first.id, true, first.action, first.value,
                              first.succ, first.expand, first.mark(), actor_map);
            Key target = Key::element(first.id);
            for (size_t i = 1; i < e.ops.size(); ++i) {
                const Op& op = e.ops[i];
                op_encoder.append(obj_id, target, op.id, false, op.action, op.value, op.succ, op.expand, op.mark(),
                                  actor_map);
            }
        });
    }
    std::vector<Column> op_columns = op_encoder.finish();

    write_column_meta(out, change_columns, compress);
    write_column_meta(out, op_columns, compress);
    write_column_data(out, change_columns);
    write_column_data(out, op_columns);
    for (const ChangeHash& h : heads) write_uleb(out, *history.index_of(h));
    return out;
}

namespace {

struct ChangeRow {
    uint32_t actor = 0;
    uint64_t seq = 0;
    uint64_t max_op = 0;
    int64_t time = 0;
    std::optional<std::string> message;
    std::vector<uint64_t> deps;
    ByteVec extra;
};

Result<std::vector<ChangeRow>> decode_change_rows(const ColumnSlices& c, const std::vector<uint32_t>& actors) {
    using namespace change_column;
    UIntRleDecoder actor_col(c.get(kActor)), deps_group(c.get(kDepsGroup)), extra_meta(c.get(kExtraMeta));
    DeltaDecoder seq_col(c.get(kSeq)), max_op_col(c.get(kMaxOp)), time_col(c.get(kTime)), deps_index(c.get(kDepsIndex));
    StringRleDecoder message_col(c.get(kMessage));
    std::span<const uint8_t> extra_raw = c.get(kExtraRaw);
    std::vector<ChangeRow> rows;
    const Error malformed{"malformed change columns"};
    // Size the rows up front (bounded, as ops are: a run can declare any number of rows).
    auto expected = count_uint_rows(c.get(kActor), size_t{1} << 26);
    if (!expected) return malformed;
    rows.reserve(*expected);
    while (!actor_col.done()) {
        std::optional<uint64_t> actor, group, meta;
        std::optional<int64_t> seq, max_op, time;
        std::optional<std::string> message;
        if (!actor_col.next(actor) || !seq_col.next(seq) || !max_op_col.next(max_op) || !time_col.next(time) ||
            !message_col.next(message) || !deps_group.next(group) || !extra_meta.next(meta))
            return malformed;
        if (!actor || *actor >= actors.size() || !seq || *seq <= 0 || !max_op || *max_op < 0)
            return Error{"invalid change metadata"};
        if (*max_op > 0xffffffffLL) return Error{"counter too large"};
        ChangeRow row;
        row.actor = actors[*actor];
        row.seq = static_cast<uint64_t>(*seq);
        row.max_op = static_cast<uint64_t>(*max_op);
        row.time = time.value_or(0);
        if (message && !message->empty()) row.message = std::move(message);
        uint64_t count = group.value_or(0);
        for (uint64_t i = 0; i < count; ++i) {
            std::optional<int64_t> dep;
            if (!deps_index.next(dep)) return malformed;
            if (!dep || *dep < 0 || static_cast<uint64_t>(*dep) >= rows.size())
                return Error{"change depends on a later or missing change"};
            row.deps.push_back(static_cast<uint64_t>(*dep));
        }
        auto extra = decode_value(meta.value_or(0), extra_raw);
        if (!extra) return extra.error();
        if (extra->type == ScalarType::Bytes) row.extra.assign(extra->bytes.begin(), extra->bytes.end());
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

Result<DecodedDocument> decode_document(std::span<const uint8_t> contents, ActorTable& actors, size_t max_ops,
                                        bool with_ops, const std::function<void(Change&&)>& sink) {
    std::span<const uint8_t> in = contents;
    auto actor_count = read_uleb(in);
    if (!actor_count || *actor_count > in.size()) return Error{"invalid document: actors"};
    std::vector<uint32_t> local_actors;
    for (uint64_t i = 0; i < *actor_count; ++i) {
        auto len = read_uleb(in);
        if (!len || *len > in.size()) return Error{"invalid document: actors"};
        local_actors.push_back(actors.intern(ActorId{Bytes(in.begin(), in.begin() + static_cast<ptrdiff_t>(*len))}));
        in = in.subspan(*len);
    }
    auto head_count = read_uleb(in);
    if (!head_count || *head_count > in.size() / 32) return Error{"invalid document: heads"};
    std::vector<ChangeHash> heads(*head_count);
    for (ChangeHash& h : heads) {
        std::memcpy(h.bytes.data(), in.data(), 32);
        in = in.subspan(32);
    }

    auto change_meta = read_column_meta(in);
    if (!change_meta) return change_meta.error();
    auto op_meta = read_column_meta(in);
    if (!op_meta) return op_meta.error();
    // Inflated columns must outlive the slices that point into them.
    std::vector<ByteVec> inflated;
    inflated.reserve(change_meta->size() + op_meta->size());
    // Whether the columns are compressed exactly where save() or save_nocompress() would.
    bool as_saved_compressed = true, as_saved_uncompressed = true;
    auto slice_columns = [&](const std::vector<ColumnRef>& meta, ColumnSlices& slices) -> Status {
        for (const ColumnRef& ref : meta) {
            if (ref.length > in.size()) return Error{"column data exceeds the document"};
            if (!ref.deflated && ref.length >= 256) as_saved_compressed = false;
            if (ref.deflated) as_saved_uncompressed = false;
            std::span<const uint8_t> data = in.first(ref.length);
            in = in.subspan(ref.length);
            if (ref.deflated) {
                auto raw = inflate_raw(data, size_t{1} << 30);
                if (!raw) return raw.error();
                if (raw->size() < 256) as_saved_compressed = false;
                inflated.push_back(std::move(*raw));
                data = inflated.back();
            }
            slices.add(ref.spec, data);
        }
        return {};
    };
    ColumnSlices change_slices, op_slices;
    if (Status st = slice_columns(*change_meta, change_slices); !st) return st.error();
    if (Status st = slice_columns(*op_meta, op_slices); !st) return st.error();
    // What remains are the head indexes, which older writers leave out; the heads are checked below.

    auto rows = decode_change_rows(change_slices, local_actors);
    if (!rows) return rows.error();

    // The ops, with their ids; every succ that names no op is a delete.
    std::vector<OpRow> op_rows;
    auto expected_ops = count_uint_rows(op_slices.get(op_column::kAction), max_ops);
    if (!expected_ops) return Error{"too many ops"};
    op_rows.reserve(*expected_ops);
    OpColumnsDecoder decoder(op_slices, OpLayout::Document, local_actors.size());
    while (!decoder.done()) {
        if (op_rows.size() >= max_ops) return Error{"too many ops"};
        OpRow row;
        if (Status st = decoder.next(row); !st) return st.error();
        auto to_doc = [&](OpId& id) {
            if (id.counter != 0) id.actor = local_actors[id.actor];
        };
        to_doc(row.obj);
        to_doc(row.id);
        if (!row.key.is_map) to_doc(row.key.elem);
        for (OpId& s : row.ids) to_doc(s);
        op_rows.push_back(std::move(row));
    }

    // Which ids name stored ops, to tell deletes among the successors (only needed when any op
    // has successors; a duplicate id shows up when the ops are put in their change slots).
    FlatHashMap<OpId, char, OpIdHash> stored;
    bool any_succ = std::any_of(op_rows.begin(), op_rows.end(), [](const OpRow& row) { return !row.ids.empty(); });
    if (any_succ) {
        stored.reserve(op_rows.size());
        for (const OpRow& row : op_rows) stored.set(row.id, 1);
    }

    std::unordered_map<OpId, std::vector<OpId>, OpIdHash> preds;
    struct Deletion {
        OpId obj;
        Key key;
    };
    std::unordered_map<OpId, Deletion, OpIdHash> deletions;
    for (const OpRow& row : op_rows) {
        for (const OpId& s : row.ids) {
            preds[s].push_back(row.id);
            if (!stored.contains(s) && !deletions.count(s)) {
                Key key = row.key.is_map ? row.key : Key::element(row.insert ? row.id : row.key.elem);
                deletions.emplace(s, Deletion{row.obj, std::move(key)});
            }
        }
    }
    if (op_rows.size() + deletions.size() > max_ops) return Error{"too many ops"};

    // Each op belongs to its actor's first change whose max op covers its counter.
    std::unordered_map<uint32_t, std::vector<size_t>> rows_by_actor;
    for (size_t r = 0; r < rows->size(); ++r) {
        auto& list = rows_by_actor[(*rows)[r].actor];
        if (!list.empty()) {
            const ChangeRow& prev = (*rows)[list.back()];
            if ((*rows)[r].seq != prev.seq + 1 || (*rows)[r].max_op < prev.max_op)
                return Error{"change sequence out of order"};
        } else if ((*rows)[r].seq != 1) {
            return Error{"change sequence out of order"};
        }
        list.push_back(r);
    }
    // First find each op's change, then put it in its slot: a change's ops have contiguous
    // counters ending at its max op.
    auto row_of = [&](const OpId& id) -> std::optional<size_t> {
        auto it = rows_by_actor.find(id.actor);
        if (it == rows_by_actor.end()) return std::nullopt;
        const auto& list = it->second;
        auto pos = std::lower_bound(list.begin(), list.end(), id.counter,
                                    [&](size_t r, uint64_t c) { return (*rows)[r].max_op < c; });
        if (pos == list.end()) return std::nullopt;
        return *pos;
    };
    std::vector<size_t> op_row(op_rows.size());
    std::vector<std::pair<OpId, size_t>> deletion_rows;
    std::vector<size_t> count_of_row(rows->size(), 0);
    for (size_t i = 0; i < op_rows.size(); ++i) {
        auto r = row_of(op_rows[i].id);
        if (!r) return Error{"op without a change"};
        op_row[i] = *r;
        ++count_of_row[*r];
    }
    for (const auto& [id, deletion] : deletions) {
        auto r = row_of(id);
        if (!r) return Error{"op without a change"};
        deletion_rows.emplace_back(id, *r);
        ++count_of_row[*r];
    }
    // Each change's ops sit in one flat array of references, in counter order.
    std::vector<size_t> offset(rows->size() + 1, 0);
    for (size_t r = 0; r < rows->size(); ++r) {
        if (count_of_row[r] > (*rows)[r].max_op) return Error{"ops of a change are not contiguous"};
        offset[r + 1] = offset[r] + count_of_row[r];
    }
    std::vector<ChangeOpRef> slots(offset.back());
    std::vector<bool> filled(offset.back(), false);
    auto place = [&](const OpId& id, size_t r, const ChangeOpRef& ref) -> Status {
        uint64_t start = (*rows)[r].max_op + 1 - count_of_row[r];
        if (id.counter < start) return Error{"ops of a change are not contiguous"};
        size_t slot = offset[r] + (id.counter - start);
        if (filled[slot]) return Error{"ops of a change are not contiguous"};
        filled[slot] = true;
        slots[slot] = ref;
        return {};
    };
    for (auto& [id, list] : preds)
        std::sort(list.begin(), list.end(), [&](const OpId& a, const OpId& b) { return lamport_less(actors, a, b); });
    static const std::vector<OpId> kNoPreds;
    static const Scalar kNull;
    static const std::optional<std::string> kNoMark;
    auto preds_of = [&](const OpId& id) -> const std::vector<OpId>* {
        auto it = preds.find(id);
        return it == preds.end() ? &kNoPreds : &it->second;
    };
    for (size_t i = 0; i < op_rows.size(); ++i) {
        const OpRow& row = op_rows[i];
        ChangeOpRef ref{&row.obj, &row.key, row.insert, row.action, &row.value, preds_of(row.id), row.expand, &row.mark_name};
        if (Status st = place(row.id, op_row[i], ref); !st) return st.error();
    }
    for (const auto& [id, r] : deletion_rows) {
        const Deletion& deletion = deletions.at(id);
        ChangeOpRef ref{&deletion.obj, &deletion.key, false, kDelete, &kNull, preds_of(id), false, &kNoMark};
        if (Status st = place(id, r, ref); !st) return st.error();
    }

    // Changes go to the sink one by one as they are sealed; only their hashes stay here, for
    // the deps of later rows and the heads.
    std::vector<ChangeHash> hashes;
    hashes.reserve(rows->size());
    std::vector<bool> depended_on(rows->size(), false);
    for (size_t r = 0; r < rows->size(); ++r) {
        ChangeRow& row = (*rows)[r];
        Change change;
        change.actor = row.actor;
        change.seq = row.seq;
        change.start_op = row.max_op + 1 - count_of_row[r];
        if (change.start_op == 0) return Error{"invalid change: start op 0"};
        change.time = row.time;
        change.message = std::move(row.message);
        for (uint64_t d : row.deps) {
            change.deps.push_back(hashes[d]);
            depended_on[d] = true;
        }
        std::sort(change.deps.begin(), change.deps.end());
        change.deps.erase(std::unique(change.deps.begin(), change.deps.end()), change.deps.end());
        change.extra = std::move(row.extra);
        std::span<const ChangeOpRef> ops(slots.data() + offset[r], count_of_row[r]);
        change.chunk = make_chunk(kChangeChunk, encode_change_contents(change, ops, actors), &change.hash);
        change.op_count = ops.size();
        if (with_ops) {
            change.ops.reserve(ops.size());
            for (const ChangeOpRef& ref : ops)
                change.ops.push_back(ChangeOp{*ref.obj, *ref.key, ref.insert, ref.action, *ref.value, *ref.pred,
                                              ref.expand, *ref.mark_name});
        }
        hashes.push_back(change.hash);
        sink(std::move(change));
    }

    std::vector<ChangeHash> derived;
    for (size_t r = 0; r < hashes.size(); ++r)
        if (!depended_on[r]) derived.push_back(hashes[r]);
    std::sort(derived.begin(), derived.end());
    std::sort(heads.begin(), heads.end());
    if (derived != heads) return Error{"mismatching heads"};
    return DecodedDocument{std::move(op_rows), as_saved_compressed, as_saved_uncompressed};
}

}  // namespace automerge::detail
