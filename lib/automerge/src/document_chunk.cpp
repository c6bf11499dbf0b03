#include "document_chunk.h"

#include "chunk.h"
#include "column_set.h"
#include "deflate.h"
#include "flat_hash_map.h"
#include "leb128.h"
#include "op_columns.h"
#include "utf8.h"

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
// Every op was made by a change, so the changes' authors are all the actors ops name.
std::vector<uint32_t> document_actors(const History& history, const ActorTable& actors, std::vector<uint32_t>& actor_map) {
    std::vector<bool> used(actors.size(), false);
    for (const ChangeRecord& c : history.records()) used[c.actor] = true;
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

void ChangeColumns::append_rows(const History& history, const std::vector<uint32_t>& actor_map) {
    for (; rows < history.size(); ++rows) {
        const ChangeRecord& c = history.at(rows);
        actor.append(actor_map[c.actor]);
        seq.append(static_cast<int64_t>(c.seq));
        max_op.append(static_cast<int64_t>(c.max_op()));
        time.append(c.time);
        History::Fields fields = history.fields(rows);
        if (fields.message)
            message.append(std::string(*fields.message));
        else
            message.append_null();
        deps_group.append(fields.dep_rows.size());
        for (size_t dep : fields.dep_rows) deps_index.append(static_cast<int64_t>(dep));
        encode_raw_value(extra_meta, extra_raw, kBytesValueCode, fields.extra);
    }
}

std::vector<Column> ChangeColumns::finish() {
    using namespace change_column;
    return {{kActor, actor.finish()},           {kSeq, seq.finish()},
            {kMaxOp, max_op.finish()},          {kTime, time.finish()},
            {kMessage, message.finish()},       {kDepsGroup, deps_group.finish()},
            {kDepsIndex, deps_index.finish()},  {kExtraMeta, extra_meta.finish()},
            {kExtraRaw, extra_raw}};
}

ByteVec encode_document(const OpSet& ops, const History& history, const ActorTable& actors, bool compress,
                        SaveState* kept) {
    SaveState fresh_state;
    SaveState& state = kept ? *kept : fresh_state;
    std::vector<uint32_t> actor_map;
    std::vector<uint32_t> listed = document_actors(history, actors, actor_map);

    ByteVec out;
    write_uleb(out, listed.size());
    for (uint32_t a : listed) write_bytes(out, actors.at(a).bytes);
    const std::vector<ChangeHash>& heads = history.heads();
    write_uleb(out, heads.size());
    for (const ChangeHash& h : heads) out.insert(out.end(), h.bytes.begin(), h.bytes.end());

    // The kept rows are reused while the actors (and so their numbers) are the same.
    ChangeColumns& rows = state.change_columns;
    if (rows.listed != listed || rows.rows > history.size()) rows = ChangeColumns();
    rows.listed = listed;
    rows.append_rows(history, actor_map);
    ChangeColumns finishing = rows;  // finishing flushes the encoders' last runs
    std::vector<Column> change_columns = finishing.finish();

    OpColumnsEncoder& op_encoder = state.op_encoder;
    op_encoder.reset(OpLayout::Document);
    std::vector<const StoredValue*> stretch;
    std::vector<const std::string*> stretch_keys;
    // Rows go in without their object (the same for all of an object's rows), which follows
    // once per object: columns are separate streams.
    for (const Object* obj : ops.objects_in_order()) {
        size_t rows = 0;
        // Keys set once each by ops one after another (a record written in one go) go in as a
        // stretch too.
        OpId keys_first;
        stretch.clear();
        stretch_keys.clear();
        auto flush_keys = [&] {
            op_encoder.append_plain_map_entries(keys_first, stretch_keys, stretch, actor_map);
            stretch.clear();
            stretch_keys.clear();
        };
        obj->map().for_each([&](const std::string& key, const OpList& list) {
            rows += list.size();
            const Op* only = list.size() == 1 ? &list.front() : nullptr;
            if (only && only->action == kSet && only->succ.empty() && !only->has_extra() && !only->expand) {
                if (stretch.empty() || !(only->id == OpId{keys_first.counter + stretch.size(), keys_first.actor})) {
                    flush_keys();
                    keys_first = only->id;
                }
                stretch_keys.push_back(&key);
                stretch.push_back(&only->value);
                return;
            }
            flush_keys();
            KeyRef map_key = KeyRef::map(key);
            for (const Op& op : list)
                op_encoder.append_row(map_key, op.id, false, op.action, ValueRef(op.value), op.succ, op.expand,
                                      op.mark_name(), actor_map);
        });
        flush_keys();
        // Elements inserted one after another by one actor, each holding just a value, go in as
        // a stretch, as text runs do.
        OpId stretch_after, stretch_first;
        stretch.clear();
        auto flush_stretch = [&] {
            op_encoder.append_plain_elements(stretch_after, stretch_first, stretch, actor_map);
            stretch.clear();
        };
        obj->seq().for_each_part(
            [&](const Element& e) {
                const Op& first = e.ops.front();
                ++rows;
                if (e.ops.size() == 1 && first.action == kSet && first.succ.empty() && !first.expand && !first.mark_name()) {
                    const OpId next{stretch_first.counter + stretch.size(), stretch_first.actor};
                    if (!stretch.empty() && first.id == next && e.insert_after == OpId{next.counter - 1, next.actor}) {
                        stretch.push_back(&first.value);
                        return;
                    }
                    flush_stretch();
                    stretch_after = e.insert_after;
                    stretch_first = first.id;
                    stretch.push_back(&first.value);
                    return;
                }
                flush_stretch();
                op_encoder.append_row(KeyRef::element(e.insert_after), first.id, true, first.action,
                                      ValueRef(first.value), first.succ, first.expand, first.mark_name(), actor_map);
                KeyRef target = KeyRef::element(first.id);
                for (size_t i = 1; i < e.ops.size(); ++i) {
                    const Op& op = e.ops[i];
                    op_encoder.append_row(target, op.id, false, op.action, ValueRef(op.value), op.succ, op.expand,
                                          op.mark_name(), actor_map);
                }
                rows += e.ops.size() - 1;
            },
            [&](const TextRun& run) {
                flush_stretch();
                op_encoder.append_text_run(run.insert_after, run.first, run.text, run.count, actor_map);
                rows += run.count;
            });
        flush_stretch();
        op_encoder.append_object(obj->id, rows, actor_map);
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


Result<std::vector<ChangeMeta>> decode_change_rows(const ColumnSlices& c, const std::vector<uint32_t>& actors,
                                                   LoadBudget& budget) {
    using namespace change_column;
    UIntRleDecoder actor_col(c.get(kActor)), deps_group(c.get(kDepsGroup)), extra_meta(c.get(kExtraMeta));
    DeltaDecoder seq_col(c.get(kSeq)), max_op_col(c.get(kMaxOp)), time_col(c.get(kTime)), deps_index(c.get(kDepsIndex));
    StringRleDecoder message_col(c.get(kMessage));
    std::span<const uint8_t> extra_raw = c.get(kExtraRaw);
    std::vector<ChangeMeta> rows;
    // Made only on the error path: an Error owns its text.
    auto malformed = [] { return Error{"malformed change columns"}; };
    // A run can declare any number of rows: the rows and their deps are counted against the
    // budget before any is made, and the rows sized up front.
    auto expected = count_uint_rows(c.get(kActor), SIZE_MAX);
    auto dep_count = count_uint_rows(c.get(kDepsIndex), SIZE_MAX);
    if (!expected || !dep_count) return malformed();
    if (!budget.take_change_rows(*expected) || !budget.take_change_deps(*dep_count)) return Error{"too many changes"};
    rows.reserve(*expected);
    while (!actor_col.done()) {
        std::optional<uint64_t> actor, group, meta;
        std::optional<int64_t> seq, max_op, time;
        std::optional<std::string> message;
        if (!actor_col.next(actor) || !seq_col.next(seq) || !max_op_col.next(max_op) || !time_col.next(time) ||
            !message_col.next(message) || !deps_group.next(group) || !extra_meta.next(meta))
            return malformed();
        if (!actor || *actor >= actors.size() || !seq || *seq <= 0 || !max_op || *max_op < 0)
            return Error{"invalid change metadata"};
        if (*max_op > 0xffffffffLL) return Error{"counter too large"};
        ChangeMeta row;
        row.actor = actors[*actor];
        row.seq = static_cast<uint64_t>(*seq);
        row.max_op = static_cast<uint64_t>(*max_op);
        row.time = time.value_or(0);
        if (message && !message->empty()) {
            // A run repeats one message for each of its rows.
            if (!budget.take_expanded_bytes(message->size())) return Error{"change messages expand beyond the limit"};
            row.message = std::move(message);
        }
        uint64_t count = group.value_or(0);
        for (uint64_t i = 0; i < count; ++i) {
            std::optional<int64_t> dep;
            if (!deps_index.next(dep)) return malformed();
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

namespace {

// The parts of a document chunk before its ops are read.
struct ParsedDocument {
    std::vector<uint32_t> local_actors;  // the chunk's actor indexes -> the document's
    std::vector<ChangeHash> heads;
    std::vector<ByteVec> inflated;  // inflated columns, which the slices point into
    ColumnSlices change_slices, op_slices;
    std::vector<size_t> head_rows;  // the row of each head, when the chunk lists them
    bool as_saved_compressed = true, as_saved_uncompressed = true;
};

Result<ParsedDocument> parse_document(std::span<const uint8_t> contents, ActorTable& actors, LoadBudget& budget) {
    ParsedDocument doc;
    std::span<const uint8_t> in = contents;
    auto actor_count = read_uleb(in);
    if (!actor_count || *actor_count > in.size()) return Error{"invalid document: actors"};
    for (uint64_t i = 0; i < *actor_count; ++i) {
        auto len = read_uleb(in);
        if (!len || *len > in.size()) return Error{"invalid document: actors"};
        doc.local_actors.push_back(actors.intern(ActorId{Bytes(in.begin(), in.begin() + static_cast<ptrdiff_t>(*len))}));
        in = in.subspan(*len);
    }
    auto head_count = read_uleb(in);
    if (!head_count || *head_count > in.size() / 32) return Error{"invalid document: heads"};
    doc.heads.resize(*head_count);
    for (ChangeHash& h : doc.heads) {
        std::memcpy(h.bytes.data(), in.data(), 32);
        in = in.subspan(32);
    }

    auto change_meta = read_column_meta(in);
    if (!change_meta) return change_meta.error();
    auto op_meta = read_column_meta(in);
    if (!op_meta) return op_meta.error();
    doc.inflated.reserve(change_meta->size() + op_meta->size());
    // Whether the columns are compressed exactly where save() or save_nocompress() would.
    auto slice_columns = [&](const std::vector<ColumnRef>& meta, ColumnSlices& slices) -> Status {
        for (const ColumnRef& ref : meta) {
            if (ref.length > in.size()) return Error{"column data exceeds the document"};
            if (!ref.deflated && ref.length >= 256) doc.as_saved_compressed = false;
            if (ref.deflated) doc.as_saved_uncompressed = false;
            std::span<const uint8_t> data = in.first(ref.length);
            in = in.subspan(ref.length);
            if (ref.deflated) {
                auto raw = inflate_raw(data, budget.expanded_bytes_left());
                if (!raw) return raw.error();
                budget.take_expanded_bytes(raw->size());
                if (raw->size() < 256) doc.as_saved_compressed = false;
                doc.inflated.push_back(std::move(*raw));
                data = doc.inflated.back();
            }
            slices.add(ref.spec, data);
        }
        return {};
    };
    if (Status st = slice_columns(*change_meta, doc.change_slices); !st) return st.error();
    if (Status st = slice_columns(*op_meta, doc.op_slices); !st) return st.error();
    // What remains are the head indexes, which older writers leave out; the heads themselves are
    // checked when the changes are rebuilt.
    for (size_t i = 0; i < doc.heads.size() && !in.empty(); ++i) {
        auto row = read_uleb(in);
        if (!row) break;
        doc.head_rows.push_back(static_cast<size_t>(*row));
    }
    if (doc.head_rows.size() != doc.heads.size()) doc.head_rows.clear();
    return doc;
}

// Reads the stored ops into the op set, one row at a time, taking them from the budget with the
// mark names they hold (a run may repeat one for every op).
Result<size_t> read_ops(const ParsedDocument& doc, OpSet& into, LoadBudget& budget) {
    const size_t max_ops = budget.ops_left();
    // Both the ops and the successors they list (each a later op or a delete) are bounded.
    if (!count_uint_rows(doc.op_slices.get(op_column::kAction), max_ops) ||
        !count_uint_rows(doc.op_slices.get(op_column::kSuccActor), max_ops))
        return Error{"too many ops"};
    OpColumnsDecoder decoder(doc.op_slices, OpLayout::Document, doc.local_actors.size());
    OpSetLoader loader(into);
    OpRow row;
    size_t count = 0;
    auto to_doc = [&](OpId& id) {
        if (id.counter != 0) id.actor = doc.local_actors[id.actor];
    };
    // The last row read, as the chunk numbers its actors and as the document does.
    OpId chunk_obj, chunk_id, doc_id;
    while (!decoder.done()) {
        if (count >= max_ops) return Error{"too many ops"};
        // Most stored rows are characters typed one after another: read such stretches whole.
        if (uint32_t room = loader.char_room_after(doc_id)) {
            std::string_view text;
            size_t taken = decoder.take_char_run(chunk_obj, chunk_id, std::min<size_t>(room, max_ops - count), text);
            if (taken > 0) {
                loader.add_chars(doc_id, static_cast<uint32_t>(taken), text);
                chunk_id.counter += taken;
                doc_id.counter += taken;
                count += taken;
                continue;
            }
        }
        row.ids.clear();
        row.mark_name.reset();
        if (Status st = decoder.next(row); !st) return st.error();
        if (row.mark_name && !budget.take_expanded_bytes(row.mark_name->size()))
            return Error{"op keys expand beyond the limit"};
        chunk_obj = row.obj;
        chunk_id = row.id;
        to_doc(row.obj);
        to_doc(row.id);
        doc_id = row.id;
        if (!row.key.is_map) to_doc(row.key.elem);
        for (OpId& s : row.ids) to_doc(s);
        if (Status st = loader.add(row); !st) return st.error();
        ++count;
    }
    loader.finish();
    return count;
}

// Where a stored op sits in the op set, enough to rebuild it as a change op.
struct OpLocator {
    enum Kind : uint8_t { MapOp, ElementOp, RunChar, DeleteOp };
    const void* place = nullptr;  // the map key (std::string), the Element, the TextRun or the Deletion
    union {
        const Op* op = nullptr;  // a map or element op
        struct {
            uint32_t index;  // a run's character, and where its bytes start
            uint32_t byte_offset;
        } run_char;
    };
    uint32_t object = 0;  // index into the objects in order
    Kind kind = MapOp;

    OpLocator() = default;
    OpLocator(const void* place, const Op* op, uint32_t object, Kind kind) : place(place), op(op), object(object), kind(kind) {}
    static OpLocator of_run(const TextRun& run, uint32_t index, uint32_t byte_offset, uint32_t object) {
        OpLocator at(&run, nullptr, object, RunChar);
        at.run_char = {index, byte_offset};
        return at;
    }
};

// A delete: the document keeps it only as a successor of the ops it removed.
struct Deletion {
    OpId id;
    OpId obj;
    Key key;
};

using ObjectList = std::vector<const Object*>;

// Calls f(op id, succ, insert, locator) for every stored op.
template <class F>
void for_each_stored_op(const ObjectList& objects, F&& f) {
    for (uint32_t i = 0; i < objects.size(); ++i) {
        const Object& obj = *objects[i];
        obj.map().for_each([&](const std::string& key, const OpList& list) {
            for (const Op& op : list) f(op.id, op.succ, op.insert, OpLocator{&key, &op, i, OpLocator::MapOp});
        });
        obj.seq().for_each_part(
            [&](const Element& e) {
                for (const Op& op : e.ops) f(op.id, op.succ, op.insert, OpLocator{&e, &op, i, OpLocator::ElementOp});
            },
            [&](const TextRun& run) {
                uint32_t offset = 0;
                for (uint32_t c = 0; c < run.count; ++c) {
                    f(run.id(c), std::span<const OpId>(), true, OpLocator::of_run(run, c, offset, i));
                    offset += static_cast<uint32_t>(run.character_at(offset).size());
                }
            });
    }
}

KeyRef key_of(const OpLocator& at) {
    switch (at.kind) {
    case OpLocator::MapOp:
        return KeyRef::map(*static_cast<const std::string*>(at.place));
    case OpLocator::RunChar:
        return KeyRef::element(static_cast<const TextRun*>(at.place)->after(at.run_char.index));
    default: {
        const Element& e = *static_cast<const Element*>(at.place);
        return KeyRef::element(at.op->insert ? e.insert_after : e.id());
    }
    }
}

}  // namespace

Result<ReadDocument> read_document(std::span<const uint8_t> contents, ActorTable& actors, LoadBudget& budget,
                                   OpSet& into) {
    auto parsed = parse_document(contents, actors, budget);
    if (!parsed) return parsed.error();
    auto rows = decode_change_rows(parsed->change_slices, parsed->local_actors, budget);
    if (!rows) return rows.error();
    // Each actor's changes must run seq 1, 2, 3, ... with growing max ops.
    std::unordered_map<uint32_t, size_t> last_of_actor;
    for (size_t r = 0; r < rows->size(); ++r) {
        const ChangeMeta& row = (*rows)[r];
        auto [it, first] = last_of_actor.try_emplace(row.actor, r);
        if (first ? row.seq != 1 : row.seq != (*rows)[it->second].seq + 1 || row.max_op < (*rows)[it->second].max_op)
            return Error{"change sequence out of order"};
        it->second = r;
    }
    auto op_count = read_ops(*parsed, into, budget);
    if (!op_count) return op_count.error();
    budget.take_ops(*op_count);
    ReadDocument read;
    read.rows = std::move(*rows);
    read.heads = std::move(parsed->heads);
    read.head_rows = std::move(parsed->head_rows);
    read.op_count = *op_count;
    read.as_saved_compressed = parsed->as_saved_compressed;
    read.as_saved_uncompressed = parsed->as_saved_uncompressed;
    return read;
}

namespace {

// Finds the change that made an op: the row of its actor whose counters, (previous max op,
// max op], hold the op's.
class RowFinder {
public:
    explicit RowFinder(const std::vector<ChangeMeta>& rows) : m_rows(rows) {
        for (size_t r = 0; r < rows.size(); ++r) m_rows_by_actor[rows[r].actor].push_back(r);
    }

    std::optional<size_t> operator()(const OpId& id) {
        // Ops next to each other mostly belong to one change (a message's characters): the last
        // answer is tried first.
        if (id.actor == m_last.actor && id.counter >= m_last.low && id.counter <= m_last.high) return m_last.row;
        auto it = m_rows_by_actor.find(id.actor);
        if (it == m_rows_by_actor.end()) return std::nullopt;
        const auto& list = it->second;
        auto pos = std::lower_bound(list.begin(), list.end(), id.counter,
                                    [&](size_t r, uint64_t c) { return m_rows[r].max_op < c; });
        if (pos == list.end()) return std::nullopt;
        m_last = Found{id.actor, pos == list.begin() ? 1 : m_rows[*(pos - 1)].max_op + 1, m_rows[*pos].max_op, *pos};
        return *pos;
    }

private:
    struct Found {
        uint32_t actor = 0;
        uint64_t low = 1, high = 0;  // counters of the change's slice
        size_t row = 0;
    };

    const std::vector<ChangeMeta>& m_rows;
    std::unordered_map<uint32_t, std::vector<size_t>> m_rows_by_actor;
    Found m_last;
};

// A change's ops are gathered as pieces: one op, or a stretch of a run's characters. Fed the
// ops in stored order with their rows, tells which start a piece.
class PieceStarts {
public:
    bool operator()(const OpLocator& at, size_t row) {
        bool continues = at.kind == OpLocator::RunChar && at.run_char.index > 0 && row == m_previous_row;
        m_previous_row = row;
        return !continues;
    }

private:
    size_t m_previous_row = SIZE_MAX;
};

// An op id that stored ops name as their successor.
struct Successor {
    std::vector<OpId> preds;  // Lamport order once sorted
    bool stored = false;      // names a stored op; otherwise it is a delete
    OpId obj;
    KeyRef key;               // where the first op naming it sits
};

bool by_actor(const OpId& a, const OpId& b) { return a.actor != b.actor ? a.actor < b.actor : a.counter < b.counter; }

// What the first two passes learn about the stored ops.
struct OpCensus {
    explicit OpCensus(size_t rows) : count_of_row(rows, 0), pieces_of_row(rows, 0) {}

    std::unordered_map<OpId, Successor, OpIdHash> successors;
    std::vector<OpId> named;  // the successor ids, by actor and counter
    std::vector<size_t> count_of_row;
    std::vector<size_t> pieces_of_row;
    std::vector<Deletion> deletions;  // the deletes to make up, and the rows of their changes
    std::vector<size_t> deletion_rows;

    // Whether any of `count` consecutive ids from `first` is a successor.
    bool names_any(const OpId& first, uint64_t count) const {
        auto it = std::lower_bound(named.begin(), named.end(), first, by_actor);
        return it != named.end() && it->actor == first.actor && it->counter < first.counter + count;
    }

    std::span<const OpId> preds_of(const OpId& id) const {
        static const std::vector<OpId> kNoPreds;
        auto it = successors.find(id);
        return it == successors.end() ? std::span<const OpId>(kNoPreds) : std::span<const OpId>(it->second.preds);
    }
};

// First pass: which changes own how many ops, and the predecessors of every successor.
Status count_ops(const ObjectList& objects, RowFinder& row_of, bool later_ops, OpCensus& census) {
    PieceStarts starts_piece;
    Status failed;
    for_each_stored_op(objects, [&](const OpId& id, std::span<const OpId> succ, bool insert, const OpLocator& at) {
        auto r = row_of(id);
        if (!r) {
            if (!later_ops) failed = Error{"op without a change"};
            return;
        }
        ++census.count_of_row[*r];
        if (starts_piece(at, *r)) ++census.pieces_of_row[*r];
        for (const OpId& s : succ) {
            auto [it, fresh] = census.successors.try_emplace(s);
            if (fresh) {
                it->second.obj = objects[at.object]->id;
                it->second.key = key_of(at);
                if (!it->second.key.is_map && insert) it->second.key = KeyRef::element(id);
            }
            it->second.preds.push_back(id);
        }
    });
    return failed;
}

// Marks the successors that are stored ops.
void mark_stored(const ObjectList& objects, OpCensus& census) {
    if (census.successors.empty()) return;
    auto mark = [&](const OpId& id) {
        auto it = census.successors.find(id);
        if (it != census.successors.end()) it->second.stored = true;
    };
    const std::vector<OpId>& named = census.named;
    for (const Object* obj : objects) {
        obj->map().for_each([&](const std::string&, const OpList& list) {
            for (const Op& op : list) mark(op.id);
        });
        obj->seq().for_each_part(
            [&](const Element& e) {
                for (const Op& op : e.ops) mark(op.id);
            },
            [&](const TextRun& run) {
                // A run's ids are one actor's consecutive counters: look up only the named ones among them.
                auto it = std::lower_bound(named.begin(), named.end(), run.first, by_actor);
                for (; it != named.end() && it->actor == run.first.actor && it->counter < run.first.counter + run.count; ++it)
                    mark(*it);
            });
    }
}

// Second pass: which successors are stored ops; the others are deletes, counted as ops of the
// changes that made them.
Status find_deletions(const ObjectList& objects, const ActorTable& actors, RowFinder& row_of,
                      const RebuildOptions& options, OpCensus& census) {
    census.named.reserve(census.successors.size());
    for (const auto& entry : census.successors) census.named.push_back(entry.first);
    std::sort(census.named.begin(), census.named.end(), by_actor);
    mark_stored(objects, census);
    for (auto& [id, successor] : census.successors) {
        std::sort(successor.preds.begin(), successor.preds.end(),
                  [&](const OpId& a, const OpId& b) { return lamport_less(actors, a, b); });
        if (successor.stored) continue;
        auto r = row_of(id);
        if (!r) {
            if (options.later_ops) continue;
            return Error{"op without a change"};
        }
        census.deletions.push_back(Deletion{id, successor.obj, to_key(successor.key)});
        census.deletion_rows.push_back(*r);
        ++census.count_of_row[*r];
        ++census.pieces_of_row[*r];
    }
    if (census.deletions.size() > options.max_ops) return Error{"too many ops"};
    return {};
}

struct Piece {
    OpLocator at;     // the first op
    uint64_t first;   // its counter
    uint32_t count;   // ops: 1, or characters of a run
};

// Every change's pieces, row r's at [offset[r], offset[r + 1]).
struct PieceTable {
    std::vector<size_t> offset;
    std::vector<Piece> pieces;
};

// Third pass, first half: every op into its change's pieces.
Result<PieceTable> gather_pieces(const std::vector<ChangeMeta>& rows, const ObjectList& objects, RowFinder& row_of,
                                 const OpCensus& census) {
    PieceTable table;
    table.offset.assign(rows.size() + 1, 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        if (census.count_of_row[r] > rows[r].max_op) return Error{"ops of a change are not contiguous"};
        table.offset[r + 1] = table.offset[r] + census.pieces_of_row[r];
    }
    std::vector<Piece>& pieces = table.pieces;
    pieces.resize(table.offset.back());
    std::vector<size_t> filled(table.offset.begin(), table.offset.end() - 1);  // next free piece of each row
    PieceStarts starts_piece;
    for_each_stored_op(objects, [&](const OpId& id, std::span<const OpId>, bool, const OpLocator& at) {
        auto found = row_of(id);
        if (!found) return;  // a later change's op
        size_t r = *found;
        if (starts_piece(at, r))
            pieces[filled[r]++] = Piece{at, id.counter, 1};
        else
            ++pieces[filled[r] - 1].count;
    });
    const std::vector<Deletion>& deletions = census.deletions;
    for (size_t d = 0; d < deletions.size(); ++d)
        pieces[filled[census.deletion_rows[d]]++] =
            Piece{OpLocator(&deletions[d], nullptr, 0, OpLocator::DeleteOp), deletions[d].id.counter, 1};
    return table;
}

// Turns one change's pieces into change ops that point into the op set, and into the values
// it holds for run characters (held until the next change).
class ChangeOpReader {
public:
    ChangeOpReader(const ObjectList& objects, const OpCensus& census) : m_objects(objects), m_census(census) {}

    // The ops of pieces [first, last), which tile `op_count` counters.
    const std::vector<ChangeOpRef>& read(std::vector<Piece>::const_iterator first, std::vector<Piece>::const_iterator last,
                                         size_t op_count) {
        m_refs.clear();
        m_run_values.clear();
        m_run_values.reserve(op_count);  // refs point into it: no reallocation
        for (auto it = first; it != last; ++it) {
            OpLocator at = it->at;
            if (at.kind == OpLocator::RunChar) {
                const OpId first_id{it->first, static_cast<const TextRun*>(at.place)->first.actor};
                m_run_named = m_census.names_any(first_id, it->count);
            }
            for (uint32_t k = 0; k < it->count; ++k) {
                m_refs.push_back(change_op(at));
                if (at.kind == OpLocator::RunChar) {
                    const TextRun& run = *static_cast<const TextRun*>(at.place);
                    ++at.run_char.index;
                    at.run_char.byte_offset += static_cast<uint32_t>(run.character_at(at.run_char.byte_offset).size());
                }
            }
        }
        return m_refs;
    }

private:
    ChangeOpRef change_op(const OpLocator& at) {
        static const Scalar kNull;
        if (at.kind == OpLocator::DeleteOp) {
            const Deletion& d = *static_cast<const Deletion*>(at.place);
            return ChangeOpRef{d.obj, d.key, false, kDelete, ValueRef(kNull), m_census.preds_of(d.id), false, nullptr};
        }
        if (at.kind == OpLocator::RunChar) {
            const TextRun& run = *static_cast<const TextRun*>(at.place);
            m_run_values.emplace_back(Scalar::str(run.character_at(at.run_char.byte_offset)));
            std::span<const OpId> preds = m_run_named ? m_census.preds_of(run.id(at.run_char.index)) : std::span<const OpId>();
            return ChangeOpRef{m_objects[at.object]->id, key_of(at), true, kSet, ValueRef(m_run_values.back()), preds,
                               false, nullptr};
        }
        const Op& op = *at.op;
        return ChangeOpRef{m_objects[at.object]->id, key_of(at), op.insert, op.action, ValueRef(op.value),
                           m_census.preds_of(op.id), op.expand, op.mark_name()};
    }

    const ObjectList& m_objects;
    const OpCensus& m_census;
    std::vector<ChangeOpRef> m_refs;
    std::vector<StoredValue> m_run_values;  // the values of the current change's run characters
    bool m_run_named = false;               // whether the current run piece holds a successor
};

// A change as its row describes it, without ops: `hashes` are those of the earlier rows.
Result<Change> change_of_row(const ChangeMeta& row, size_t op_count, const std::vector<ChangeHash>& hashes,
                             std::vector<bool>& depended_on) {
    Change change;
    change.actor = row.actor;
    change.seq = row.seq;
    change.start_op = row.max_op + 1 - op_count;
    if (change.start_op == 0) return Error{"invalid change: start op 0"};
    change.time = row.time;
    change.message = row.message;
    for (uint64_t d : row.deps) {
        change.deps.push_back(hashes[d]);
        depended_on[d] = true;
    }
    std::sort(change.deps.begin(), change.deps.end());
    change.deps.erase(std::unique(change.deps.begin(), change.deps.end()), change.deps.end());
    change.extra = row.extra;
    return change;
}

// Sorts a change's pieces by counter and checks that they tile its counters exactly.
Status order_pieces(std::vector<Piece>::iterator first, std::vector<Piece>::iterator last, uint64_t start_op) {
    std::sort(first, last, [](const Piece& a, const Piece& b) { return a.first < b.first; });
    uint64_t next = start_op;
    for (auto it = first; it != last; ++it) {
        if (it->first != next) return Error{"ops of a change are not contiguous"};
        next += it->count;
    }
    return {};
}

// Gives the change its own copies of its ops. Each copies its key and mark name, which the
// document holds once: they are taken from `key_bytes_left`.
Status copy_ops(Change& change, const std::vector<ChangeOpRef>& refs, size_t& key_bytes_left) {
    for (const ChangeOpRef& ref : refs) {
        size_t bytes = ref.key.map_key.size() + (ref.mark_name ? ref.mark_name->size() : 0);
        if (bytes > key_bytes_left) return Error{"op keys expand beyond the limit"};
        key_bytes_left -= bytes;
    }
    change.ops.reserve(refs.size());
    for (const ChangeOpRef& ref : refs)
        change.ops.push_back(ChangeOp{ref.obj, to_key(ref.key), ref.insert, ref.action, ref.value.materialize(),
                                      std::vector<OpId>(ref.pred.begin(), ref.pred.end()), ref.expand,
                                      ref.mark_name ? std::optional<std::string>(*ref.mark_name) : std::nullopt});
    return {};
}

// The changes no other depends on must be the stored heads.
Status check_heads(const std::vector<ChangeHash>& hashes, const std::vector<bool>& depended_on,
                   std::span<const ChangeHash> stored_heads) {
    std::vector<ChangeHash> derived;
    for (size_t r = 0; r < hashes.size(); ++r)
        if (!depended_on[r]) derived.push_back(hashes[r]);
    std::sort(derived.begin(), derived.end());
    std::vector<ChangeHash> heads(stored_heads.begin(), stored_heads.end());
    std::sort(heads.begin(), heads.end());
    if (derived != heads) return Error{"mismatching heads"};
    return {};
}

// Third pass: the changes built from their pieces and sealed in row order, then checked
// against the stored heads.
Status seal_changes(const std::vector<ChangeMeta>& rows, std::span<const ChangeHash> stored_heads,
                    const ObjectList& objects, const ActorTable& actors, const RebuildOptions& options,
                    RowFinder& row_of, const OpCensus& census, const std::function<void(size_t row, Change&&)>& sink) {
    auto table = gather_pieces(rows, objects, row_of, census);
    if (!table) return table.error();
    // Changes go to the sink one by one as they are sealed; only their hashes stay here, for
    // the deps of later rows and the heads.
    std::vector<ChangeHash> hashes;
    hashes.reserve(rows.size());
    std::vector<bool> depended_on(rows.size(), false);
    ChangeOpReader reader(objects, census);
    size_t key_bytes_left = options.max_key_bytes;
    for (size_t r = 0; r < rows.size(); ++r) {
        auto change = change_of_row(rows[r], census.count_of_row[r], hashes, depended_on);
        if (!change) return change.error();
        auto first = table->pieces.begin() + static_cast<ptrdiff_t>(table->offset[r]);
        auto last = table->pieces.begin() + static_cast<ptrdiff_t>(table->offset[r + 1]);
        if (Status tiled = order_pieces(first, last, change->start_op); !tiled) return tiled;
        const std::vector<ChangeOpRef>& refs = reader.read(first, last, census.count_of_row[r]);
        change->chunk = make_chunk(kChangeChunk, encode_change_contents(*change, refs, actors), &change->hash);
        change->op_count = refs.size();
        if (options.with_ops) {
            if (Status copied = copy_ops(*change, refs, key_bytes_left); !copied) return copied;
        }
        hashes.push_back(change->hash);
        sink(r, std::move(*change));
    }
    return check_heads(hashes, depended_on, stored_heads);
}

}  // namespace

Status rebuild_changes(const std::vector<ChangeMeta>& rows, std::span<const ChangeHash> stored_heads, const OpSet& into,
                       const ActorTable& actors, const RebuildOptions& options,
                       const std::function<void(size_t row, Change&&)>& sink) {
    const ObjectList& objects = into.objects_in_order();
    // One finder for all passes: what it remembers only saves look-ups.
    RowFinder row_of(rows);
    OpCensus census(rows.size());
    if (Status counted = count_ops(objects, row_of, options.later_ops, census); !counted) return counted;
    if (Status found = find_deletions(objects, actors, row_of, options, census); !found) return found;
    return seal_changes(rows, stored_heads, objects, actors, options, row_of, census, sink);
}

Result<DecodedDocument> decode_document(std::span<const uint8_t> contents, ActorTable& actors, LoadBudget& budget,
                                        bool with_ops, const std::function<void(Change&&)>& sink, OpSet& into) {
    auto read = read_document(contents, actors, budget, into);
    if (!read) return read.error();
    RebuildOptions options;
    options.with_ops = with_ops;
    options.max_ops = budget.ops_left();
    options.max_key_bytes = budget.expanded_bytes_left();
    size_t change_ops = 0, key_bytes = 0;
    Status rebuilt = rebuild_changes(read->rows, read->heads, into, actors, options, [&](size_t, Change&& change) {
        change_ops += change.op_count;
        for (const ChangeOp& op : change.ops)
            key_bytes += op.key.map_key.size() + (op.mark_name ? op.mark_name->size() : 0);
        sink(std::move(change));
    });
    if (!rebuilt) return rebuilt.error();
    // Both were bounded by what was left.
    budget.take_ops(change_ops - read->op_count);  // the deletes made up
    budget.take_expanded_bytes(key_bytes);
    return DecodedDocument{read->op_count, read->as_saved_compressed, read->as_saved_uncompressed};
}

}  // namespace automerge::detail
