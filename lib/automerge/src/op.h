// An op as kept in the op set: what it wrote, and which later ops overwrote, deleted or
// incremented it (its successors). Kept small: a document holds one per character typed.
#pragma once

#include "change.h"
#include "stored_value.h"

#include <memory>

namespace automerge::detail {

// A Lamport-ordered list of op ids that is usually empty: one pointer until the first id.
class OpIdList {
public:
    OpIdList() = default;
    OpIdList(const OpIdList& other) : m_ids(other.m_ids ? std::make_unique<std::vector<OpId>>(*other.m_ids) : nullptr) {}
    OpIdList(OpIdList&&) noexcept = default;
    OpIdList& operator=(OpIdList&&) noexcept = default;
    OpIdList& operator=(const OpIdList& other) { return *this = OpIdList(other); }

    size_t size() const { return m_ids ? m_ids->size() : 0; }
    bool empty() const { return size() == 0; }
    const OpId* begin() const { return m_ids ? m_ids->data() : nullptr; }
    const OpId* end() const { return m_ids ? m_ids->data() + m_ids->size() : nullptr; }
    const OpId& operator[](size_t i) const { return (*m_ids)[i]; }
    operator std::span<const OpId>() const { return {begin(), size()}; }
    // The list to change, created when there is none.
    std::vector<OpId>& edit() {
        if (!m_ids) m_ids = std::make_unique<std::vector<OpId>>();
        return *m_ids;
    }
    void assign(std::vector<OpId>&& ids) {
        if (ids.empty())
            m_ids.reset();
        else
            edit() = std::move(ids);
    }

private:
    std::unique_ptr<std::vector<OpId>> m_ids;
};

struct Op {
    OpId id;
    StoredValue value;
    OpIdList succ;
    // What few ops need, out of line: a mark's name, and a counter's increments.
    struct Extra {
        std::optional<std::string> mark_name;
        uint32_t increments = 0;    // how many of succ are increments
        int64_t counter_delta = 0;  // their sum
    };
    std::unique_ptr<Extra> extra;
    uint8_t action = kSet;
    bool insert = false;
    bool expand = false;

    Op() = default;
    Op(Op&&) noexcept = default;
    Op& operator=(Op&&) noexcept = default;
    Op(const Op& other)
        : id(other.id), value(other.value), succ(other.succ),
          extra(other.extra ? std::make_unique<Extra>(*other.extra) : nullptr), action(other.action),
          insert(other.insert), expand(other.expand) {}

    const std::string* mark_name() const { return extra && extra->mark_name ? &*extra->mark_name : nullptr; }
    void set_mark_name(std::optional<std::string>&& name) {
        if (name) edit_extra().mark_name = std::move(name);
    }
    void set_mark_name(const std::optional<std::string>& name) {
        if (name) edit_extra().mark_name = name;
    }
    uint32_t increments() const { return extra ? extra->increments : 0; }
    int64_t counter_delta() const { return extra ? extra->counter_delta : 0; }
    void add_increment(int64_t by) {
        Extra& e = edit_extra();
        ++e.increments;
        e.counter_delta = static_cast<int64_t>(static_cast<uint64_t>(e.counter_delta) + static_cast<uint64_t>(by));
    }
    Extra& edit_extra() {
        if (!extra) extra = std::make_unique<Extra>();
        return *extra;
    }

    bool is_counter() const { return action == kSet && value.type() == ScalarType::Counter; }
    bool visible() const {
        if (action == kIncrement || action == kMark || action == kDelete) return false;
        if (is_counter()) return succ.size() <= increments();
        return succ.empty();
    }
};

// The ops at one map key or list element, by op id. Nearly always one: that one is kept inline.
class OpList {
public:
    OpList() = default;
    OpList(OpList&& other) noexcept { take(std::move(other)); }
    OpList& operator=(OpList&& other) noexcept {
        if (this != &other) {
            clear();
            take(std::move(other));
        }
        return *this;
    }
    OpList(const OpList& other) {
        for (const Op& op : other) push_back(Op(op));
    }
    ~OpList() { clear(); }

    size_t size() const { return m_many ? m_many->size() : (m_has_one ? 1 : 0); }
    bool empty() const { return size() == 0; }
    Op* begin() { return m_many ? m_many->data() : (m_has_one ? one() : nullptr); }
    Op* end() { return begin() + size(); }
    const Op* begin() const { return const_cast<OpList*>(this)->begin(); }
    const Op* end() const { return begin() + size(); }
    Op& operator[](size_t i) { return begin()[i]; }
    const Op& operator[](size_t i) const { return begin()[i]; }
    Op& front() { return *begin(); }
    const Op& front() const { return *begin(); }
    Op& back() { return end()[-1]; }
    const Op& back() const { return end()[-1]; }

    void push_back(Op&& op) { insert(size(), std::move(op)); }
    void insert(size_t pos, Op&& op) {
        if (!m_many && !m_has_one) {
            new (m_storage) Op(std::move(op));
            m_has_one = true;
            return;
        }
        if (!m_many) {
            m_many = std::make_unique<std::vector<Op>>();
            m_many->reserve(2);
            m_many->push_back(std::move(*one()));
            one()->~Op();
            m_has_one = false;
        }
        m_many->insert(m_many->begin() + static_cast<ptrdiff_t>(pos), std::move(op));
    }

private:
    Op* one() { return std::launder(reinterpret_cast<Op*>(m_storage)); }
    void clear() {
        if (m_has_one) one()->~Op();
        m_has_one = false;
        m_many.reset();
    }
    void take(OpList&& other) {
        m_many = std::move(other.m_many);
        if (other.m_has_one) {
            new (m_storage) Op(std::move(*other.one()));
            other.one()->~Op();
            other.m_has_one = false;
            m_has_one = true;
        }
    }

    std::unique_ptr<std::vector<Op>> m_many;
    bool m_has_one = false;
    alignas(Op) unsigned char m_storage[sizeof(Op)];
};

// Inserts `id` into a Lamport-ordered list, keeping it ordered.
void insert_ordered(const ActorTable& actors, std::vector<OpId>& list, OpId id);

}  // namespace automerge::detail
