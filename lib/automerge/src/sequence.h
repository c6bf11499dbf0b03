// The elements of a list or text in sequence (RGA) order, kept in blocks so that both finding the
// n-th visible element and inserting in the middle stay cheap for long sequences.
#pragma once

#include "flat_hash_map.h"
#include "op.h"

#include <memory>
#include <unordered_map>

namespace automerge::detail {

struct Element {
    OpList ops;           // the insert op first, then the ops that target the element, by op id
    OpId insert_after;    // the element the insert op placed this one after (counter 0: the head)
    bool visible = false;
    uint32_t width = 0;  // code points of the visible value in a text; 1 for a visible list item

    OpId id() const { return ops.front().id; }
    // The visible ops at this element, in Lamport order (the winner last).
    template <class F>
    void for_each_visible(F&& f) const {
        for (const Op& op : ops)
            if (op.visible()) f(op);
    }
    void refresh(bool text);
};

class Sequence {
public:
    struct Location {
        size_t block = 0;
        size_t index = 0;
    };

    explicit Sequence(bool text) : m_text(text) {}

    size_t visible_length() const { return m_visible; }
    size_t width() const { return m_width; }
    bool is_text() const { return m_text; }

    // Whether `elem` is the last element (cheap: no index needed).
    bool is_last(OpId elem) const {
        return !m_blocks.empty() && !m_blocks.back()->elems.empty() && m_blocks.back()->elems.back().id() == elem;
    }
    // Places a new element after `after` (head when counter is 0), skipping elements with a
    // greater insert op id, so every replica reaches the same order.
    void insert(const ActorTable& actors, OpId after, Op op);
    std::optional<Location> find(OpId elem) const;
    // Adds an element at the end, in stored order (used when building from a saved document).
    void append(Element element);
    // After the last append: gives back the room the last block kept for more.
    void finish_appending();
    Element* last();
    Element& at(Location loc) { return m_blocks[loc.block]->elems[loc.index]; }
    const Element& at(Location loc) const { return m_blocks[loc.block]->elems[loc.index]; }
    // Call after changing the ops of an element, so counts stay right.
    void refresh(Location loc);
    void refresh_last();

    // The element holding visible position `n` (counted in items, or in code points for text
    // with `by_width`), and how far into its width `n` falls.
    std::optional<Location> nth_visible(size_t n, bool by_width, size_t* offset = nullptr) const;
    // The last visible element before visible position `n` (none: insert at the head).
    std::optional<Location> visible_before(size_t n, bool by_width) const;

    template <class F>
    void for_each(F&& f) const {
        for (const auto& block : m_blocks)
            for (const Element& e : block->elems) f(e);
    }

private:
    struct Block {
        std::vector<Element> elems;
        size_t visible = 0;
        size_t width = 0;
        size_t number = 0;  // position in m_blocks
    };
    void split(size_t block);
    // The element index is built on the first lookup: a loaded sequence that nobody edits in
    // the middle never needs one.
    void build_index() const;

    bool m_text;
    std::vector<std::unique_ptr<Block>> m_blocks;
    mutable FlatHashMap<OpId, Block*, OpIdHash> m_block_of;  // element id -> its block, once indexed
    mutable bool m_indexed = false;
    size_t m_visible = 0;
    size_t m_width = 0;
};

}  // namespace automerge::detail
