// Small builders of hostile chunks: columns whose runs declare far more than their bytes hold,
// and columns that inflate far beyond their size.
#pragma once

#include "chunk.h"
#include "columns.h"
#include "deflate.h"
#include "leb128.h"

#include <string>
#include <utility>
#include <vector>

namespace hostile {

using automerge::detail::ByteVec;

struct RawColumn {
    uint32_t spec;  // with automerge::detail::kDeflateBit when `data` is deflated
    ByteVec data;
};

// Column specs of a document chunk's change listing, and of the ops.
namespace spec {
using automerge::detail::column_spec;
constexpr uint32_t kChangeActor = column_spec(0, automerge::detail::kColActor);
constexpr uint32_t kChangeSeq = column_spec(0, automerge::detail::kColDelta);
constexpr uint32_t kChangeMaxOp = column_spec(1, automerge::detail::kColDelta);
constexpr uint32_t kChangeMessage = column_spec(3, automerge::detail::kColString);
constexpr uint32_t kChangeDepsGroup = column_spec(4, automerge::detail::kColGroup);
constexpr uint32_t kChangeDepsIndex = column_spec(4, automerge::detail::kColDelta);
constexpr uint32_t kOpKeyString = column_spec(1, automerge::detail::kColString);
constexpr uint32_t kOpIdActor = column_spec(2, automerge::detail::kColActor);  // ids of a document's ops
constexpr uint32_t kOpIdCounter = column_spec(2, automerge::detail::kColDelta);
constexpr uint32_t kOpInsert = column_spec(3, automerge::detail::kColBoolean);
constexpr uint32_t kOpAction = column_spec(4, automerge::detail::kColUInt);
constexpr uint32_t kOpValueMeta = column_spec(5, automerge::detail::kColValueMeta);
constexpr uint32_t kOpIdsGroup = column_spec(7, automerge::detail::kColGroup);  // preds of a change
constexpr uint32_t kOpIdsActor = column_spec(7, automerge::detail::kColActor);
constexpr uint32_t kOpIdsCounter = column_spec(7, automerge::detail::kColDelta);
constexpr uint32_t kOpSuccGroup = column_spec(8, automerge::detail::kColGroup);  // succs of a document
constexpr uint32_t kOpSuccActor = column_spec(8, automerge::detail::kColActor);
constexpr uint32_t kOpSuccCounter = column_spec(8, automerge::detail::kColDelta);
constexpr uint32_t kOpMarkName = column_spec(10, automerge::detail::kColString);
constexpr uint32_t kUnknown = column_spec(20, automerge::detail::kColValue);  // kept, never read
}  // namespace spec

inline ByteVec uleb(uint64_t v) {
    ByteVec out;
    automerge::detail::write_uleb(out, v);
    return out;
}
inline ByteVec sleb(int64_t v) {
    ByteVec out;
    automerge::detail::write_sleb(out, v);
    return out;
}
inline ByteVec string_value(const std::string& s) {
    ByteVec out = uleb(s.size());
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// A run of `count` copies of one encoded value.
inline ByteVec run(uint64_t count, const ByteVec& value) {
    ByteVec out = sleb(static_cast<int64_t>(count));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// `count` changes by actor 0 with seq 1, 2, 3, ..., no ops and no deps, as runs.
inline std::vector<RawColumn> change_runs(uint64_t count) {
    return {{spec::kChangeActor, run(count, uleb(0))},
            {spec::kChangeSeq, run(count, sleb(1))},
            {spec::kChangeMaxOp, run(count, sleb(0))}};
}

// `size` zero bytes, deflated: about a thousandth of their size.
inline ByteVec deflated_zeros(size_t size) {
    return automerge::detail::deflate_raw(ByteVec(size, 0));
}

inline void write_columns(ByteVec& meta, ByteVec& data, const std::vector<RawColumn>& columns) {
    automerge::detail::write_uleb(meta, columns.size());
    for (const RawColumn& c : columns) {
        automerge::detail::write_uleb(meta, c.spec);
        automerge::detail::write_uleb(meta, c.data.size());
        data.insert(data.end(), c.data.begin(), c.data.end());
    }
}

// The contents of a document chunk with one actor (0xaa), no heads and these columns (in
// ascending spec order).
inline ByteVec document_contents(const std::vector<RawColumn>& change_columns,
                                 const std::vector<RawColumn>& op_columns = {}) {
    ByteVec out = {0x01, 0x01, 0xaa, 0x00};
    ByteVec data;
    write_columns(out, data, change_columns);
    write_columns(out, data, op_columns);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline ByteVec document_chunk(const std::vector<RawColumn>& change_columns,
                              const std::vector<RawColumn>& op_columns = {}) {
    return automerge::detail::make_chunk(automerge::detail::kDocumentChunk,
                                         document_contents(change_columns, op_columns));
}

// The contents of a change chunk by actor 0x01 (seq 1, start op 1, no deps) with these op columns.
inline ByteVec change_contents(const std::vector<RawColumn>& op_columns) {
    ByteVec out = {0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00};
    ByteVec data;
    write_columns(out, data, op_columns);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace hostile
