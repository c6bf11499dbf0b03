// orvo-chatctl against a running instance: a host process holds the data directory's store and
// serves the session-bus object on a private bus; every command must reach it there.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "private_bus.h"
#include "run_program.h"

namespace {

using nlohmann::json;

// The host program as a child process whose standard output is read line by line.
class HostProcess {
public:
    // Runs the host with exactly the given environment and nothing inherited; the child's standard
    // output goes into the pipe. If pipe() fails, the object has no process and no output, so
    // next_line returns empty and stop returns -1.
    HostProcess(const std::vector<std::string>& env) {
        int out[2];
        if (::pipe(out) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            // These pointers refer into env's strings, which the forked child still holds when
            // execve copies them.
            std::vector<char*> envp;
            for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            char* argv[] = {const_cast<char*>(ORVO_BUS_HOST_PATH), nullptr};
            ::execve(ORVO_BUS_HOST_PATH, argv, envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent keeps only the read end, so once the host exits and its write end closes, a
        // read returns end of file.
        m_out = out[0];
    }
    // Destroying the object stops the host, so a failed assertion never leaves it running.
    ~HostProcess() { stop(); }

    // The next line it prints; empty when it closed its output or printed nothing for long.
    std::string next_line() {
        while (true) {
            // A complete line already in the buffer is returned first, without its newline; a
            // partial line waits for more output.
            if (size_t end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            pollfd fd{m_out, POLLIN, 0};
            // Waits at most 30 seconds for output. A timeout, a poll error or a missing pipe all
            // give an empty line, which no ready check accepts.
            if (m_out < 0 || ::poll(&fd, 1, 30000) <= 0) return {};
            char chunk[4096];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            // End of file or a read error also ends with an empty line, and any unterminated text
            // is left in the buffer.
            if (n <= 0) return {};
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    // Asks it to quit and returns its exit status.
    int stop() {
        // Only the first call signals and reaps; later calls, including the destructor's, return
        // the status saved then.
        if (m_pid <= 0) return m_status;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        if (m_out >= 0) ::close(m_out);
        m_out = -1;
        // The tests expect 0 here, so the host must answer SIGTERM by exiting normally; death by a
        // signal reports -1.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_status = -1;
    std::string m_buffer;
};

class ChatctlOverTheBus : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the private bus no command could reach a host; the bus's error message says why
        // it is missing.
        ASSERT_FALSE(m_bus.address().empty()) << m_bus.error();
        // mkdtemp replaces the XXXXXX in place, so each test gets its own root for data, identity
        // and home.
        std::string pattern = (std::filesystem::temp_directory_path() / "orvo-chatctl-bus-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        std::filesystem::create_directories(m_root / "home");
    }
    void TearDown() override {
        std::error_code ignored;
        // Removal errors are ignored so that a partly created tree does not fail the test.
        std::filesystem::remove_all(m_root, ignored);
    }

    // Builds the whole environment for both chatctl and the host, since neither inherits the
    // test's. ORVO_CHAT_DATA must stay first, because the other-directory test overwrites entry 0.
    std::vector<std::string> env(bool with_bus = true) const {
        std::vector<std::string> env = {
            "ORVO_CHAT_DATA=" + (m_root / "data").string(),
            "ORVO_IDENTITY_DIR=" + (m_root / "identity").string(),
            "HOME=" + (m_root / "home").string(),
            "USER=amy",
            "HOSTNAME=box",
        };
        // Without the bus address chatctl cannot find any instance and works on the store itself.
        if (with_bus) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_bus.address());
        // Sanitizer settings are passed on because the replaced environment would otherwise drop
        // them.
        for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(passed)) env.push_back(std::string(passed) + "=" + value);
        return env;
    }

    ProgramRun chatctl(const std::vector<std::string>& args, bool with_bus = true) {
        return run_program(ORVO_CHATCTL_PATH, args, env(with_bus));
    }

    // Runs a command that must succeed and parses its output as JSON. On failure the expectation
    // records stderr, and a null value is returned instead of parsing.
    json ok_json(const std::vector<std::string>& args, bool with_bus = true) {
        ProgramRun run = chatctl(args, with_bus);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        return run.exit_status == 0 ? json::parse(run.out) : json();
    }

    // Message texts of one channel, in the order the dump lists them.
    static std::vector<std::string> texts_in(const json& model, const std::string& channel) {
        std::vector<std::string> texts;
        for (const json& message : model["messages"][channel]) texts.push_back(message["text"]);
        return texts;
    }

    PrivateBus m_bus;
    std::filesystem::path m_root;
};

}  // namespace

TEST_F(ChatctlOverTheBus, EveryCommandReachesTheRunningInstance) {
    HostProcess host(env());
    // The host announces readiness with a line naming its bus service; a command sent before it
    // would find no instance.
    const std::string ready = host.next_line();
    ASSERT_TRUE(ready.starts_with("ready org.orvo.Chat.Data.h")) << ready;

    // The host holds the store: anything that works now went over the bus.
    json posted = ok_json({"invoke", "chat.channel:c_general", "post", "--value", "hello"});
    EXPECT_EQ(posted["resource"], "chat.channel:c_general");
    EXPECT_EQ(posted["action"], "post");
    // A post makes a change, and its identifier comes back as a string.
    EXPECT_TRUE(posted["change"].is_string()) << posted.dump();

    const json model = ok_json({"dump"});
    EXPECT_EQ(texts_in(model, "c_general"), std::vector<std::string>{"hello"});
    // The id the store gave the message is read back so that search and the reaction can refer to
    // it.
    const std::string id = model["messages"]["c_general"][0]["id"];

    const json hits = ok_json({"search", "hello"});
    ASSERT_EQ(hits.size(), 1u) << hits.dump();
    // Search yields one hit per matching message, keyed by that message's resource id.
    EXPECT_EQ(hits[0], json({{"title", "hello"}, {"section", "Messages"}, {"key", "chat.message:" + id}}));

    json tree = ok_json({"resources"});
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree[0]["id"], "chat.workspace:ws_home");

    // Views run in the instance, which is what a window would show.
    json opened = ok_json({"invoke", "chat.channel:c_general", "open"});
    // Opening changes no data, so change is null. Instead the host prints the view operation it
    // ran, which is read here from its output.
    EXPECT_TRUE(opened["change"].is_null());
    EXPECT_EQ(host.next_line(), R"(operation view {"OpenChannel":{"workspace":"ws_home","channel":"c_general"}})");

    json reaction = {{"AddReaction", {{"channel", "c_general"}, {"msg", id}, {"emoji", "👍"}, {"user", "u_x"}}}};
    json applied = ok_json({"apply", reaction.dump()});
    EXPECT_EQ(applied["action"], "AddReaction");
    // The applied reaction shows in the next dump, which is again fetched through the host.
    EXPECT_EQ(ok_json({"dump"})["messages"]["c_general"][0]["reactions"][0]["emoji"], "👍");

    // The instance's errors come back as errors, with the usual exit status.
    struct Failure {
        std::vector<std::string> args;
        std::string error;
    };
    // Each refusal exits 1 with exactly this stderr line. The last case is one byte over the
    // 65536-byte text limit.
    const Failure failures[] = {
        {{"invoke", "chat.channel:c_nope", "post", "--value", "x"}, "orvo-chatctl: unknown resource chat.channel:c_nope\n"},
        {{"invoke", "chat.channel:c_general", "fly"}, "orvo-chatctl: unknown action fly of chat.channel:c_general\n"},
        {{"apply", json{{"PinMessage", {{"channel", "c_general"}, {"msg", "m_none"}, {"pinned", true}}}}.dump()},
         "orvo-chatctl: refused: unknown message m_none\n"},
        {{"invoke", "chat.channel:c_general", "post", "--value", std::string(65537, 'x')},
         "orvo-chatctl: refused: text longer than 65536 bytes\n"},
    };
    for (const Failure& f : failures) {
        ProgramRun run = chatctl(f.args);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.err, f.error);
    }
    // An invoke with no action is a usage error, which exits 2 rather than 1.
    EXPECT_EQ(chatctl({"invoke", "chat.channel:c_general"}).exit_status, 2);

    // What the instance stored stays once it quit; then the store itself is used again.
    EXPECT_EQ(host.stop(), 0);
    // With the host gone and the bus still set, dump reads the store directly and finds the post
    // the host wrote.
    EXPECT_EQ(texts_in(ok_json({"dump"}), "c_general"), std::vector<std::string>{"hello"});
    ProgramRun open = chatctl({"invoke", "chat.channel:c_general", "open"});
    // Views need a running window, so without the host open fails with status 1.
    EXPECT_EQ(open.exit_status, 1);
    EXPECT_NE(open.err.find("needs the chat window, which is not running"), std::string::npos) << open.err;
}

TEST_F(ChatctlOverTheBus, AnInstanceOfAnotherDataDirectoryIsNotUsed) {
    std::vector<std::string> other_env = env();
    // Points the second host at a sibling directory; entry 0 is the data path, as env() builds it.
    other_env[0] = "ORVO_CHAT_DATA=" + (m_root / "other").string();
    HostProcess other(other_env);
    ASSERT_TRUE(other.next_line().starts_with("ready")) << "host did not start";

    // The only host on the bus serves the other directory, so this post must land in this test's
    // own store.
    ASSERT_EQ(chatctl({"invoke", "chat.channel:c_general", "post", "--value", "mine"}).exit_status, 0);
    EXPECT_EQ(texts_in(ok_json({"dump"}), "c_general"), std::vector<std::string>{"mine"});
    EXPECT_EQ(other.stop(), 0);
    other_env.pop_back();
    // The other directory's store is still empty, so the post never reached the other host.
    EXPECT_TRUE(texts_in(json::parse(run_program(ORVO_CHATCTL_PATH, {"dump"}, other_env).out), "c_general").empty());
}

TEST_F(ChatctlOverTheBus, SharingCommandsGoToTheInstanceOrPointToItsSwitcher) {
    HostProcess host(env());
    ASSERT_TRUE(host.next_line().starts_with("ready")) << "host did not start";
    // This host runs no sync: invite and sync-server reach it and come back refused by it,
    // and the store's settings stay untouched.
    struct Case {
        std::vector<std::string> args;
        int exit_status;
        std::string error_part;
    };
    // The host refuses the sync commands, and they exit 1. Join names the window's menu entry,
    // sync --once asks for the window to be closed, and extra arguments are a usage error exiting
    // 2.
    const Case cases[] = {
        {{"invite"}, 1, "needs the chat window's sync"},
        {{"sync-server", "ws://127.0.0.1:3030"}, 1, "needs the chat window's sync"},
        {{"sync-server"}, 1, "needs the chat window's sync"},
        {{"join", "automerge:2j9sbwdKtwSVcYvtCMEK9UmnGNHz"}, 1, "Join workspace…"},
        {{"sync", "--once"}, 1, "close it to run sync --once"},
        {{"sync-server", "a", "b"}, 2, "usage"},
    };
    for (const Case& c : cases) {
        ProgramRun run = chatctl(c.args);
        EXPECT_EQ(run.exit_status, c.exit_status) << c.args[0] << ": " << run.err;
        EXPECT_NE(run.err.find(c.error_part), std::string::npos) << c.args[0] << ": " << run.err;
    }
    EXPECT_EQ(host.stop(), 0);
    // With the host stopped and no bus address, chatctl reads the store's sync server setting. It
    // is still none, so none of the refused commands changed it.
    ProgramRun shown = chatctl({"sync-server"}, false);
    EXPECT_EQ(shown.exit_status, 0) << shown.err;
    EXPECT_EQ(shown.out, "none\n");
}
