// The change graph of a document as the sync protocol walks it: hashes in causal order with
// their deps, ancestor sets and "everything after these heads".
#pragma once

#include <automerge/document.h>

#include <span>
#include <unordered_map>
#include <vector>

namespace automerge::detail {

struct ChangeHashKey {
    size_t operator()(const ChangeHash& hash) const {
        size_t key = 0;
        for (size_t i = 0; i < sizeof key; ++i) key = key << 8 | hash.bytes[i];
        return key;
    }
};

class SyncGraph {
public:
    explicit SyncGraph(const Document& doc);

    bool has(const ChangeHash& hash) const { return m_index.count(hash) != 0; }
    const std::vector<ChangeHash>& deps(size_t row) const { return m_deps[row]; }
    const ChangeHash& hash(size_t row) const { return m_hashes[row]; }
    size_t size() const { return m_hashes.size(); }

    // Rows of `heads` and of everything they depend on (unknown hashes are skipped).
    std::vector<bool> ancestors(std::span<const ChangeHash> heads) const;
    // Rows not among the ancestors of `heads`, in causal order.
    std::vector<size_t> rows_after(std::span<const ChangeHash> heads) const;

private:
    std::vector<ChangeHash> m_hashes;
    std::vector<std::vector<ChangeHash>> m_deps;
    std::unordered_map<ChangeHash, size_t, ChangeHashKey> m_index;
};

}  // namespace automerge::detail
