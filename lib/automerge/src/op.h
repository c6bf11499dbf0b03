// An op as kept in the op set: what it wrote, and which later ops overwrote, deleted or
// incremented it (its successors). Kept small: a document holds one per character typed.
#pragma once

#include "change.h"
#include "stored_value.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace automerge::detail {

// What few ops need beyond their id, value and action: a mark's name, and a counter's increments.
struct OpExtra {
    std::optional<std::string> mark_name;
    uint32_t increments = 0;    // how many of the successors are increments
    int64_t counter_delta = 0;  // their sum
};

// An op's successors (a Lamport-ordered list of op ids) and its extras, both usually absent:
// one pointer for the two, null for nearly every op.
class OpIdList {
public:
    OpIdList() = default;
    OpIdList(const OpIdList& other) : m_block(other.m_block ? std::make_unique<Block>(*other.m_block) : nullptr) {}
    OpIdList(OpIdList&&) noexcept = default;
    OpIdList& operator=(OpIdList&&) noexcept = default;
    OpIdList& operator=(const OpIdList& other) { return *this = OpIdList(other); }

    size_t size() const { return m_block ? m_block->ids.size() : 0; }
    bool empty() const { return size() == 0; }
    const OpId* begin() const { return m_block ? m_block->ids.data() : nullptr; }
    const OpId* end() const { return m_block ? m_block->ids.data() + m_block->ids.size() : nullptr; }
    const OpId& operator[](size_t i) const { return m_block->ids[i]; }
    operator std::span<const OpId>() const { return {begin(), size()}; }
    // The list to change, created when there is none.
    std::vector<OpId>& edit() { return block().ids; }
    void assign(std::vector<OpId>&& ids) {
        if (!ids.empty() || m_block) block().ids = std::move(ids);
    }

    const OpExtra* extra() const { return m_block ? m_block->extra.get() : nullptr; }
    OpExtra& edit_extra() {
        Block& b = block();
        if (!b.extra) b.extra = std::make_unique<OpExtra>();
        return *b.extra;
    }

private:
    struct Block {
        std::vector<OpId> ids;
        std::unique_ptr<OpExtra> extra;
        Block() = default;
        Block(const Block& other) : ids(other.ids), extra(other.extra ? std::make_unique<OpExtra>(*other.extra) : nullptr) {}
    };
    Block& block() {
        if (!m_block) m_block = std::make_unique<Block>();
        return *m_block;
    }
    std::unique_ptr<Block> m_block;
};

struct Op {
    OpId id;
    StoredValue value;
    OpIdList succ;  // with the op's extras (see OpIdList)
    uint8_t action = kSet;
    bool insert = false;
    bool expand = false;

    const std::string* mark_name() const {
        const OpExtra* e = succ.extra();
        return e && e->mark_name ? &*e->mark_name : nullptr;
    }
    void set_mark_name(std::optional<std::string>&& name) {
        if (name) succ.edit_extra().mark_name = std::move(name);
    }
    void set_mark_name(const std::optional<std::string>& name) {
        if (name) succ.edit_extra().mark_name = name;
    }
    uint32_t increments() const { return succ.extra() ? succ.extra()->increments : 0; }
    int64_t counter_delta() const { return succ.extra() ? succ.extra()->counter_delta : 0; }
    void add_increment(int64_t by) {
        OpExtra& e = succ.edit_extra();
        ++e.increments;
        e.counter_delta = static_cast<int64_t>(static_cast<uint64_t>(e.counter_delta) + static_cast<uint64_t>(by));
    }
    bool has_extra() const { return succ.extra() != nullptr; }

    bool is_counter() const { return action == kSet && value.is_counter(); }
    bool visible() const {
        if (action == kIncrement || action == kMark || action == kDelete) return false;
        if (is_counter()) return succ.size() <= increments();
        return succ.empty();
    }
};

// The ops at one map key or list element, by op id. Nearly always one: that one is kept inline
// (an inline op whose action is kNoOp marks an empty list).
class OpList {
public:
    OpList() { m_one.action = kNoOp; }
    OpList(OpList&& other) noexcept : m_one(std::move(other.m_one)), m_many(std::move(other.m_many)) {
        other.m_one.action = kNoOp;
    }
    OpList& operator=(OpList&& other) noexcept {
        if (this != &other) {
            m_one = std::move(other.m_one);
            m_many = std::move(other.m_many);
            other.m_one.action = kNoOp;
        }
        return *this;
    }
    OpList(const OpList& other)
        : m_one(other.m_one), m_many(other.m_many ? std::make_unique<std::vector<Op>>(*other.m_many) : nullptr) {}
    OpList& operator=(const OpList& other) { return *this = OpList(other); }

    size_t size() const { return m_many ? m_many->size() : (m_one.action != kNoOp ? 1 : 0); }
    bool empty() const { return size() == 0; }
    Op* begin() { return m_many ? m_many->data() : &m_one; }
    Op* end() { return begin() + size(); }
    const Op* begin() const { return m_many ? m_many->data() : &m_one; }
    const Op* end() const { return begin() + size(); }
    Op& operator[](size_t i) { return begin()[i]; }
    const Op& operator[](size_t i) const { return begin()[i]; }
    Op& front() { return *begin(); }
    const Op& front() const { return *begin(); }
    Op& back() { return end()[-1]; }
    const Op& back() const { return end()[-1]; }

    void push_back(Op&& op) { insert(size(), std::move(op)); }
    void insert(size_t pos, Op&& op) {
        if (!m_many && m_one.action == kNoOp) {
            m_one = std::move(op);
            return;
        }
        if (!m_many) {
            m_many = std::make_unique<std::vector<Op>>();
            m_many->reserve(2);
            m_many->push_back(std::move(m_one));
            m_one = Op();
            m_one.action = kNoOp;
        }
        m_many->insert(m_many->begin() + static_cast<ptrdiff_t>(pos), std::move(op));
    }

private:
    static constexpr uint8_t kNoOp = 0xff;
    Op m_one;
    std::unique_ptr<std::vector<Op>> m_many;
};

static_assert(sizeof(OpList) == 56);

// Inserts `id` into a Lamport-ordered list, keeping it ordered.
void insert_ordered(const ActorTable& actors, std::vector<OpId>& list, OpId id);

}  // namespace automerge::detail
