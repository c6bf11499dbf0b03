/*
 * Keeps a process-wide ring of up to kKeptLinks links under one mutex. Each link ties the heads
 * before a recorded change to the heads after it and to the message-list edits that change made.
 * edits_between chains links backwards from the target heads to the starting ones and joins their
 * edits oldest first.
 */
#include "doc/change_journal.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace chat {

namespace {

struct Link {
    std::vector<automerge::ChangeHash> before;
    std::vector<automerge::ChangeHash> after;
    ChangeFootprint footprint;
};

// Enough for the changes of many frames (every keystroke of a draft is one).
constexpr std::size_t kKeptLinks = 512;

std::mutex g_mutex;
std::deque<Link> g_links;

// A linear scan, newest first, over at most kKeptLinks links; callers must hold g_mutex.
const Link* link_to(const std::vector<automerge::ChangeHash>& after) {
    for (auto it = g_links.rbegin(); it != g_links.rend(); ++it)
        if (it->after == after) return &*it;
    return nullptr;
}

}

void ChangeFootprint::append(std::string_view channel, std::size_t index, std::string_view id) {
    message_edits.push_back({MessageListEdit::Kind::Append, std::string(channel), index, std::string(id)});
}

void ChangeFootprint::remove(std::string_view channel, std::size_t index) {
    message_edits.push_back({MessageListEdit::Kind::Remove, std::string(channel), index, {}});
}

void ChangeFootprint::touch(std::string_view channel, std::size_t index) {
    message_edits.push_back({MessageListEdit::Kind::Touch, std::string(channel), index, {}});
}

void ChangeFootprint::reset(std::string_view channel) {
    message_edits.push_back({MessageListEdit::Kind::Reset, std::string(channel), 0, {}});
}

void ChangeJournal::record(std::vector<automerge::ChangeHash> before, std::vector<automerge::ChangeHash> after,
                           ChangeFootprint footprint) {
    // Unchanged heads mean nothing was committed, so no link is kept.
    if (before == after) return;
    std::lock_guard lock(g_mutex);
    // The same change made in two documents (a fork replaying it) is the same link.
    if (link_to(after)) return;
    // The oldest link goes first; a walk that needed the dropped link then returns nothing, and
    // readers read afresh.
    if (g_links.size() == kKeptLinks) g_links.pop_front();
    g_links.push_back(Link{std::move(before), std::move(after), std::move(footprint)});
}

std::optional<std::vector<MessageListEdit>> ChangeJournal::edits_between(const std::vector<automerge::ChangeHash>& from,
                                                                         const std::vector<automerge::ChangeHash>& to) {
    std::lock_guard lock(g_mutex);
    // Walked backwards: the heads after a change are its own hash, so each step is unique.
    std::vector<const Link*> path;
    const std::vector<automerge::ChangeHash>* at = &to;
    while (*at != from) {
        const Link* link = link_to(*at);
        // The length cap stops the walk after as many steps as there are links, so a chain of
        // links that loops back cannot spin forever.
        if (!link || path.size() == g_links.size()) return std::nullopt;
        path.push_back(link);
        at = &link->before;
    }
    std::vector<MessageListEdit> edits;
    // Example: with links A→B and B→C, edits_between(A, C) collects [B→C, A→B]; walking it
    // reversed puts A→B's edits first.
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        edits.insert(edits.end(), (*it)->footprint.message_edits.begin(), (*it)->footprint.message_edits.end());
    return edits;
}

void ChangeJournal::clear() {
    std::lock_guard lock(g_mutex);
    g_links.clear();
}

}
