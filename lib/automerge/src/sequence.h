// The elements of a list or text in sequence (RGA) order, kept in blocks so that both finding the
// n-th visible element and inserting in the middle stay cheap for long sequences.
#pragma once

#include "flat_hash_map.h"
#include "op.h"

#include <memory>
#include <string>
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

// Characters typed one after another by one actor and never touched since, kept as their text:
// character i has counter `first.counter + i` and was inserted after character i - 1 (the first
// after `insert_after`). Most of a chat's text is like this, so it costs a byte or so per
// character instead of a whole element.
struct TextRun {
    OpId first;
    OpId insert_after;
    std::string text;  // one code point per character
    uint32_t count = 0;

    OpId id(uint32_t i) const { return OpId{first.counter + i, first.actor}; }
    OpId after(uint32_t i) const { return i == 0 ? insert_after : id(i - 1); }
    OpId last_id() const { return id(count - 1); }
    // The character whose bytes start at `byte_offset`.
    std::string_view character_at(size_t byte_offset) const;
    // Whether `op`, inserted after `after`, is the character that continues the run.
    bool continues(OpId after, const Op& op) const;
    bool continues(OpId after, OpId next) const;
    // The element character i stands for.
    Element element(uint32_t i, size_t byte_offset) const;
};

// Whether an insert op is a plain character a run can hold: one code point, nothing else.
bool fits_run(const Op& op);
// Whether a (valid UTF-8) string value is exactly one code point.
bool is_one_code_point(std::string_view text);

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
    bool is_last(OpId elem) const;
    // Places a new element after `after` (head when counter is 0), skipping elements with a
    // greater insert op id, so every replica reaches the same order.
    void insert(const ActorTable& actors, OpId after, Op op);
    std::optional<Location> find(OpId elem) const;
    // Adds an element at the end, in stored order (used when building from a saved document).
    void append(Element element);
    // Adds a plain character (see fits_run) at the end, in stored order.
    void append_char(OpId id, OpId insert_after, std::string_view text);
    // How many more plain characters the last run takes when `last` is its last character.
    uint32_t run_room_after(OpId last) const;
    // Adds `count` plain characters (`text`, one code point each) that go on the last run.
    void extend_last_run(uint32_t count, std::string_view text);
    // After the last append: gives back the room the last block kept for more.
    void finish_appending();
    Element* last();
    // The element at `loc`. Reaching into a run turns its block into elements, which is why the
    // const form may change how the block is kept (never what it holds).
    Element& at(Location loc);
    const Element& at(Location loc) const;
    OpId id_at(Location loc) const;
    uint32_t width_at(Location loc) const;
    // Call after changing the ops of an element, so counts stay right.
    void refresh(Location loc);
    void refresh_last();

    // The element holding visible position `n` (counted in items, or in code points for text
    // with `by_width`), and how far into its width `n` falls.
    std::optional<Location> nth_visible(size_t n, bool by_width, size_t* offset = nullptr) const;
    // The last visible element before visible position `n` (none: insert at the head).
    std::optional<Location> visible_before(size_t n, bool by_width) const;

    // Every element in order; a run's characters are handed over one at a time as elements
    // made for the call.
    template <class F>
    void for_each(F&& f) const {
        for (const auto& block : m_blocks) {
            if (!block->run) {
                for (const Element& e : block->elems) f(e);
                continue;
            }
            const TextRun& run = *block->run;
            size_t offset = 0;
            for (uint32_t i = 0; i < run.count; ++i) {
                const Element e = run.element(i, offset);
                offset += e.ops.front().value.text().size();
                f(e);
            }
        }
    }
    // Every element in order, with runs handed over whole.
    template <class E, class R>
    void for_each_part(E&& on_element, R&& on_run) const {
        for (const auto& block : m_blocks) {
            if (block->run)
                on_run(*block->run);
            else
                for (const Element& e : block->elems) on_element(e);
        }
    }

private:
    struct Block {
        std::vector<Element> elems;
        std::unique_ptr<TextRun> run;  // set: the block holds this run instead of elements
        size_t visible = 0;
        size_t width = 0;
        size_t number = 0;  // position in m_blocks

        size_t size() const { return run ? run->count : elems.size(); }
    };
    void split(size_t block);
    // Turns a run block into elements.
    void expand(Block& block) const;
    Block& push_block();
    // The element index is built on the first lookup: a loaded sequence that nobody edits in
    // the middle never needs one.
    void build_index() const;

    bool m_text;
    std::vector<std::unique_ptr<Block>> m_blocks;
    mutable std::unique_ptr<FlatHashMap<OpId, Block*, OpIdHash>> m_block_of;  // element id -> its block, once indexed
    size_t m_visible = 0;
    size_t m_width = 0;
};

}  // namespace automerge::detail
