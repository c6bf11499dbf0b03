/*
 * Derives the bus name for a data directory and locates the session bus. Server and client both
 * call normalized_data_dir, so the path that is hashed and the path that is reported agree byte
 * for byte.
 */
#include "actions/bus/bus_name.h"

#include <gio/gio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace chat {

std::filesystem::path normalized_data_dir(const std::filesystem::path& data_dir) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(data_dir, error);
    // If the absolute path cannot be formed, the path is kept as given.
    if (error) absolute = data_dir;
    std::filesystem::path normal = std::filesystem::weakly_canonical(absolute, error);
    if (error) normal = absolute.lexically_normal();
    // A path that ends in a separator, such as "/srv/chat/", has an empty filename and is cut to
    // "/srv/chat"; the root keeps its separator.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

std::string bus_name_for_data_dir(const std::filesystem::path& data_dir) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const std::filesystem::path normal = normalized_data_dir(data_dir);
    // Hashes the raw bytes of the native path: XOR each byte in, then multiply.
    for (unsigned char c : normal.native()) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    char hex[17];
    // Zero padding keeps the suffix at exactly 16 digits. The leading "h" keeps that name element
    // from starting with a digit, which D-Bus names forbid.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("org.orvo.Chat.Data.h") + hex;
}

std::optional<std::string> session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::string(address);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code error;
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        if (std::filesystem::is_socket(socket, error)) {
            // Escaped so that any characters in the path are valid inside a D-Bus address.
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    return std::nullopt;
}

}
