// A MediaService in this process and the orvo-p2p tool in another, tickets passed as text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "media_test_support.h"
#include "p2p/endpoint_addr.h"

// Passed to posix_spawn so that the tool runs with this process's environment.
extern char** environ;

namespace {

using chat::MediaKind;
using media_test::frame;
using media_test::peer_service;
using media_test::wait_until;
using namespace std::chrono_literals;

// A child process whose standard output we read line by line, with time-outs.
class Child {
public:
    // The child's standard output goes to the pipe's write end, and the child closes its copy of
    // the read end. argv[0] must be a path because posix_spawn does not search PATH. A failed
    // spawn leaves m_pid at -1, which started() reports.
    explicit Child(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops its write end so that the pipe reaches end of file once the child's
        // copy closes.
        close(fds[1]);
        m_out = fds[0];
    }
    // Kills and reaps a child that wait_exit has not already reaped, so no tool outlives a failed
    // test.
    ~Child() {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
    }
    bool started() const { return m_pid > 0; }

    // Returns the next whole line without its newline and keeps any extra text buffered for the
    // next call. It returns nothing at the deadline, at end of file or on a read error, and text
    // after the last newline is then never returned. A poll that times out or fails just loops
    // back to the deadline check.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd pfd{m_out, POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            auto n = read(m_out, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Waits for the exit (killing it after the time-out); the exit status, or -1.
    int wait_exit(std::chrono::milliseconds timeout = 20s, bool terminate = false) {
        // With terminate, SIGTERM is sent first; a child killed by a signal and one still running
        // at the timeout both give -1.
        if (terminate) kill(m_pid, SIGTERM);
        int status = 0;
        bool exited = wait_until([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeout);
        if (!exited) return -1;
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_reaped = false;
    std::string m_buffer;
};

// The listener allows only this service's endpoint id, under the name u_here, and prints its
// ticket as its first line. Each frame it takes then appears as a line of sender, kind word,
// sequence and payload size, which frame() sets to 100 + i here.
TEST(MediaTwoProcesses, ServiceSendsToListeningTool) {
    auto service = peer_service();
    Child tool({ORVO_P2P_TOOL, "listen", "--bind", "127.0.0.1", "--allow", service->endpoint_id() + "=u_here"});
    ASSERT_TRUE(tool.started());
    auto ticket = tool.read_line();
    ASSERT_TRUE(ticket) << "no ticket from orvo-p2p listen";
    ASSERT_TRUE(p2p::parse_ticket(*ticket).ok()) << *ticket;
    ASSERT_TRUE(service->connect(*ticket));

    std::vector<std::string> expected;
    const char* words[] = {"audio", "camera", "screen"};
    for (std::uint64_t i = 0; i < 15; ++i) {
        auto kind = static_cast<MediaKind>(i % 3);
        ASSERT_TRUE(service->send(frame("u_here", kind, i, 100 + i)));
        expected.push_back("u_here " + std::string(words[i % 3]) + " " + std::to_string(i) + " " + std::to_string(100 + i));
    }
    // A frame under someone else's name, then a genuine one: on one stream, so the listener
    // must print the genuine frame right after frame 14.
    ASSERT_TRUE(service->send(frame("u_elsewhere", MediaKind::audio, 99)));
    // Payload size 7, so the expected line ends in 7.
    ASSERT_TRUE(service->send(frame("u_here", MediaKind::audio, 15, 7)));
    expected.push_back("u_here audio 15 7");
    for (const auto& line : expected) {
        auto got = tool.read_line();
        ASSERT_TRUE(got) << "missing: " << line;
        EXPECT_EQ(*got, line);
    }
    // Even when stopped with SIGTERM, the listener must exit with status 0.
    EXPECT_EQ(tool.wait_exit(10s, true), 0);
}

TEST(MediaTwoProcesses, ToolSendsEveryFrameToService) {
    auto service = peer_service();
    service->allow_any_peer(true);  // the tool's identity is only known once it runs
    // The tool gets the service's own ticket and sends 100 screen frames of 40000 bytes as u_tool.
    Child tool({ORVO_P2P_TOOL, "send", service->local_ticket(), "--count", "100", "--size", "40000", "--kind",
                "screen", "--sender", "u_tool", "--bind", "127.0.0.1"});
    ASSERT_TRUE(tool.started());
    std::vector<chat::MediaFrame> got;
    ASSERT_TRUE(wait_until([&] {
        for (auto& f : service->drain()) got.push_back(std::move(f));
        return got.size() >= 100;
    }, 30s)) << got.size() << " frames";
    // Checking got[i].sequence == i requires the frames to arrive whole, in order and without
    // gaps.
    for (std::uint64_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].sender, "u_tool");
        EXPECT_EQ(got[i].kind, MediaKind::screen);
        EXPECT_EQ(got[i].sequence, i);
        EXPECT_EQ(got[i].payload.size(), 40000u);
    }
    EXPECT_EQ(tool.wait_exit(), 0);
}

TEST(MediaTwoProcesses, ToolRejectsABadTicket) {
    Child tool({ORVO_P2P_TOOL, "send", "{\"id\":\"xyz\",\"addrs\":[]}"});
    ASSERT_TRUE(tool.started());
    // A ticket the tool refuses makes it exit with status 2.
    EXPECT_EQ(tool.wait_exit(), 2);
}

}  // namespace
