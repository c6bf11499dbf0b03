#pragma once

// A session bus of the test's own: a dbus-daemon on a socket in a fresh temporary directory,
// stopped when the object goes. Its address is handed only to the processes under test.

#include <sys/types.h>

#include <filesystem>
#include <string>

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start; `error()` says why.
    const std::string& address() const { return m_address; }
    const std::string& error() const { return m_error; }

private:
    std::filesystem::path m_dir;
    std::string m_address;
    std::string m_error;
    pid_t m_pid = -1;
};
