#pragma once

// What the local writers' changes did to the message lists, kept per change so that readers
// holding results for older heads can bring them forward instead of reading everything again.
//
// A change committed by one of this library's writers (chat actions, drafts) is recorded with
// the heads before it, the heads after it (its own hash) and the message-list edits it made.
// Heads name the content, so a record holds for every document that reaches those heads. Any
// other change (a merge, a raw write, an upgrade) leaves no record: the walk from old heads
// to new ones then fails and readers read afresh. Shared by the whole process; thread safe.

#include <automerge/document.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace chat {

// One edit of "messages"[channel]. Indexes are list positions (every item, maps or not).
struct MessageListEdit {
    enum class Kind {
        Append,  // a message map `id` was added at `index`, the end of the list
        Remove,  // the item at `index` was deleted
        Touch,   // the message map at `index` (or what it holds) changed
        Reset,   // the list was replaced or deleted: read it again
    };
    Kind kind = Kind::Touch;
    std::string channel;
    std::size_t index = 0;
    std::string id;
    bool operator==(const MessageListEdit&) const = default;
};

// Everything a recorded change did to the message lists, in order. Changes to other parts of
// the document (channels, people, calls, read marks, drafts) are not itemised.
struct ChangeFootprint {
    std::vector<MessageListEdit> message_edits;

    void append(std::string_view channel, std::size_t index, std::string_view id);
    void remove(std::string_view channel, std::size_t index);
    void touch(std::string_view channel, std::size_t index);
    void reset(std::string_view channel);
};

class ChangeJournal {
public:
    // Records a change committed on top of `before` that led to `after`.
    static void record(std::vector<automerge::ChangeHash> before, std::vector<automerge::ChangeHash> after,
                       ChangeFootprint footprint);
    // The message-list edits, in order, of the recorded changes leading from `from` to `to`;
    // nothing when some change on the way was not recorded (or is no longer kept). Equal heads
    // give an empty list.
    static std::optional<std::vector<MessageListEdit>> edits_between(const std::vector<automerge::ChangeHash>& from,
                                                                     const std::vector<automerge::ChangeHash>& to);
    // Forgets every record (tests and benchmarks).
    static void clear();
};

}
