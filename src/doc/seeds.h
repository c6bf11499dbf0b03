#pragma once

// Seed content for a document that was never seeded. Both seeds do nothing once the root
// "seeded" flag is true, so they can run on every update; each commits its writes as one change.

#include <automerge/document.h>

#include <cstdint>
#include <string_view>

namespace chat {

// The starter workspace around the local person: "My Workspace" with a "general" text channel
// and a "Lounge" voice channel. Returns whether it seeded.
bool seed_starter(automerge::Document& doc, std::string_view person_id, std::string_view name,
                  std::string_view initials);

// The demonstration data set: three workspaces, six people, a busy "design-crit" channel with a
// thread and attachments, and a call in "Design Huddle". Returns whether it seeded.
bool seed_demo(automerge::Document& doc);

// The local person of seeded content when a run has no identity of its own.
inline constexpr std::string_view kDemoPersonId = "u_me";
inline constexpr std::string_view kDemoPersonName = "You";
inline constexpr std::string_view kDemoPersonInitials = "YO";

// Seed steps shared by both seeds (in the open transaction, not committed).
namespace seed_detail {
// Puts "seeded" true and makes every root map, so peers that start from this document share
// them instead of each creating its own on first use.
void begin_seed(automerge::Document& doc);
void write_person(automerge::Document& doc, std::string_view id, std::string_view name, std::string_view initials,
                  std::int64_t color_idx, std::string_view status);
void write_workspace(automerge::Document& doc, std::string_view id, std::string_view name, std::string_view glyph,
                     std::int64_t color_idx, std::int64_t order);
}

}
