/*
 * Builds an index of a document's changes, one row per change in the order changes_info() returns
 * them, with each row's hash and deps. ancestors() walks deps backward from given heads, and
 * rows_after() returns every row that walk did not reach.
 */
#include "sync_graph.h"

namespace automerge::detail {

SyncGraph::SyncGraph(const Document& doc) {
    std::vector<ChangeInfo> changes = doc.changes_info();
    m_hashes.reserve(changes.size());
    m_deps.reserve(changes.size());
    m_index.reserve(changes.size());
    for (ChangeInfo& change : changes) {
        // If a hash appears twice, emplace keeps the first row.
        m_index.emplace(change.hash, m_hashes.size());
        m_hashes.push_back(change.hash);
        m_deps.push_back(std::move(change.deps));
    }
}

std::vector<bool> SyncGraph::ancestors(std::span<const ChangeHash> heads) const {
    std::vector<bool> seen(m_hashes.size(), false);
    std::vector<size_t> stack;
    auto visit = [&](const ChangeHash& hash) {
        auto found = m_index.find(hash);
        // Hashes the graph does not know are skipped. The seen check makes each row visit once,
        // even in diamond-shaped histories.
        if (found == m_index.end() || seen[found->second]) return;
        seen[found->second] = true;
        stack.push_back(found->second);
    };
    for (const ChangeHash& head : heads) visit(head);
    // Uses an explicit stack rather than recursion, so long chains of deps cannot exhaust the call
    // stack.
    while (!stack.empty()) {
        size_t row = stack.back();
        stack.pop_back();
        for (const ChangeHash& dep : m_deps[row]) visit(dep);
    }
    return seen;
}

std::vector<size_t> SyncGraph::rows_after(std::span<const ChangeHash> heads) const {
    std::vector<bool> before = ancestors(heads);
    std::vector<size_t> rows;
    // Rows keep the graph's order, which rows_after() callers rely on as causal order.
    for (size_t row = 0; row < m_hashes.size(); ++row)
        if (!before[row]) rows.push_back(row);
    return rows;
}

}  // namespace automerge::detail
