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
        held.swap(g_held);
    }
    if (!held || held->doc != &doc || held->channel != channel || doc.pending_ops() != 0 || held->heads != doc.heads())
        return std::nullopt;
    return std::move(held->read);
}

}  // namespace chat
