/*
 * Finds the chat instance that serves a data directory on the session bus and forwards automation
 * requests to it. find connects to the bus and resolves the directory's bus name to the unique
 * name of its current owner. It then asks the bus daemon whether that owner runs as this process's
 * effective user, and asks the owner which directory it serves; a BusClient comes back only when
 * both match. call turns each request into one method call addressed to that unique name, and
 * records in m_gone whether the instance had vanished.
 */
#include "actions/bus/bus_client.h"

#include <gio/gio.h>
#include <unistd.h>

#include "actions/bus/bus_name.h"

namespace chat {
namespace {

// Applies to every blocking call here, to the bus daemon as well as to the instance, so a request
// waits at most 60 seconds for its answer.
constexpr int kCallTimeoutMs = 60000;

GDBusConnection* as_connection(void* p) { return static_cast<GDBusConnection*>(p); }

// Takes ownership of `error` and frees it. For an error that came back from the peer, GLib's
// message begins with the remote error name; stripping it leaves only the text the peer sent.
std::string error_text(GError* error) {
    std::string text = error->message;
    if (gchar* remote = g_dbus_error_get_remote_error(error)) {
        g_dbus_error_strip_remote_error(error);
        text = error->message;
        g_free(remote);
    }
    g_error_free(error);
    return text;
}

bool utf8(const std::string& text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

// Blocking call to the bus daemon itself, used for the owner and credential lookups.
GVariant* daemon_call(GDBusConnection* connection, const char* method, GVariant* parameters, const char* reply_type,
                      GError** error) {
    return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE(reply_type),
                                       G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error);
}

// Blocking call to the instance's object. NO_AUTO_START keeps the bus from launching a service for
// the name, so a missing instance shows up as an error.
GVariant* object_call(GDBusConnection* connection, const std::string& bus_name, const char* method,
                      GVariant* parameters, const char* reply_type, GError** error) {
    return g_dbus_connection_call_sync(connection, bus_name.c_str(), kBusObjectPath, kBusInterface, method, parameters,
                                       G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                                       nullptr, error);
}

// The instance was gone before the call reached it, so nothing was done.
bool instance_gone(const GError* error) {
    // find treats any of these as "no instance", and call records them in m_gone.
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

}  // namespace

orvo_base::Result<std::optional<BusClient>> BusClient::find(const std::filesystem::path& data_dir) {
    using R = orvo_base::Result<std::optional<BusClient>>;
    // Without a usable session bus address no instance can exist, so the result is empty rather
    // than an error.
    const std::optional<std::string> address = session_bus_address();
    if (!address) return R(std::nullopt);
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        // A session bus that cannot be reached serves no instance either.
        g_error_free(error);
        return R(std::nullopt);
    }
    // Keeps the process running if the bus connection is closed under it.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    BusClient client(connection, bus_name_for_data_dir(data_dir));

    // Whoever holds the name gets our requests, texts included: it must run as our own user.
    // Every call then goes to that connection's unique name, so a name taken over later by
    // someone else never receives them.
    GVariant* owner = daemon_call(connection, "GetNameOwner", g_variant_new("(s)", client.m_bus_name.c_str()),
                                  "(s)", &error);
    // An unowned name is the normal no-instance case; any other failure of the lookup is reported.
    if (!owner) {
        if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
            g_error_free(error);
            return R(std::nullopt);
        }
        return R::failure("session bus: " + error_text(error));
    }
    const gchar* unique_name = nullptr;
    // `&s` borrows the string from `owner`, so it is copied into m_owner before the variant is
    // released.
    g_variant_get(owner, "(&s)", &unique_name);
    client.m_owner = unique_name;
    g_variant_unref(owner);
    GVariant* user =
        daemon_call(connection, "GetConnectionUnixUser", g_variant_new("(s)", client.m_owner.c_str()), "(u)", &error);
    if (!user) {
        // The owner may disconnect between the two lookups, which counts as no instance, like an
        // unowned name. The check must be read before error_text frees the error.
        const bool vanished = instance_gone(error);
        std::string text = error_text(error);
        if (vanished) return R(std::nullopt);
        return R::failure("session bus: " + text);
    }
    guint32 owner_uid = 0;
    g_variant_get(user, "(u)", &owner_uid);
    g_variant_unref(user);
    // Compared with the effective uid: a name held by another user's process ends here, before any
    // automation method is called on it.
    if (owner_uid != static_cast<guint32>(::geteuid()))
        return R::failure("the bus name " + client.m_bus_name + " is held by a process of another user (uid " +
                          std::to_string(owner_uid) + "); nothing was sent to it");

    // The instance answers with its normalized data directory as a byte string, because a path
    // need not be UTF-8.
    GVariant* dir = object_call(connection, client.m_owner, "DataDirectory", nullptr, "(ay)", &error);
    if (!dir) {
        const bool vanished = instance_gone(error);
        std::string text = error_text(error);
        if (vanished) return R(std::nullopt);
        return R::failure("the chat instance on " + client.m_bus_name + " did not answer: " + text);
    }
    GVariant* bytes = g_variant_get_child_value(dir, 0);
    const std::string served = g_variant_get_bytestring(bytes);
    g_variant_unref(bytes);
    g_variant_unref(dir);
    // Both sides normalize, so a relative `data_dir` and the instance's absolute path compare
    // equal. A mismatch means two directories whose hashes gave the same bus name.
    if (served != normalized_data_dir(data_dir).native())
        return R::failure("the bus name " + client.m_bus_name + " is held by an instance serving " + served +
                          ", not " + normalized_data_dir(data_dir).string());
    return R(std::optional<BusClient>(std::move(client)));
}

// A moved-from client holds a null connection and releases nothing.
BusClient::~BusClient() {
    if (m_connection) g_object_unref(as_connection(m_connection));
}

BusClient::BusClient(BusClient&& other) noexcept
    : m_connection(other.m_connection),
      m_bus_name(std::move(other.m_bus_name)),
      m_owner(std::move(other.m_owner)),
      m_gone(other.m_gone) {
    // Leaves `other` without the connection, so only one destructor unrefs it.
    other.m_connection = nullptr;
}

BusClient& BusClient::operator=(BusClient&& other) noexcept {
    if (this != &other) {
        // The current connection is released before the other's is taken over.
        if (m_connection) g_object_unref(as_connection(m_connection));
        m_connection = other.m_connection;
        m_bus_name = std::move(other.m_bus_name);
        m_owner = std::move(other.m_owner);
        m_gone = other.m_gone;
        other.m_connection = nullptr;
    }
    return *this;
}

orvo_base::Result<std::string> BusClient::call(const AutomationRequest& request) {
    using R = orvo_base::Result<std::string>;
    // D-Bus strings must be valid UTF-8, so bad input is refused here instead of failing inside
    // GLib. `value` is checked only when present.
    for (const std::string* text : {&request.action_json, &request.resource_id, &request.action_id, &request.query})
        if (!utf8(*text)) return R::failure("arguments must be valid UTF-8");
    if (request.value && !utf8(*request.value)) return R::failure("arguments must be valid UTF-8");

    // Dump and Invite take no arguments and keep null parameters. For the other commands, the
    // floating tuple built below is consumed by the call.
    const char* method = "Dump";
    GVariant* parameters = nullptr;
    switch (request.command) {
        case AutomationRequest::Command::Dump: break;
        case AutomationRequest::Command::Resources: method = "Resources"; break;
        case AutomationRequest::Command::Apply:
            method = "Apply";
            parameters = g_variant_new("(s)", request.action_json.c_str());
            break;
        case AutomationRequest::Command::Search:
            method = "Search";
            parameters = g_variant_new("(s)", request.query.c_str());
            break;
        case AutomationRequest::Command::Invite: method = "Invite"; break;
        case AutomationRequest::Command::SyncServer: {
            method = "SyncServer";
            GVariantBuilder arguments;
            g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{ss}"));
            // Without a URL the dictionary is empty; the server reads only the "url" entry.
            if (request.value) g_variant_builder_add(&arguments, "{ss}", "url", request.value->c_str());
            parameters = g_variant_new("(a{ss})", &arguments);
            break;
        }
        case AutomationRequest::Command::Invoke: {
            method = "Invoke";
            GVariantBuilder arguments;
            g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{ss}"));
            // The optional value travels as the "value" entry; without one the dictionary is
            // empty.
            if (request.value) g_variant_builder_add(&arguments, "{ss}", "value", request.value->c_str());
            parameters = g_variant_new("(ssa{ss})", request.resource_id.c_str(), request.action_id.c_str(), &arguments);
            break;
        }
    }
    GError* error = nullptr;
    GVariant* reply = object_call(as_connection(m_connection), m_owner, method, parameters, "(s)", &error);
    if (!reply) {
        // Each failed call overwrites m_gone: it is set only when the instance had vanished, and
        // cleared by any other error, such as a remote failure or a timeout.
        m_gone = instance_gone(error);
        return R::failure(error_text(error));
    }
    const gchar* json = nullptr;
    // The reply's string is borrowed and copied into `answer` before the variant is released.
    g_variant_get(reply, "(&s)", &json);
    std::string answer = json;
    g_variant_unref(reply);
    return answer;
}

}
