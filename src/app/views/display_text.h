#pragma once

// The texts the sidebar and the conversation view derive from the read model: names, badges,
// counts and headers. Pure functions, so the rules are testable without painting.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/read_model_records.h"

namespace chat::views {

// "You" for the local user, the person's name, else "Someone ({id})".
std::string display_name(std::string_view person_id, std::string_view local_user,
                         const std::vector<Person>& people);
// The person of `person_id`, or null.
const Person* find_person(const std::vector<Person>& people, std::string_view person_id);

// Sum of every channel's unread count (wrapping, 32 bits).
std::uint32_t total_unread(const std::vector<Channel>& channels);
// Nothing for 0, the number up to 99, "99+" above.
std::optional<std::string> unread_badge(std::uint32_t count);

// "{n} {noun} online" when the local user is among the people, else nothing; the noun is
// collaborator(s) when any person is an agent, else person/people.
std::optional<std::string> online_line(const std::vector<Person>& people, std::string_view local_user);

// Header subtitle of a channel: "{workspace} · {topic}", or "From {workspace}" without a topic;
// an unknown workspace reads "Orvo workspace".
std::string channel_subtitle(const Channel& channel, const std::vector<Workspace>& workspaces);
// "#name" for a text channel, "🔊name" for a voice channel.
std::string channel_title(const Channel& channel);

// The empty-conversation line under "#name".
std::string empty_conversation_text(std::string_view channel_name, bool can_write);

// "{emoji}  {count}" of a reaction chip.
std::string reaction_chip_label(const Reaction& reaction);

// How the status line above the composer is styled.
enum class StatusTone { Info, Warning, Error };
StatusTone status_tone(std::string_view status);

// How many tray tiles show at a text scale: 6 up to 1.15, 4 up to 1.5, 2 above.
std::size_t tray_tile_limit(double text_scale);

// Upper-case ASCII letters of a category header ("Engineering" → "ENGINEERING").
std::string upper_case(std::string_view text);

}  // namespace chat::views
