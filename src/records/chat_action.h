/*
 * Declares the twenty-two kinds of change to a workspace document as plain structs of ids, text,
 * flags and counts, and gathers them as the alternatives of ChatAction's std::variant. Each struct
 * compares memberwise through a defaulted operator==, so two ChatActions are equal only when they
 * hold the same alternative with equal fields. The order of ChatAction::Variant's alternatives is
 * the index the JSON code uses to pick a variant's name and parser. Adding, removing or moving a
 * struct must therefore be mirrored in that code.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/agent_work.h"
#include "records/attachment.h"
#include "records/channel_kind.h"
#include "records/mention.h"
#include "records/resource_ref.h"

namespace chat {

// The variants of ChatAction. Time stamps (`ts`) are whole seconds since the Unix epoch.
namespace action {

// Of its fields, parent, attachment and reference stay empty when absent, and mentions may be an
// empty list. These four are the ones the JSON reader lets a message leave out.
struct SendMessage {
    std::string channel;
    std::string id;
    std::string author;
    std::int64_t ts = 0;
    std::string text;
    std::optional<std::string> parent;  // thread root of a reply
    std::optional<Attachment> attachment;
    std::vector<Mention> mentions;
    std::optional<ResourceRef> reference;
    bool operator==(const SendMessage&) const = default;
};
// Names the message with the same channel and id pair a SendMessage gives it; ts is in the same
// whole seconds.
struct EditMessage {
    std::string channel;
    std::string id;
    std::string text;
    std::int64_t ts = 0;
    bool operator==(const EditMessage&) const = default;
};
struct DeleteMessage {
    std::string channel;
    std::string id;
    bool operator==(const DeleteMessage&) const = default;
};
// AddReaction and RemoveReaction must keep the same member names. One JSON writer template and one
// reader template serve both through channel, msg, emoji and user.
struct AddReaction {
    std::string channel;
    std::string msg;
    std::string emoji;
    std::string user;
    bool operator==(const AddReaction&) const = default;
};
struct RemoveReaction {
    std::string channel;
    std::string msg;
    std::string emoji;
    std::string user;
    bool operator==(const RemoveReaction&) const = default;
};
struct PinMessage {
    std::string channel;
    std::string msg;
    bool pinned = false;  // false unpins
    bool operator==(const PinMessage&) const = default;
};
struct CreateChannel {
    std::string workspace;
    std::string category;
    std::string id;
    std::string name;
    // A default-built CreateChannel makes a text channel; kind is written in JSON as its bare
    // name.
    ChannelKind kind = ChannelKind::Text;
    bool operator==(const CreateChannel&) const = default;
};
struct CreateCategory {
    std::string workspace;
    std::string id;
    std::string name;
    bool operator==(const CreateCategory&) const = default;
};
struct RenameCategory {
    std::string id;
    std::string name;
    bool operator==(const RenameCategory&) const = default;
};
struct DeleteCategory {
    std::string id;
    bool operator==(const DeleteCategory&) const = default;
};
// SetCategoryCollapsed, ReorderChannel and ArchiveChannel share the shape of an id plus one bool.
// This lets the JSON reader handle all three with one template, given a pointer to the flag
// member.
struct SetCategoryCollapsed {
    std::string id;
    bool collapsed = false;
    bool operator==(const SetCategoryCollapsed&) const = default;
};
struct ReorderChannel {
    std::string id;
    bool up = false;  // false moves the channel down
    bool operator==(const ReorderChannel&) const = default;
};
struct RenameChannel {
    std::string id;
    std::string name;
    bool operator==(const RenameChannel&) const = default;
};
struct DeleteChannel {
    std::string id;
    bool operator==(const DeleteChannel&) const = default;
};
struct ArchiveChannel {
    std::string id;
    bool archived = false;  // false unarchives
    bool operator==(const ArchiveChannel&) const = default;
};
struct MarkRead {
    std::string channel;
    std::string user;
    // A signed 64-bit count, read and written through the JSON code's i64 calls rather than as a
    // string.
    std::int64_t count = 0;
    bool operator==(const MarkRead&) const = default;
};
struct SetAgentWork {
    std::string channel;
    std::string msg;
    AgentWork work;
    // Left empty when the JSON omits it; this is the only field of SetAgentWork allowed to be
    // missing.
    std::optional<std::string> say;
    bool operator==(const SetAgentWork&) const = default;
};
// The call variants: `channel` is the voice channel hosting the call, `user` the
// participant the change is about.
struct JoinCall {
    std::string channel;
    std::string user;
    bool operator==(const JoinCall&) const = default;
};
struct LeaveCall {
    std::string channel;
    std::string user;
    bool operator==(const LeaveCall&) const = default;
};
// All four flags travel in every SetCallState, and the JSON shape marks none of them as optional.
struct SetCallState {
    std::string channel;
    std::string user;
    bool talking = false;
    bool muted = false;
    bool deafened = false;
    bool audio_only = false;
    bool operator==(const SetCallState&) const = default;
};
struct SetScreenShare {
    std::string channel;
    std::string user;
    bool sharing = false;
    bool operator==(const SetScreenShare&) const = default;
};
struct SetCallTicket {
    std::string channel;
    std::string user;
    std::string ticket;
    bool operator==(const SetCallTicket&) const = default;
};

}

// One change to the workspace document. Build it from a variant, for example
//   ChatAction{ChatAction::PinMessage{.channel = c, .msg = m, .pinned = true}}
// and look inside with std::get_if<ChatAction::PinMessage>(&action.value).
struct ChatAction {
    using SendMessage = action::SendMessage;
    using EditMessage = action::EditMessage;
    using DeleteMessage = action::DeleteMessage;
    using AddReaction = action::AddReaction;
    using RemoveReaction = action::RemoveReaction;
    using PinMessage = action::PinMessage;
    using CreateChannel = action::CreateChannel;
    using CreateCategory = action::CreateCategory;
    using RenameCategory = action::RenameCategory;
    using DeleteCategory = action::DeleteCategory;
    using SetCategoryCollapsed = action::SetCategoryCollapsed;
    using ReorderChannel = action::ReorderChannel;
    using RenameChannel = action::RenameChannel;
    using DeleteChannel = action::DeleteChannel;
    using ArchiveChannel = action::ArchiveChannel;
    using MarkRead = action::MarkRead;
    using SetAgentWork = action::SetAgentWork;
    using JoinCall = action::JoinCall;
    using LeaveCall = action::LeaveCall;
    using SetCallState = action::SetCallState;
    using SetScreenShare = action::SetScreenShare;
    using SetCallTicket = action::SetCallTicket;

    // Alternatives in declaration order; the order is part of the JSON reader's messages.
    using Variant = std::variant<SendMessage, EditMessage, DeleteMessage, AddReaction, RemoveReaction,
                                 PinMessage, CreateChannel, CreateCategory, RenameCategory, DeleteCategory,
                                 SetCategoryCollapsed, ReorderChannel, RenameChannel, DeleteChannel,
                                 ArchiveChannel, MarkRead, SetAgentWork, JoinCall, LeaveCall, SetCallState,
                                 SetScreenShare, SetCallTicket>;

    // A default-built ChatAction holds an empty SendMessage, the first alternative, since
    // std::variant value-initializes its first type.
    Variant value;

    // Compares the held alternative's index first, then the alternatives' fields, as
    // std::variant's operator== does.
    bool operator==(const ChatAction&) const = default;
};

// The variant's name as written in JSON, e.g. "SendMessage".
std::string_view variant_name(const ChatAction& action);

}
