#pragma once

#include <automerge/document.h>

#include <cstddef>

namespace chat {

inline constexpr std::size_t kMigrateMaxChannels = 256;
inline constexpr std::size_t kMigrateMaxMessagesScanned = 256;
inline constexpr std::size_t kMigrateMaxUpgrades = 32;
inline constexpr std::size_t kMigrateMaxPathBytes = 256;

// Upgrades attachments of the earliest layout, which kept a demonstration image under "path"
// ("orvo-demo://…", at most 256 bytes) instead of "blob": "blob" takes the path and "path" goes.
// Looks at most 256 channel lists and 256 messages in all, and upgrades at most 32 attachments
// per call; later runs pick up the rest. Does not commit. Returns how many were upgraded.
std::size_t migrate_demo_paths(automerge::Document& doc);

}
