#pragma once

// The localisable labels of the chat: an embedded English resource in Fluent syntax, registered
// with the calling thread's I18nManager the first time a label is needed there.
//
//   painter.draw(chat::strings::translate("chat-identity-available"));

#include <string>
#include <string_view>

namespace chat::strings {

// The embedded resource, byte for byte.
extern const std::string_view kResource;

inline constexpr const char* kAgentTagKey = "chat-mention-agent-tag";
inline constexpr const char* kIdentityAvailable = "chat-identity-available";
inline constexpr const char* kIdentityInVoice = "chat-identity-in-voice";
inline constexpr const char* kSidebarAddCategory = "chat-sidebar-add-category";
inline constexpr const char* kCallMute = "chat-call-mute";
inline constexpr const char* kCallUnmute = "chat-call-unmute";
inline constexpr const char* kCallDeafen = "chat-call-deafen";
inline constexpr const char* kCallUndeafen = "chat-call-undeafen";
inline constexpr const char* kCallAudioOnly = "chat-call-audio-only";
inline constexpr const char* kCallCollapse = "chat-call-collapse";
inline constexpr const char* kCallLeave = "chat-call-leave";

// Adds the resource to this thread's manager once: under its current locale when it takes it,
// else (no usable locale) initialises the manager to "en-US" and adds it there.
void ensure_registered();
// Whether ensure_registered already ran on this thread.
bool registered_on_this_thread();
// The label of `key` as the manager formats it without arguments.
std::string translate(const std::string& key);

}  // namespace chat::strings
