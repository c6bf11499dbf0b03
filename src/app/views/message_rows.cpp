/*
 * Turns a channel's messages into conversation rows in two passes. The first pass gives every
 * message without a parent a row, in list order, and records that row's index by message id. The
 * second pass folds each reply into the thread summary of its root's row. A reply whose parent has
 * no row is dropped. row_of finds a row by a linear scan over the rows.
 */
#include "app/views/message_rows.h"

#include <algorithm>
#include <unordered_map>

namespace chat::views {

std::string ThreadSummary::count_label() const {
    return std::to_string(replies) + (replies == 1 ? " reply" : " replies");
}

std::vector<MessageRow> build_rows(const std::vector<Message>& messages) {
    std::vector<MessageRow> rows;
    std::unordered_map<std::string, std::size_t> row_by_id;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].parent) continue;
        // emplace keeps the first index when ids repeat, so a later top-level duplicate still gets
        // a row but its replies count under the earlier one.
        row_by_id.emplace(messages[i].id, rows.size());
        rows.push_back({i, rows.empty(), {}});
    }
    for (const Message& message : messages) {
        if (!message.parent) continue;
        auto found = row_by_id.find(*message.parent);
        if (found == row_by_id.end()) continue;
        ThreadSummary& thread = rows[found->second].thread;
        ++thread.replies;
        // newest_ts is taken from the last reply in list order, not from the largest ts.
        thread.newest_ts = message.ts;
        // Authors are kept in first-reply order. A fourth distinct author is not recorded, but
        // that author's reply still counts.
        if (thread.authors.size() < 3 &&
            std::find(thread.authors.begin(), thread.authors.end(), message.author_id) == thread.authors.end())
            thread.authors.push_back(message.author_id);
    }
    return rows;
}

std::size_t row_of(const std::vector<MessageRow>& rows, const std::vector<Message>& messages, const std::string& id) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (messages[rows[i].message].id == id) return i;
    return rows.size();
}

}  // namespace chat::views
