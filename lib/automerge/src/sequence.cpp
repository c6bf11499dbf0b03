/*
 * Sequences live in blocks, each holding either a vector of elements or one TextRun of plain
 * characters, and every block keeps its own visible and width counts beside the sequence-wide
 * ones. insert finds the anchor through the lazily built id-to-block index, skips concurrent
 * inserts with greater ids, then either types onto a run, starts a new run at the end, or expands
 * the block into elements and splits it once it grows past kMaxBlock. Loading takes a separate
 * path: append, append_char and extend_last_run fill only the last block, and finish_appending
 * trims it. nth_visible uses the per-block counts to skip whole blocks before looking inside one.
 */
#include "sequence.h"

#include "utf8.h"

namespace automerge::detail {

namespace {
// Caps both a run's characters and a block's elements: an element block over it is split in half,
// and append fills blocks only to half of it, leaving room for later inserts.
constexpr size_t kMaxBlock = 128;
}

// Walking back from the end means an id greater than every entry is placed with a single
// comparison, the usual case for new ops.
void insert_ordered(const ActorTable& actors, std::vector<OpId>& list, OpId id) {
    auto it = list.end();
    while (it != list.begin() && lamport_less(actors, id, *(it - 1))) --it;
    list.insert(it, id);
}

// The winner is the last visible op in list order, the greatest by op id. In a text a visible
// string value "héllo" gives width 5, while a list item, or a visible non-string value in a text,
// gives width 1.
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

// A run keeps only the text, so the op may carry nothing beyond its id, its position and one code
// point: no successors, no expand flag and no extras.
bool fits_run(const Op& op) {
    if (op.action != kSet || !op.insert || op.expand || op.has_extra() || !op.succ.empty()) return false;
    if (op.value.type() != ScalarType::String) return false;
    return is_one_code_point(op.value.text());
}

bool is_one_code_point(std::string_view text) {
    // Compares the length the first byte announces with the whole size: "é" (two bytes) passes,
    // "ab" fails (1 against 2), and an empty string fails before text[0] is read.
    return !text.empty() && utf8_sequence_length(static_cast<uint8_t>(text[0])) == text.size();
}

bool TextRun::continues(OpId after, OpId next) const {
    // With first.counter 10 and count 3, only counter 13 from the same actor placed after counter
    // 12 continues the run, and only while count is below kMaxBlock.
    return count < kMaxBlock && next.actor == first.actor && next.counter == first.counter + count && after == last_id();
}

bool TextRun::continues(OpId after, const Op& op) const { return continues(after, op.id) && fits_run(op); }

std::string_view TextRun::character_at(size_t byte_offset) const {
    // byte_offset must be the start of a code point, since the lead byte there gives the length.
    return std::string_view(text).substr(byte_offset, utf8_sequence_length(static_cast<uint8_t>(text[byte_offset])));
}

// A run's characters are never touched, so the element stands visible with width 1 and holds only
// its insert op.
Element TextRun::element(uint32_t i, size_t byte_offset) const {
    Element e;
    Op op;
    op.id = id(i);
    op.insert = true;
    op.value = StoredValue(Scalar::str(character_at(byte_offset)));
    e.ops.push_back(std::move(op));
    e.insert_after = after(i);
    e.visible = true;
    e.width = 1;
    return e;
}

Sequence::Block& Sequence::push_block() {
    m_blocks.push_back(std::make_unique<Block>());
    m_blocks.back()->number = m_blocks.size() - 1;
    return *m_blocks.back();
}

// The block's visible and width counts stay as they were, because each run character already
// counts 1 both ways, and index entries still point to the same block. The run is moved out first,
// so block.run is null while elements are made from it.
void Sequence::expand(Block& block) const {
    if (!block.run) return;
    std::unique_ptr<TextRun> run = std::move(block.run);
    block.elems.reserve(run->count);
    size_t offset = 0;
    for (uint32_t i = 0; i < run->count; ++i) {
        block.elems.push_back(run->element(i, offset));
        // Each character's byte length moves the offset on to the start of the next one.
        offset += block.elems.back().ops.front().value.text().size();
    }
}

// Only the last block is looked at, so the lazy index is never built here.
bool Sequence::is_last(OpId elem) const {
    if (m_blocks.empty()) return false;
    const Block& block = *m_blocks.back();
    if (block.run) return block.run->last_id() == elem;
    return !block.elems.empty() && block.elems.back().id() == elem;
}

OpId Sequence::id_at(Location loc) const {
    const Block& block = *m_blocks[loc.block];
    return block.run ? block.run->id(static_cast<uint32_t>(loc.index)) : block.elems[loc.index].id();
}

uint32_t Sequence::width_at(Location loc) const {
    const Block& block = *m_blocks[loc.block];
    return block.run ? 1 : block.elems[loc.index].width;
}

Element& Sequence::at(Location loc) {
    Block& block = *m_blocks[loc.block];
    expand(block);
    return block.elems[loc.index];
}

const Element& Sequence::at(Location loc) const {
    Block& block = *m_blocks[loc.block];
    expand(block);
    return block.elems[loc.index];
}

// `after` must exist (validated beforehand); find's result is dereferenced without a check.
void Sequence::insert(const ActorTable& actors, OpId after, Op op) {
    if (m_blocks.empty()) push_block();
    size_t b = 0, i = 0;
    if (after.counter != 0) {
        auto loc = find(after);
        b = loc->block;
        i = loc->index + 1;
    }
    // Skip elements inserted concurrently at the same spot with greater ids (and their
    // descendants, whose ids are greater still).
    while (true) {
        if (i == m_blocks[b]->size()) {
            if (b + 1 == m_blocks.size()) break;
            ++b;
            i = 0;
            continue;
        }
        // Stops at the first element whose id is smaller than the new op's, which is where the new
        // element belongs.
        if (!lamport_less(actors, op.id, id_at(Location{b, i}))) break;
        ++i;
    }
    // The start of a block is also the end of the one before: prefer that one when it can take
    // the element without being turned into elements.
    if (i == 0 && b > 0) {
        const Block& before = *m_blocks[b - 1];
        // Moving to the end of the previous block lets a run grow, or keeps a run block in the
        // next slot from being expanded into elements.
        bool extends_run = before.run && before.run->continues(after, op);
        if (extends_run || (!before.run && m_blocks[b]->run)) {
            --b;
            i = before.size();
        }
    }
    Block* block = m_blocks[b].get();
    const bool at_end = b + 1 == m_blocks.size() && i == block->size();
    // Nothing to set up here: the shared code below appends the character to this run.
    if (block->run && i == block->run->count && block->run->continues(after, op)) {
        // typing on at the end of a run
    } else if (m_text && at_end && fits_run(op)) {
        // An empty block, such as the first one pushed above, is reused for the run instead of
        // pushing another.
        if (block->size() > 0) {
            block = &push_block();
            ++b;
        }
        block->run = std::make_unique<TextRun>();
        block->run->first = op.id;
        block->run->insert_after = after;
    } else {
        // Null selects the element path below.
        block = nullptr;
    }
    if (block) {
        block->run->text += op.value.text();
        ++block->run->count;
        ++block->visible;
        ++block->width;
        ++m_visible;
        ++m_width;
        if (m_block_of) m_block_of->set(op.id, block);
        return;
    }

    block = m_blocks[b].get();
    // Inserting inside or beside a run turns its whole block into elements first.
    expand(*block);
    Element element;
    element.ops.push_back(std::move(op));
    element.insert_after = after;
    element.refresh(m_text);
    OpId id = element.id();
    block->visible += element.visible;
    block->width += element.width;
    m_visible += element.visible;
    m_width += element.width;
    block->elems.insert(block->elems.begin() + static_cast<ptrdiff_t>(i), std::move(element));
    if (m_block_of) m_block_of->set(id, block);
    // A block reaches kMaxBlock + 1 elements here at most, since each insert adds one.
    if (block->elems.size() > kMaxBlock) split(b);
}

void Sequence::append(Element element) {
    // A run block is never appended to as elements; element blocks are closed at kMaxBlock / 2,
    // which is 64.
    if (m_blocks.empty() || m_blocks.back()->run || m_blocks.back()->elems.size() >= kMaxBlock / 2)
        push_block().elems.reserve(kMaxBlock / 2);
    Block& block = *m_blocks.back();
    element.refresh(m_text);
    block.visible += element.visible;
    block.width += element.width;
    m_visible += element.visible;
    m_width += element.width;
    if (m_block_of) m_block_of->set(element.id(), &block);
    block.elems.push_back(std::move(element));
}

void Sequence::append_char(OpId id, OpId insert_after, std::string_view text) {
    Block* block = m_blocks.empty() ? nullptr : m_blocks.back().get();
    if (!block || !block->run || !block->run->continues(insert_after, id)) {
        // The block is closed for appends, so its spare capacity is given back.
        if (block && !block->run) block->elems.shrink_to_fit();
        block = &push_block();
        block->run = std::make_unique<TextRun>();
        block->run->first = id;
        block->run->insert_after = insert_after;
    }
    block->run->text += text;
    ++block->run->count;
    ++block->visible;
    ++block->width;
    ++m_visible;
    ++m_width;
    if (m_block_of) m_block_of->set(id, block);
}

uint32_t Sequence::run_room_after(OpId last) const {
    if (m_blocks.empty() || !m_blocks.back()->run) return 0;
    const TextRun& run = *m_blocks.back()->run;
    // With a last run of 100 characters ending at `last`, 28 more fit.
    return run.last_id() == last ? static_cast<uint32_t>(kMaxBlock - run.count) : 0;
}

// The caller must keep count within run_room_after and give exactly count code points in text. New
// ids are indexed from run.count before count is raised.
void Sequence::extend_last_run(uint32_t count, std::string_view text) {
    Block& block = *m_blocks.back();
    TextRun& run = *block.run;
    run.text += text;
    if (m_block_of)
        for (uint32_t i = 0; i < count; ++i) m_block_of->set(run.id(run.count + i), &block);
    run.count += count;
    block.visible += count;
    block.width += count;
    m_visible += count;
    m_width += count;
}

void Sequence::finish_appending() {
    if (m_blocks.empty()) return;
    Block& block = *m_blocks.back();
    if (block.run)
        block.run->text.shrink_to_fit();
    else
        block.elems.shrink_to_fit();
}

// Assumes the last block is non-empty; the Location is built from its size minus one.
void Sequence::refresh_last() { refresh(Location{m_blocks.size() - 1, m_blocks.back()->size() - 1}); }

Element* Sequence::last() {
    if (m_blocks.empty()) return nullptr;
    Block& block = *m_blocks.back();
    expand(block);
    return block.elems.empty() ? nullptr : &block.elems.back();
}

// Called only on element blocks. With 129 elements the old block keeps 64 and the new one takes
// 65; the moved elements' counts are subtracted from the old block and their index entries are
// repointed.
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
        if (m_block_of) m_block_of->set(e.id(), fresh.get());
    }
    old_block.visible -= fresh->visible;
    old_block.width -= fresh->width;
    m_blocks.insert(m_blocks.begin() + static_cast<ptrdiff_t>(b + 1), std::move(fresh));
    // Every block after the insertion point has moved by one, so their numbers are rewritten.
    for (size_t k = b + 1; k < m_blocks.size(); ++k) m_blocks[k]->number = k;
}

void Sequence::build_index() const {
    size_t count = 0;
    for (const auto& block : m_blocks) count += block->size();
    m_block_of = std::make_unique<FlatHashMap<OpId, Block*, OpIdHash>>();
    m_block_of->reserve(count);
    for (const auto& block : m_blocks) {
        if (block->run)
            for (uint32_t i = 0; i < block->run->count; ++i) m_block_of->set(block->run->id(i), block.get());
        else
            for (const Element& e : block->elems) m_block_of->set(e.id(), block.get());
    }
}

// In a run block membership follows from the counter range; in an element block it is a linear
// scan of at most kMaxBlock + 1 elements.
std::optional<Sequence::Location> Sequence::find(OpId elem) const {
    if (!m_block_of) build_index();
    Block* const* found = m_block_of->find(elem);
    if (!found) return std::nullopt;
    const Block& block = **found;
    if (block.run) {
        const TextRun& run = *block.run;
        if (elem.actor == run.first.actor && elem.counter >= run.first.counter && elem.counter - run.first.counter < run.count)
            return Location{block.number, static_cast<size_t>(elem.counter - run.first.counter)};
        return std::nullopt;
    }
    for (size_t i = 0; i < block.elems.size(); ++i)
        if (block.elems[i].id() == elem) return Location{block.number, i};
    return std::nullopt;
}

void Sequence::refresh(Location loc) {
    Block& block = *m_blocks[loc.block];
    expand(block);
    Element& e = block.elems[loc.index];
    // Counts are adjusted by the difference, so the element's old visible and width must be saved
    // before refreshing.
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
    // With total 10, n = 7 is searched from the back and n = 3 from the front.
    if (n >= total / 2) {
        // Nearer the end (typing, appending): walk from the back.
        size_t end = total;
        for (size_t b = m_blocks.size(); b-- > 0;) {
            const Block& block = *m_blocks[b];
            // Each block's start position is found by subtracting its count from the end of the
            // blocks after it.
            size_t start = end - (by_width ? block.width : block.visible);
            if (n < start) {
                end = start;
                continue;
            }
            if (block.run) {
                if (offset) *offset = 0;
                // Every run character is visible with width 1, so the position inside the block is
                // the index itself.
                return Location{b, n - start};
            }
            for (size_t i = block.elems.size(); i-- > 0;) {
                const Element& e = block.elems[i];
                // Invisible elements weigh 0 and are never returned.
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
        if (block.run) {
            if (offset) *offset = 0;
            return Location{b, n - seen};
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
    // Position 0 has nothing visible before it, which means inserting at the head.
    if (n == 0) return std::nullopt;
    return nth_visible(n - 1, by_width);
}

}  // namespace automerge::detail
