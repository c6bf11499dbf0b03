// An insert-only hash map with open addressing, for the two large indexes of a document (change
// hashes and sequence elements): one flat array, so lookups touch one cache line instead of a
// bucket list and a node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace automerge::detail {

template <class Key, class Value, class Hash>
class FlatHashMap {
public:
    size_t size() const { return m_size; }

    void reserve(size_t count) {
        size_t needed = 16;
        while (needed < count * 2) needed *= 2;
        if (needed > m_slots.size()) rehash(needed);
    }

    // Inserts or overwrites.
    void set(const Key& key, Value value) {
        if ((m_size + 1) * 2 > m_slots.size()) rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
        Slot& slot = probe(key);
        if (!slot.used) {
            slot.used = true;
            slot.key = key;
            ++m_size;
        }
        slot.value = std::move(value);
    }

    const Value* find(const Key& key) const {
        if (m_slots.empty()) return nullptr;
        const Slot& slot = const_cast<FlatHashMap*>(this)->probe(key);
        return slot.used ? &slot.value : nullptr;
    }

    bool contains(const Key& key) const { return find(key) != nullptr; }

    template <class F>
    void for_each(F&& f) const {
        for (const Slot& slot : m_slots)
            if (slot.used) f(slot.key, slot.value);
    }

private:
    struct Slot {
        Key key{};
        Value value{};
        bool used = false;
    };

    Slot& probe(const Key& key) {
        size_t mask = m_slots.size() - 1;
        size_t i = Hash()(key) & mask;
        while (m_slots[i].used && !(m_slots[i].key == key)) i = (i + 1) & mask;
        return m_slots[i];
    }

    void rehash(size_t capacity) {
        std::vector<Slot> old = std::move(m_slots);
        m_slots = std::vector<Slot>(capacity);
        m_size = 0;
        for (Slot& slot : old)
            if (slot.used) set(slot.key, std::move(slot.value));
    }

    std::vector<Slot> m_slots;
    size_t m_size = 0;
};

}  // namespace automerge::detail
