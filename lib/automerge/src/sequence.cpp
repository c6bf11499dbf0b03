#include "sequence.h"

#include "utf8.h"

namespace automerge::detail {

namespace {
constexpr size_t kMaxBlock = 128;
}

void insert_ordered(const ActorTable& actors, std::vector<OpId>& list, OpId id) {
    auto it = list.end();
    while (it != list.begin() && lamport_less(actors, id, *(it - 1))) --it;
    list.insert(it, id);
}

void Element::refresh(bool text) {
    const Op* winner = nullptr;
    for (const Op& op : ops)
        if (op.visible()) winner = &op;
    visible = winner != nullptr;
    if (!visible) {
        width = 0;
    } else if (text && winner->action == kSet && winner->value.type() == ScalarType::String) {
        width = static_cast<uint32_t>(count_code_points(winner->value.text()));
    } else {
        width = 1;
    }
}

void Sequence::insert(const ActorTable& actors, OpId after, Op op) {
    if (m_blocks.empty()) {
        m_blocks.push_back(std::make_unique<Block>());
    }
    size_t b = 0, i = 0;
    if (after.counter != 0) {
        auto loc = find(after);
        b = loc->block;
        i = loc->index + 1;
    }
    // Skip elements inserted concurrently at the same spot with greater ids (and their
    // descendants, whose ids are greater still).
    while (true) {
        if (i == m_blocks[b]->elems.size()) {
            if (b + 1 == m_blocks.size()) break;
            ++b;
            i = 0;
            continue;
        }
        if (!lamport_less(actors, op.id, m_blocks[b]->elems[i].id())) break;
        ++i;
    }
    Block& block = *m_blocks[b];
    Element element;
    element.ops.push_back(std::move(op));
    element.insert_after = after;
    element.refresh(m_text);
    OpId id = element.id();
    block.visible += element.visible;
    block.width += element.width;
    m_visible += element.visible;
    m_width += element.width;
    block.elems.insert(block.elems.begin() + static_cast<ptrdiff_t>(i), std::move(element));
    if (m_indexed) m_block_of.set(id, &block);
    if (block.elems.size() > kMaxBlock) split(b);
}

void Sequence::append(Element element) {
    if (m_blocks.empty() || m_blocks.back()->elems.size() >= kMaxBlock / 2) {
        m_blocks.push_back(std::make_unique<Block>());
        m_blocks.back()->number = m_blocks.size() - 1;
        m_blocks.back()->elems.reserve(kMaxBlock / 2);
    }
    Block& block = *m_blocks.back();
    element.refresh(m_text);
    block.visible += element.visible;
    block.width += element.width;
    m_visible += element.visible;
    m_width += element.width;
    if (m_indexed) m_block_of.set(element.id(), &block);
    block.elems.push_back(std::move(element));
}

void Sequence::finish_appending() {
    if (!m_blocks.empty()) m_blocks.back()->elems.shrink_to_fit();
}

void Sequence::refresh_last() { refresh(Location{m_blocks.size() - 1, m_blocks.back()->elems.size() - 1}); }

Element* Sequence::last() {
    if (m_blocks.empty() || m_blocks.back()->elems.empty()) return nullptr;
    return &m_blocks.back()->elems.back();
}

void Sequence::split(size_t b) {
    Block& old_block = *m_blocks[b];
    auto fresh = std::make_unique<Block>();
    size_t half = old_block.elems.size() / 2;
    fresh->elems.assign(std::make_move_iterator(old_block.elems.begin() + static_cast<ptrdiff_t>(half)),
                        std::make_move_iterator(old_block.elems.end()));
    old_block.elems.resize(half);
    for (const Element& e : fresh->elems) {
        fresh->visible += e.visible;
        fresh->width += e.width;
        if (m_indexed) m_block_of.set(e.id(), fresh.get());
    }
    old_block.visible -= fresh->visible;
    old_block.width -= fresh->width;
    m_blocks.insert(m_blocks.begin() + static_cast<ptrdiff_t>(b + 1), std::move(fresh));
    for (size_t k = b + 1; k < m_blocks.size(); ++k) m_blocks[k]->number = k;
}

void Sequence::build_index() const {
    size_t count = 0;
    for (const auto& block : m_blocks) count += block->elems.size();
    m_block_of.reserve(count);
    for (const auto& block : m_blocks)
        for (const Element& e : block->elems) m_block_of.set(e.id(), block.get());
    m_indexed = true;
}

std::optional<Sequence::Location> Sequence::find(OpId elem) const {
    if (!m_indexed) build_index();
    Block* const* found = m_block_of.find(elem);
    if (!found) return std::nullopt;
    const Block& block = **found;
    for (size_t i = 0; i < block.elems.size(); ++i)
        if (block.elems[i].id() == elem) return Location{block.number, i};
    return std::nullopt;
}

void Sequence::refresh(Location loc) {
    Block& block = *m_blocks[loc.block];
    Element& e = block.elems[loc.index];
    size_t old_visible = e.visible, old_width = e.width;
    e.refresh(m_text);
    block.visible = block.visible - old_visible + e.visible;
    block.width = block.width - old_width + e.width;
    m_visible = m_visible - old_visible + e.visible;
    m_width = m_width - old_width + e.width;
}

std::optional<Sequence::Location> Sequence::nth_visible(size_t n, bool by_width, size_t* offset) const {
    size_t total = by_width ? m_width : m_visible;
    if (n >= total) return std::nullopt;
    if (n >= total / 2) {
        // Nearer the end (typing, appending): walk from the back.
        size_t end = total;
        for (size_t b = m_blocks.size(); b-- > 0;) {
            const Block& block = *m_blocks[b];
            size_t start = end - (by_width ? block.width : block.visible);
            if (n < start) {
                end = start;
                continue;
            }
            for (size_t i = block.elems.size(); i-- > 0;) {
                const Element& e = block.elems[i];
                size_t w = by_width ? e.width : (e.visible ? 1 : 0);
                end -= w;
                if (w > 0 && n >= end) {
                    if (offset) *offset = n - end;
                    return Location{b, i};
                }
            }
            return std::nullopt;
        }
        return std::nullopt;
    }
    size_t seen = 0;
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        const Block& block = *m_blocks[b];
        size_t count = by_width ? block.width : block.visible;
        if (n >= seen + count) {
            seen += count;
            continue;
        }
        for (size_t i = 0; i < block.elems.size(); ++i) {
            const Element& e = block.elems[i];
            size_t w = by_width ? e.width : (e.visible ? 1 : 0);
            if (n < seen + w) {
                if (offset) *offset = n - seen;
                return Location{b, i};
            }
            seen += w;
        }
    }
    return std::nullopt;
}

std::optional<Sequence::Location> Sequence::visible_before(size_t n, bool by_width) const {
    if (n == 0) return std::nullopt;
    return nth_visible(n - 1, by_width);
}

}  // namespace automerge::detail
