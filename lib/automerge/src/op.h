// An op as kept in the op set: what it wrote, and which later ops overwrote, deleted or
// incremented it (its successors).
#pragma once

#include "change.h"

namespace automerge::detail {

struct Op {
    OpId id;
    OpId insert_after;  // insert ops: the element this one was placed after (counter 0: the head)
    uint8_t action = kSet;
    bool insert = false;
    bool expand = false;
    Scalar value;
    std::optional<std::string> mark_name;
    std::vector<OpId> succ;       // Lamport order
    uint32_t increments = 0;      // how many of succ are increments
    int64_t counter_delta = 0;    // their sum

    bool is_counter() const { return action == kSet && value.type == ScalarType::Counter; }
    bool visible() const {
        if (action == kIncrement || action == kMark || action == kDelete) return false;
        if (is_counter()) return succ.size() <= increments;
        return succ.empty();
    }
};

// Inserts `id` into a Lamport-ordered list, keeping it ordered.
void insert_ordered(const ActorTable& actors, std::vector<OpId>& list, OpId id);

}  // namespace automerge::detail
