/*
 * Starts a dbus-daemon for the test on a socket inside a fresh temporary directory. The config
 * with the socket path filled in is written there, the daemon is forked, and the first line it
 * prints on standard output becomes the address. Any failure stores a reason in m_error and leaves
 * the address empty. The destructor terminates and reaps the daemon, then removes the directory.
 */
#include "private_bus.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

// Any user may connect, so the server's own check of the caller's user can be shown.
constexpr const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

PrivateBus::PrivateBus() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvo-bus-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        m_error = "mkdtemp failed";
        return;
    }
    m_dir = pattern;
    // Group and others get only search permission, enough to reach the socket by path but not to
    // list the directory.
    std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                            std::filesystem::perms::others_exec);
    std::string config = kConfig;
    // 8 is the length of "@SOCKET@", so the placeholder is replaced by the socket path.
    config.replace(config.find("@SOCKET@"), 8, (m_dir / "bus").string());
    const std::filesystem::path config_file = m_dir / "bus.conf";
    // The temporary stream is closed, and the file complete, before the daemon is forked.
    std::ofstream(config_file) << config;

    int out[2];
    if (::pipe(out) != 0) {
        m_error = "pipe failed";
        return;
    }
    const std::string config_arg = "--config-file=" + config_file.string();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        // --nofork keeps the daemon as this child, so m_pid is the daemon itself. --print-address
        // sends the address line to the pipe.
        const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address", nullptr};
        ::execvp("dbus-daemon", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(out[1]);
    // Reads one byte at a time up to the first newline, so nothing after the address is consumed.
    // The loop blocks until the daemon writes or the pipe reaches end of file.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // Empty when exec failed (the child exits with 127) or when the daemon exited before printing.
    if (line.empty()) {
        m_error = "dbus-daemon did not start (is the dbus package installed?)";
        return;
    }
    m_address = line;
}

PrivateBus::~PrivateBus() {
    // Only a forked daemon is signalled; waitpid reaps it so no zombie is left.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    std::error_code ignored;
    // The directory, socket included, is removed only after the daemon has been stopped.
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
}
