// An op as kept in the op set: what it wrote, and which later ops overwrote, deleted or
// incremented it (its successors).
#pragma once

#include "change.h"

#include <memory>

namespace automerge::detail {

struct Op {
    OpId id;
    OpId insert_after;  // insert ops: the element this one was placed after (counter 0: the head)
    uint8_t action = kSet;
    bool insert = false;
    bool expand = false;
    Scalar value;
    std::unique_ptr<std::string> mark_name;  // a mark's name (marks are rare: kept out of line)
    std::vector<OpId> succ;       // Lamport order
    uint32_t increments = 0;      // how many of succ are increments
    int64_t counter_delta = 0;    // their sum

    std::optional<std::string> mark() const {
        return mark_name ? std::optional<std::string>(*mark_name) : std::nullopt;
    }
    static std::unique_ptr<std::string> mark_from(std::optional<std::string>&& name) {
        return name ? std::make_unique<std::string>(std::move(*name)) : nullptr;
    }
    static std::unique_ptr<std::string> mark_from(const std::optional<std::string>& name) {
        return name ? std::make_unique<std::string>(*name) : nullptr;
    }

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
