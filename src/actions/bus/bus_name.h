#pragma once

// Where a running chat instance is found on the session bus: one bus name per data directory,
// so instances with different data directories coexist, and one object with one interface.

#include <filesystem>
#include <optional>
#include <string>

namespace chat {

inline constexpr const char* kBusObjectPath = "/org/orvo/Chat";
inline constexpr const char* kBusInterface = "org.orvo.Chat.Automation";
inline constexpr const char* kBusErrorFailed = "org.orvo.Chat.Error.Failed";
inline constexpr const char* kBusErrorBusy = "org.orvo.Chat.Error.Busy";
inline constexpr const char* kBusErrorAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";

// The data directory as one absolute path: relative parts, "." and ".." and symbolic links of
// the part that exists are resolved, a trailing separator dropped.
std::filesystem::path normalized_data_dir(const std::filesystem::path& data_dir);

// "org.orvo.Chat.Data.h" followed by the 16 hexadecimal digits of the 64-bit FNV-1a hash of
// the normalized data directory. The instance also reports its directory, so a caller can
// tell a hash collision from its own instance.
std::string bus_name_for_data_dir(const std::filesystem::path& data_dir);

// The session bus to use: DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in XDG_RUNTIME_DIR
// when it exists; nothing otherwise (no bus is started on demand).
std::optional<std::string> session_bus_address();

}
