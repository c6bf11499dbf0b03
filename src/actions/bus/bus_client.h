#pragma once

// The caller's side of the session-bus object: finds the instance serving a data directory and
// sends it automation requests.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <orvo_base/result.h>

#include "actions/bus/automation_request.h"

namespace chat {

class BusClient {
public:
    // The instance serving `data_dir`, or nothing when there is no session bus or no instance
    // holds the data directory's name. A name held by a process of another user, or by an
    // instance that serves another directory (a hash collision), is an error; nothing is sent
    // to another user's process.
    static orvo_base::Result<std::optional<BusClient>> find(const std::filesystem::path& data_dir);

    ~BusClient();
    BusClient(BusClient&&) noexcept;
    BusClient& operator=(BusClient&&) noexcept;

    // The instance's answer (JSON text) or its error text. When the instance went away before
    // the call reached it (nothing was done), the error says so and `gone()` is set.
    orvo_base::Result<std::string> call(const AutomationRequest& request);
    bool gone() const { return m_gone; }

    const std::string& bus_name() const { return m_bus_name; }

private:
    BusClient(void* connection, std::string bus_name) : m_connection(connection), m_bus_name(std::move(bus_name)) {}

    void* m_connection = nullptr;  // GDBusConnection
    std::string m_bus_name;
    std::string m_owner;  // the unique name of the connection that held `m_bus_name`, checked to be ours
    bool m_gone = false;
};

}
