#pragma once

// The plain records the read model builds afresh from the workspace document. Ids are the map
// keys of the document; strings default to empty, integers to 0, flags to false.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/agent_work.h"
#include "records/attachment.h"
#include "records/channel_kind.h"
#include "records/mention.h"
#include "records/resource_ref.h"

namespace chat {

struct Workspace {
    std::string id;
    std::string name;
    std::string glyph;
    std::int64_t color_idx = 0;
    std::uint32_t order = 0;
    bool operator==(const Workspace&) const = default;
};

struct Category {
    std::string id;
    std::string workspace_id;
    std::string name;
    std::uint32_t order = 0;
    bool collapsed = false;
    bool operator==(const Category&) const = default;
};

struct Channel {
    std::string id;
    std::string workspace_id;
    std::string category_id;  // empty: in no category
    std::string name;
    std::string topic;
    ChannelKind kind = ChannelKind::Text;
    std::uint32_t order = 0;
    bool archived = false;
    std::uint32_t unread = 0;  // left at 0 by list_channels; ReadModelCache fills it
    bool operator==(const Channel&) const = default;
};

enum class PersonStatus { Online, Idle, Dnd, Offline };

struct Person {
    std::string id;
    std::string name;
    std::string initials;
    std::int64_t color_idx = 0;
    PersonStatus status = PersonStatus::Online;
    bool agent = false;
    bool operator==(const Person&) const = default;
};

struct VoiceParticipant {
    std::string person_id;
    std::optional<std::string> ticket;
    bool talking = false;
    bool muted = false;
    bool deafened = false;
    bool audio_only = false;
    bool sharing = false;
    bool operator==(const VoiceParticipant&) const = default;
};

// One emoji and the persons who reacted with it, in the order they reacted.
struct Reaction {
    std::string emoji;
    std::vector<std::string> users;
    bool operator==(const Reaction&) const = default;
};

// An earlier text of a message and the time of the edit that replaced it.
struct HistoryEntry {
    std::int64_t ts = 0;
    std::string text;
    bool operator==(const HistoryEntry&) const = default;
};

struct Message {
    std::string id;
    std::string channel_id;
    std::string author_id;
    std::int64_t ts = 0;
    std::string text;
    bool edited = false;
    bool pinned = false;
    std::vector<HistoryEntry> history;      // oldest first
    std::optional<std::string> parent;      // thread root of a reply
    std::vector<Reaction> reactions;        // more users first, then emoji in byte order
    std::vector<Mention> mentions;
    std::optional<ResourceRef> reference;
    std::optional<Attachment> attachment;
    std::optional<AgentWork> work;
    bool operator==(const Message&) const = default;
};

// The status word stored in a person map: "online", "idle", "dnd" or "offline".
const char* status_word(PersonStatus status);
// Any word but "idle", "dnd" and "offline" reads as online.
PersonStatus status_from_word(std::string_view word);

}
