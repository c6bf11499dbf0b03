// JSON form of ChatAction: {"Variant":{fields in declaration order}}.
#include "records/json/record_codec.h"

namespace chat {
namespace {

// Variant names in the alternative order of ChatAction::Variant. write_record, variant_name and
// begin_external_variant all index this array by position, so entry 5 must be PinMessage because
// PinMessage is the sixth alternative.
constexpr std::string_view kVariants[] = {
    "SendMessage", "EditMessage", "DeleteMessage", "AddReaction", "RemoveReaction", "PinMessage",
    "CreateChannel", "CreateCategory", "RenameCategory", "DeleteCategory", "SetCategoryCollapsed",
    "ReorderChannel", "RenameChannel", "DeleteChannel", "ArchiveChannel", "MarkRead", "SetAgentWork",
    "JoinCall", "LeaveCall", "SetCallState", "SetScreenShare", "SetCallTicket",
};
// Catches an alternative added without a name, since 22 names must meet 22 alternatives. It does
// not catch two names swapped, which would compile and mislabel both variants.
static_assert(std::size(kVariants) == std::variant_size_v<ChatAction::Variant>);

}

// Looks up the held alternative's position; a ChatAction holding MarkRead has index 15 and so
// returns MarkRead.
std::string_view variant_name(const ChatAction& action) { return kVariants[action.value.index()]; }

namespace json {
namespace {

using A = ChatAction;

// Each list's positions are the numbers StructReader::next yields and the case labels of the
// matching parser, so names here must stay in the struct's declaration order. kSendMessage's mask
// 0b111100000 sets bits 5 to 8, the positions of parent, attachment, mentions and reference.
constexpr std::string_view kSendMessageFields[] = {"channel", "id", "author", "ts", "text",
                                                   "parent", "attachment", "mentions", "reference"};
// EditMessage writes ts after text, so this list puts ts at position 3, unlike SendMessage's
// order.
constexpr std::string_view kEditMessageFields[] = {"channel", "id", "text", "ts"};
constexpr std::string_view kChannelIdFields[] = {"channel", "id"};
// Used by both reaction variants, whose fields match name for name.
constexpr std::string_view kReactionFields[] = {"channel", "msg", "emoji", "user"};
constexpr std::string_view kPinMessageFields[] = {"channel", "msg", "pinned"};
constexpr std::string_view kCreateChannelFields[] = {"workspace", "category", "id", "name", "kind"};
constexpr std::string_view kCreateCategoryFields[] = {"workspace", "id", "name"};
constexpr std::string_view kIdNameFields[] = {"id", "name"};
constexpr std::string_view kIdFields[] = {"id"};
constexpr std::string_view kCollapsedFields[] = {"id", "collapsed"};
constexpr std::string_view kReorderFields[] = {"id", "up"};
constexpr std::string_view kArchiveFields[] = {"id", "archived"};
constexpr std::string_view kMarkReadFields[] = {"channel", "user", "count"};
// For SetAgentWork's shape below, the mask 0b1000 sets bit 3, the position of say in this list.
constexpr std::string_view kSetAgentWorkFields[] = {"channel", "msg", "work", "say"};
constexpr std::string_view kChannelUserFields[] = {"channel", "user"};
constexpr std::string_view kCallStateFields[] = {"channel", "user", "talking", "muted", "deafened", "audio_only"};
constexpr std::string_view kScreenShareFields[] = {"channel", "user", "sharing"};
constexpr std::string_view kCallTicketFields[] = {"channel", "user", "ticket"};

// parent, attachment, mentions and reference may be missing.
const StructShape kSendMessage{"struct variant ChatAction::SendMessage", kSendMessageFields, 0b111100000};
// Every shape pairs a description string with one of the field lists above; shapes built with two
// arguments pass no optional mask.
const StructShape kEditMessage{"struct variant ChatAction::EditMessage", kEditMessageFields};
const StructShape kDeleteMessage{"struct variant ChatAction::DeleteMessage", kChannelIdFields};
const StructShape kAddReaction{"struct variant ChatAction::AddReaction", kReactionFields};
// AddReaction and RemoveReaction share a field list but hold separate shapes, so each reads
// against its own description.
const StructShape kRemoveReaction{"struct variant ChatAction::RemoveReaction", kReactionFields};
const StructShape kPinMessage{"struct variant ChatAction::PinMessage", kPinMessageFields};
const StructShape kCreateChannel{"struct variant ChatAction::CreateChannel", kCreateChannelFields};
const StructShape kCreateCategory{"struct variant ChatAction::CreateCategory", kCreateCategoryFields};
const StructShape kRenameCategory{"struct variant ChatAction::RenameCategory", kIdNameFields};
const StructShape kDeleteCategory{"struct variant ChatAction::DeleteCategory", kIdFields};
const StructShape kSetCategoryCollapsed{"struct variant ChatAction::SetCategoryCollapsed", kCollapsedFields};
const StructShape kReorderChannel{"struct variant ChatAction::ReorderChannel", kReorderFields};
const StructShape kRenameChannel{"struct variant ChatAction::RenameChannel", kIdNameFields};
const StructShape kDeleteChannel{"struct variant ChatAction::DeleteChannel", kIdFields};
const StructShape kArchiveChannel{"struct variant ChatAction::ArchiveChannel", kArchiveFields};
const StructShape kMarkRead{"struct variant ChatAction::MarkRead", kMarkReadFields};
// say may be missing.
const StructShape kSetAgentWork{"struct variant ChatAction::SetAgentWork", kSetAgentWorkFields, 0b1000};
const StructShape kJoinCall{"struct variant ChatAction::JoinCall", kChannelUserFields};
const StructShape kLeaveCall{"struct variant ChatAction::LeaveCall", kChannelUserFields};
const StructShape kSetCallState{"struct variant ChatAction::SetCallState", kCallStateFields};
const StructShape kSetScreenShare{"struct variant ChatAction::SetScreenShare", kScreenShareFields};
const StructShape kSetCallTicket{"struct variant ChatAction::SetCallTicket", kCallTicketFields};

// Writes one object member, key before value, as the writer needs inside an object. The callers'
// order of put_ calls sets the key order in the output.
void put_string(JsonWriter& out, std::string_view name, std::string_view value) {
    out.key(name);
    out.string(value);
}
void put_bool(JsonWriter& out, std::string_view name, bool value) {
    out.key(name);
    out.boolean(value);
}
// ts and count go out as JSON integers through this helper, matching take_i64 on the way in.
void put_i64(JsonWriter& out, std::string_view name, std::int64_t value) {
    out.key(name);
    out.i64(value);
}

// Writes all nine keys in list order even when the optional parts are empty. Attachment and
// reference become null and mentions an array, possibly empty, so the output never relies on the
// reader accepting missing keys.
void write_fields(JsonWriter& out, const A::SendMessage& v) {
    put_string(out, "channel", v.channel);
    put_string(out, "id", v.id);
    put_string(out, "author", v.author);
    put_i64(out, "ts", v.ts);
    put_string(out, "text", v.text);
    out.key("parent");
    // The same helper writes say of SetAgentWork and parent of RevealMessage, keeping optional
    // strings in one form across records.
    write_optional_string(out, v.parent);
    out.key("attachment");
    if (v.attachment) {
        write_record(out, *v.attachment);
    } else {
        out.null();
    }
    out.key("mentions");
    // Each mention is written through its own write_record in vector order, which the reader keeps
    // by appending.
    out.begin_array();
    for (const Mention& mention : v.mentions) write_record(out, mention);
    out.end_array();
    out.key("reference");
    if (v.reference) {
        write_record(out, *v.reference);
    } else {
        out.null();
    }
}
void write_fields(JsonWriter& out, const A::EditMessage& v) {
    put_string(out, "channel", v.channel);
    put_string(out, "id", v.id);
    put_string(out, "text", v.text);
    put_i64(out, "ts", v.ts);
}
void write_fields(JsonWriter& out, const A::DeleteMessage& v) {
    put_string(out, "channel", v.channel);
    put_string(out, "id", v.id);
}
// One body for both reaction variants; it compiles for any type with string members channel, msg,
// emoji and user.
template <typename Reaction>
void write_reaction(JsonWriter& out, const Reaction& v) {
    put_string(out, "channel", v.channel);
    put_string(out, "msg", v.msg);
    put_string(out, "emoji", v.emoji);
    put_string(out, "user", v.user);
}
// Both overloads defer to write_reaction; std::visit needs an overload per alternative type to
// pick from.
void write_fields(JsonWriter& out, const A::AddReaction& v) { write_reaction(out, v); }
void write_fields(JsonWriter& out, const A::RemoveReaction& v) { write_reaction(out, v); }
void write_fields(JsonWriter& out, const A::PinMessage& v) {
    put_string(out, "channel", v.channel);
    put_string(out, "msg", v.msg);
    put_bool(out, "pinned", v.pinned);
}
void write_fields(JsonWriter& out, const A::CreateChannel& v) {
    put_string(out, "workspace", v.workspace);
    put_string(out, "category", v.category);
    put_string(out, "id", v.id);
    put_string(out, "name", v.name);
    out.key("kind");
    // ChannelKind goes through its own write_record, so the kind appears as a bare string rather
    // than an object.
    write_record(out, v.kind);
}
void write_fields(JsonWriter& out, const A::CreateCategory& v) {
    put_string(out, "workspace", v.workspace);
    put_string(out, "id", v.id);
    put_string(out, "name", v.name);
}
void write_fields(JsonWriter& out, const A::RenameCategory& v) {
    put_string(out, "id", v.id);
    put_string(out, "name", v.name);
}
void write_fields(JsonWriter& out, const A::DeleteCategory& v) { put_string(out, "id", v.id); }
void write_fields(JsonWriter& out, const A::SetCategoryCollapsed& v) {
    put_string(out, "id", v.id);
    put_bool(out, "collapsed", v.collapsed);
}
void write_fields(JsonWriter& out, const A::ReorderChannel& v) {
    put_string(out, "id", v.id);
    put_bool(out, "up", v.up);
}
void write_fields(JsonWriter& out, const A::RenameChannel& v) {
    put_string(out, "id", v.id);
    put_string(out, "name", v.name);
}
void write_fields(JsonWriter& out, const A::DeleteChannel& v) { put_string(out, "id", v.id); }
void write_fields(JsonWriter& out, const A::ArchiveChannel& v) {
    put_string(out, "id", v.id);
    put_bool(out, "archived", v.archived);
}
void write_fields(JsonWriter& out, const A::MarkRead& v) {
    put_string(out, "channel", v.channel);
    put_string(out, "user", v.user);
    put_i64(out, "count", v.count);
}
void write_fields(JsonWriter& out, const A::SetAgentWork& v) {
    put_string(out, "channel", v.channel);
    put_string(out, "msg", v.msg);
    out.key("work");
    // AgentWork is written as a nested value by its own overload, and parse_agent_work reads it
    // back.
    write_record(out, v.work);
    out.key("say");
    write_optional_string(out, v.say);
}
void write_fields(JsonWriter& out, const A::JoinCall& v) {
    put_string(out, "channel", v.channel);
    put_string(out, "user", v.user);
}
void write_fields(JsonWriter& out, const A::LeaveCall& v) {
    put_string(out, "channel", v.channel);
    put_string(out, "user", v.user);
}
// Writes all four flags every time, in kCallStateFields order.
void write_fields(JsonWriter& out, const A::SetCallState& v) {
    put_string(out, "channel", v.channel);
    put_string(out, "user", v.user);
    put_bool(out, "talking", v.talking);
    put_bool(out, "muted", v.muted);
    put_bool(out, "deafened", v.deafened);
    put_bool(out, "audio_only", v.audio_only);
}
void write_fields(JsonWriter& out, const A::SetScreenShare& v) {
    put_string(out, "channel", v.channel);
    put_string(out, "user", v.user);
    put_bool(out, "sharing", v.sharing);
}
void write_fields(JsonWriter& out, const A::SetCallTicket& v) {
    put_string(out, "channel", v.channel);
    put_string(out, "user", v.user);
    put_string(out, "ticket", v.ticket);
}

// Starts from a default SendMessage, so any key the reader lets be missing leaves its member at
// the default: no parent, attachment or reference, and no mentions. Each call to next yields the
// position of the key just read in kSendMessageFields, with the cursor at its value, and a
// negative result ends the loop.
A::SendMessage parse_send_message(JsonCursor& in) {
    A::SendMessage v;
    StructReader fields(in, kSendMessage);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: v.channel = in.take_string(); break;
            case 1: v.id = in.take_string(); break;
            case 2: v.author = in.take_string(); break;
            case 3: v.ts = in.take_i64(); break;
            case 4: v.text = in.take_string(); break;
            case 5: v.parent = parse_optional_string(in); break;
            case 6:
                // take_null reports a JSON null, so both null and a missing key leave attachment
                // empty; any other value goes to parse_attachment.
                if (in.take_null()) {
                    v.attachment.reset();
                } else {
                    v.attachment = parse_attachment(in);
                }
                break;
            case 7:
                // begin_list opens the array and next_element steps to each item until it returns
                // false, parsing one mention per step.
                in.begin_list();
                while (in.next_element()) v.mentions.push_back(parse_mention(in));
                break;
            case 8:
                if (in.take_null()) {
                    v.reference.reset();
                } else {
                    // As with attachment, a null reference is read as empty rather than passed to
                    // parse_resource_ref.
                    v.reference = parse_resource_ref(in);
                }
                break;
        }
    }
    return v;
}

A::EditMessage parse_edit_message(JsonCursor& in) {
    A::EditMessage v;
    StructReader fields(in, kEditMessage);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: v.channel = in.take_string(); break;
            case 1: v.id = in.take_string(); break;
            case 2: v.text = in.take_string(); break;
            case 3: v.ts = in.take_i64(); break;
        }
    }
    return v;
}

A::DeleteMessage parse_delete_message(JsonCursor& in) {
    A::DeleteMessage v;
    StructReader fields(in, kDeleteMessage);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: v.channel = in.take_string(); break;
            case 1: v.id = in.take_string(); break;
        }
    }
    return v;
}

// Shared by both reaction variants; the caller passes the shape so each variant is read against
// its own.
template <typename Reaction>
Reaction parse_reaction(JsonCursor& in, const StructShape& shape) {
    Reaction v;
    StructReader fields(in, shape);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: v.channel = in.take_string(); break;
            case 1: v.msg = in.take_string(); break;
            case 2: v.emoji = in.take_string(); break;
            case 3: v.user = in.take_string(); break;
        }
    }
    return v;
}

A::PinMessage parse_pin_message(JsonCursor& in) {
    A::PinMessage v;
    StructReader fields(in, kPinMessage);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: v.channel = in.take_string(); break;
            case 1: v.msg = in.take_string(); break;
            case 2: v.pinned = in.take_bool(); break;
        }
    }
    return v;
}

A::CreateChannel parse_create_channel(JsonCursor& in) {
    A::CreateChannel v;
    StructReader fields(in, kCreateChannel);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: v.workspace = in.take_string(); break;
            case 1: v.category = in.take_string(); break;
            case 2: v.id = in.take_string(); break;
            case 3: v.name = in.take_string(); break;
            // parse_channel_kind reads the same bare-string form that write_record gives a
            // ChannelKind.
            case 4: v.kind = parse_channel_kind(in); break;
        }
    }
    return v;
}

A::CreateCategory parse_create_category(JsonCursor& in) {
    A::CreateCategory v;
    StructReader fields(in, kCreateCategory);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: v.workspace = in.take_string(); break;
            case 1: v.id = in.take_string(); break;
            case 2: v.name = in.take_string(); break;
        }
    }
    return v;
}

// The variants made of an `id` and a `name`.
template <typename Named>
Named parse_id_name(JsonCursor& in, const StructShape& shape) {
    Named v;
    StructReader fields(in, shape);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: v.id = in.take_string(); break;
            case 1: v.name = in.take_string(); break;
        }
    }
    return v;
}

// The variants made of an `id` alone.
template <typename Identified>
Identified parse_id(JsonCursor& in, const StructShape& shape) {
    // With id the only field in the shape, the loop takes each value next yields as the id without
    // checking its position.
    Identified v;
    StructReader fields(in, shape);
    for (int f; (f = fields.next()) >= 0;) v.id = in.take_string();
    return v;
}

// The variants made of an `id` and one flag; `flag` points at the flag member.
template <typename Flagged>
Flagged parse_id_flag(JsonCursor& in, const StructShape& shape, bool Flagged::*flag) {
    // flag is a pointer to member such as &A::ReorderChannel::up, so v.*flag writes that member;
    // one template thus serves collapsed, up and archived.
    Flagged v;
    StructReader fields(in, shape);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: v.id = in.take_string(); break;
            case 1: v.*flag = in.take_bool(); break;
        }
    }
    return v;
}

A::MarkRead parse_mark_read(JsonCursor& in) {
    A::MarkRead v;
    StructReader fields(in, kMarkRead);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: v.channel = in.take_string(); break;
            case 1: v.user = in.take_string(); break;
            case 2: v.count = in.take_i64(); break;
        }
    }
    return v;
}

// work arrives at position 2 through parse_agent_work, and say at position 3, the optional bit of
// its shape.
A::SetAgentWork parse_set_agent_work(JsonCursor& in) {
    A::SetAgentWork v;
    StructReader fields(in, kSetAgentWork);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: v.channel = in.take_string(); break;
            case 1: v.msg = in.take_string(); break;
            case 2: v.work = parse_agent_work(in); break;
            // parse_optional_string fills say, matching write_optional_string on the way out.
            case 3: v.say = parse_optional_string(in); break;
        }
    }
    return v;
}

// The call variants made of `channel` and `user` alone.
template <typename CallChange>
CallChange parse_channel_user(JsonCursor& in, const StructShape& shape) {
    // JoinCall and LeaveCall each pass their own shape, though both use kChannelUserFields.
    CallChange v;
    StructReader fields(in, shape);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: v.channel = in.take_string(); break;
            case 1: v.user = in.take_string(); break;
        }
    }
    return v;
}

// Positions 2 to 5 are the four flags in kCallStateFields order, from talking through audio_only.
A::SetCallState parse_set_call_state(JsonCursor& in) {
    A::SetCallState v;
    StructReader fields(in, kSetCallState);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: v.channel = in.take_string(); break;
            case 1: v.user = in.take_string(); break;
            case 2: v.talking = in.take_bool(); break;
            case 3: v.muted = in.take_bool(); break;
            case 4: v.deafened = in.take_bool(); break;
            case 5: v.audio_only = in.take_bool(); break;
        }
    }
    return v;
}

A::SetScreenShare parse_set_screen_share(JsonCursor& in) {
    A::SetScreenShare v;
    StructReader fields(in, kSetScreenShare);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: v.channel = in.take_string(); break;
            case 1: v.user = in.take_string(); break;
            case 2: v.sharing = in.take_bool(); break;
        }
    }
    return v;
}

A::SetCallTicket parse_set_call_ticket(JsonCursor& in) {
    A::SetCallTicket v;
    StructReader fields(in, kSetCallTicket);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: v.channel = in.take_string(); break;
            case 1: v.user = in.take_string(); break;
            case 2: v.ticket = in.take_string(); break;
        }
    }
    return v;
}

// index is a position in kVariants, so each case must name the alternative at that position;
// default covers 21, SetCallTicket, the last alternative. Each parser returns its own struct,
// which converts into Variant by type.
A::Variant parse_variant(JsonCursor& in, std::size_t index) {
    switch (index) {
        case 0: return parse_send_message(in);
        case 1: return parse_edit_message(in);
        case 2: return parse_delete_message(in);
        case 3: return parse_reaction<A::AddReaction>(in, kAddReaction);
        case 4: return parse_reaction<A::RemoveReaction>(in, kRemoveReaction);
        case 5: return parse_pin_message(in);
        case 6: return parse_create_channel(in);
        case 7: return parse_create_category(in);
        case 8: return parse_id_name<A::RenameCategory>(in, kRenameCategory);
        case 9: return parse_id<A::DeleteCategory>(in, kDeleteCategory);
        // Passes the member pointer of the flag, so position 1 of kCollapsedFields lands in
        // collapsed.
        case 10: return parse_id_flag(in, kSetCategoryCollapsed, &A::SetCategoryCollapsed::collapsed);
        case 11: return parse_id_flag(in, kReorderChannel, &A::ReorderChannel::up);
        case 12: return parse_id_name<A::RenameChannel>(in, kRenameChannel);
        case 13: return parse_id<A::DeleteChannel>(in, kDeleteChannel);
        case 14: return parse_id_flag(in, kArchiveChannel, &A::ArchiveChannel::archived);
        case 15: return parse_mark_read(in);
        case 16: return parse_set_agent_work(in);
        case 17: return parse_channel_user<A::JoinCall>(in, kJoinCall);
        case 18: return parse_channel_user<A::LeaveCall>(in, kLeaveCall);
        case 19: return parse_set_call_state(in);
        case 20: return parse_set_screen_share(in);
        default: return parse_set_call_ticket(in);
    }
}

}

// Nests the fields inside an object keyed by the variant's name, e.g. a PinMessage becomes
// {"PinMessage":{"channel":...,"msg":...,"pinned":true}}. std::visit calls the write_fields
// overload that matches the held alternative.
void write_record(JsonWriter& out, const ChatAction& action) {
    out.begin_object();
    out.key(kVariants[action.value.index()]);
    out.begin_object();
    std::visit([&out](const auto& variant) { write_fields(out, variant); }, action.value);
    out.end_object();
    out.end_object();
}

ChatAction parse_chat_action(JsonCursor& in) {
    // begin_external_variant takes the outer key and returns its position in kVariants.
    // parse_variant must then read the inner object before end_external_variant closes the outer
    // one, so the two calls stay in this order.
    ChatAction action{parse_variant(in, in.begin_external_variant(kVariants, "ChatAction"))};
    in.end_external_variant();
    return action;
}

}
}
