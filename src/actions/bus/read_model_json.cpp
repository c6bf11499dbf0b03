/*
 * Serializes the read model of the workspace document into the JSON text that read_model_json
 * returns. Each record list is read through the doc read-model functions and built as nlohmann
 * ordered_json, so keys appear in the order they are inserted here. Records that have their own
 * JSON form are embedded by parsing that text back. Messages are keyed by channel id, and so are
 * call participants, but a channel with no participants gets no "voice" entry.
 */
#include "actions/bus/read_model_json.h"

#include <nlohmann/json.hpp>

#include "doc/read_model.h"
#include "records/record_json.h"

namespace chat {

namespace {

using Json = nlohmann::ordered_json;

// The record's JSON text is parsed back into a value so that it nests as an object rather than as
// an escaped string. This costs one serialize and one parse per record.
template <typename Record>
Json record(const Record& value) {
    return Json::parse(to_json_text(value));
}

// A missing optional becomes JSON null, so keys such as "attachment" are always present.
template <typename Record>
Json optional_record(const std::optional<Record>& value) {
    return value ? record(*value) : Json(nullptr);
}

// An empty id becomes null. A channel with no category therefore shows "category": null rather
// than "".
Json optional_text(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// channel_messages holds every message of the message's channel and is scanned for replies.
// Building all messages of a channel this way is quadratic in the channel's length.
Json message_json(const Message& message, const std::vector<Message>& channel_messages) {
    Json history = Json::array();
    for (const HistoryEntry& entry : message.history) history.push_back({{"ts", entry.ts}, {"text", entry.text}});
    Json reactions = Json::array();
    for (const Reaction& reaction : message.reactions)
        reactions.push_back({{"emoji", reaction.emoji}, {"users", reaction.users}});
    Json mentions = Json::array();
    for (const Mention& mention : message.mentions) mentions.push_back(record(mention));
    Json json = {
        {"id", message.id},
        {"author", message.author_id},
        {"ts", message.ts},
        {"text", message.text},
        {"edited", message.edited},
        {"pinned", message.pinned},
        {"history", std::move(history)},
        {"parent", message.parent ? Json(*message.parent) : Json(nullptr)},
    };
    // Only thread roots (no parent) get a "replies" key listing the ids of the messages whose
    // parent is this one. A reply has "parent" set and no "replies" key.
    if (!message.parent) {
        Json replies = Json::array();
        for (const Message& other : channel_messages)
            if (other.parent == message.id) replies.push_back(other.id);
        json["replies"] = std::move(replies);
    }
    // These keys are inserted after the initializer list and so come after "parent" and "replies"
    // in the ordered output.
    json["reactions"] = std::move(reactions);
    json["mentions"] = std::move(mentions);
    json["reference"] = optional_record(message.reference);
    json["attachment"] = optional_record(message.attachment);
    json["work"] = optional_record(message.work);
    return json;
}

}  // namespace

std::string read_model_json(const automerge::Document& doc, std::string_view person_id) {
    Json workspaces = Json::array();
    for (const Workspace& w : list_workspaces(doc))
        workspaces.push_back(
            {{"id", w.id}, {"name", w.name}, {"glyph", w.glyph}, {"color_idx", w.color_idx}, {"order", w.order}});

    Json categories = Json::array();
    for (const Category& c : list_categories(doc))
        categories.push_back({{"id", c.id},
                              {"workspace", c.workspace_id},
                              {"name", c.name},
                              {"order", c.order},
                              {"collapsed", c.collapsed}});

    Json channels = Json::array();
    Json messages = Json::object();
    Json voice = Json::object();
    for (const Channel& c : list_channels(doc)) {
        channels.push_back({{"id", c.id},
                            {"workspace", c.workspace_id},
                            {"category", optional_text(c.category_id)},
                            {"name", c.name},
                            {"topic", c.topic},
                            {"kind", record(c.kind)},
                            {"order", c.order},
                            {"archived", c.archived},
                            {"unread", unread_count(doc, c.id, person_id)}});
        // The channel's messages are read once and then passed to every message_json call of that
        // channel for the reply lookup.
        std::vector<Message> channel_messages = read_messages(doc, c.id);
        Json list = Json::array();
        for (const Message& m : channel_messages) list.push_back(message_json(m, channel_messages));
        messages[c.id] = std::move(list);
        std::vector<VoiceParticipant> participants = voice_participants(doc, c.id);
        // "voice" holds only channels with at least one participant. For an empty call the entry
        // is absent rather than an empty array.
        if (participants.empty()) continue;
        Json in_call = Json::array();
        for (const VoiceParticipant& p : participants)
            in_call.push_back({{"person", p.person_id},
                               {"ticket", p.ticket ? Json(*p.ticket) : Json(nullptr)},
                               {"talking", p.talking},
                               {"muted", p.muted},
                               {"deafened", p.deafened},
                               {"audio_only", p.audio_only},
                               {"sharing", p.sharing}});
        voice[c.id] = std::move(in_call);
    }

    Json people = Json::array();
    for (const Person& p : list_people(doc))
        people.push_back({{"id", p.id},
                          {"name", p.name},
                          {"initials", p.initials},
                          {"color_idx", p.color_idx},
                          {"status", status_word(p.status)},
                          {"agent", p.agent}});

    Json dump = {{"workspaces", std::move(workspaces)}, {"categories", std::move(categories)},
                 {"channels", std::move(channels)},     {"people", std::move(people)},
                 {"messages", std::move(messages)},     {"voice", std::move(voice)}};
    // The output is indented by two spaces and keeps non-ASCII text as is. With
    // error_handler_t::replace, invalid UTF-8 in any string is written as U+FFFD instead of making
    // dump throw.
    return dump.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace chat
