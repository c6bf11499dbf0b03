#pragma once

// The rows of the conversation view: one per top-level message in posting order, each with
// the summary of its thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "doc/read_model_records.h"

namespace chat::views {

// The replies of one thread root.
struct ThreadSummary {
    std::size_t replies = 0;
    std::vector<std::string> authors;  // distinct reply authors in reply order, at most 3
    std::int64_t newest_ts = 0;        // time of the newest reply (posting order)

    // "{n} reply" / "{n} replies".
    std::string count_label() const;
};

struct MessageRow {
    std::size_t message = 0;  // index into the channel's messages
    bool first = false;
    ThreadSummary thread;
};

// Rows of `messages` (posting order): the messages without a parent.
std::vector<MessageRow> build_rows(const std::vector<Message>& messages);

// Index of the row showing message `id`, or rows.size() when none does.
std::size_t row_of(const std::vector<MessageRow>& rows, const std::vector<Message>& messages, const std::string& id);

}  // namespace chat::views
