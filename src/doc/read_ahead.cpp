/*
 * Holds at most one channel read behind a mutex, tagged with its document's address and heads.
 * Offering replaces it, taking empties it, and peeking only looks.
 */
#include "doc/read_ahead.h"

#include <mutex>
#include <utility>
#include <vector>

namespace chat {

namespace {

struct ReadAhead {
    const automerge::Document* doc = nullptr;
    std::vector<automerge::ChangeHash> heads;
    std::string channel;
    PositionedMessages read;
};

std::mutex g_mutex;
std::optional<ReadAhead> g_held;

bool fits(const ReadAhead& held, const automerge::Document& doc, std::string_view channel) {
    // Address, channel, no uncommitted ops and unchanged heads must all match.
    return held.doc == &doc && held.channel == channel && doc.pending_ops() == 0 && held.heads == doc.heads();
}

}  // namespace

void offer_read_ahead(const automerge::Document& doc, std::string channel, PositionedMessages read) {
    ReadAhead ahead{&doc, doc.heads(), std::move(channel), std::move(read)};
    std::lock_guard lock(g_mutex);
    g_held = std::move(ahead);
}

std::optional<PositionedMessages> take_read_ahead(const automerge::Document& doc, std::string_view channel) {
    std::optional<ReadAhead> held;
    {
        std::lock_guard lock(g_mutex);
        // Swapping empties the slot whether or not the result fits; the check runs after the lock
        // is released.
        held.swap(g_held);
    }
    if (!held || !fits(*held, doc, channel)) return std::nullopt;
    return std::move(held->read);
}

bool peek_read_ahead(const automerge::Document& doc, std::string_view channel,
                     const std::function<bool(const PositionedMessages& read)>& use) {
    std::lock_guard lock(g_mutex);
    // use runs while the lock is held, so it must not call offer, take or peek.
    return g_held && fits(*g_held, doc, channel) && use(g_held->read);
}

}  // namespace chat
