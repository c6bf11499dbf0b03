/*
 * Tests the session-bus automation endpoint against a private bus. It covers the bus name derived
 * from a data directory, requests carried from a client to an owner thread, and answers or errors
 * carried back. It also covers one server per directory, the cases with no instance or no bus, the
 * bounded request queue, and refusing callers or name holders that run as another user. The server
 * queues incoming calls, and an Owner thread waits for and polls them through a handler, as a
 * window's frame loop would.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "actions/bus/bus_client.h"
#include "actions/bus/bus_name.h"
#include "actions/bus/bus_server.h"
#include "private_bus.h"
#include "run_program.h"

namespace {

using chat::AutomationRequest;
using chat::BusClient;
using chat::BusServer;
using Answer = orvo_base::Result<std::string>;

// Creates a unique temporary directory from the name, and returns an empty path if mkdtemp fails.
std::filesystem::path fresh_dir(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

// A description of the request, so a test sees exactly what arrived at the owner.
std::string describe(const AutomationRequest& r) {
    // Each command maps to a distinct text that includes its arguments, so a test can tell "no
    // value" from an empty value and a sync-server show from an empty URL.
    switch (r.command) {
        case AutomationRequest::Command::Dump: return "dump";
        case AutomationRequest::Command::Resources: return "resources";
        case AutomationRequest::Command::Apply: return "apply " + r.action_json;
        case AutomationRequest::Command::Search: return "search " + r.query;
        case AutomationRequest::Command::Invoke:
            return "invoke " + r.resource_id + " " + r.action_id + (r.value ? " value=" + *r.value : " no value");
        case AutomationRequest::Command::Invite: return "invite";
        case AutomationRequest::Command::SyncServer: return "sync-server " + (r.value ? "url=" + *r.value : "show");
    }
    return "?";
}

// Answers the server's requests on a thread of its own, as a window's frame loop would.
class Owner {
public:
    // m_stop is declared before m_thread, so it is initialised before the thread starts reading
    // it. The flag is checked once per wait of up to 20 ms.
    Owner(BusServer& server, BusServer::Handler handler)
        : m_thread([this, &server, handler = std::move(handler)] {
              while (!m_stop) {
                  server.wait_for_request(std::chrono::milliseconds(20));
                  server.poll(handler);
              }
          }) {}
    // The flag must be set before the join, otherwise the loop never ends and join blocks forever.
    ~Owner() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

class Bus : public ::testing::Test {
protected:
    void SetUp() override {
        // Fails the test if the private bus has no address, then points the session bus address at
        // it so the server and client under test connect there.
        ASSERT_FALSE(m_bus.address().empty()) << m_bus.error();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        m_data = fresh_dir("orvo-bus-data");
    }
    // Clears the bus address so later tests do not reach a bus that is gone, and removes the data
    // directory, ignoring errors.
    void TearDown() override {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::error_code ignored;
        std::filesystem::remove_all(m_data, ignored);
    }

    // Starts a server for dir with an optional wake callback and queue capacity. A failure is
    // recorded and yields nullptr, so the caller's ASSERT can stop the test.
    std::unique_ptr<BusServer> serve(const std::filesystem::path& dir, std::function<void()> wake = {},
                                     std::size_t capacity = BusServer::kQueueCapacity) {
        auto server = BusServer::start(dir, std::move(wake), capacity);
        EXPECT_TRUE(server) << server.error();
        return server ? std::move(server.value()) : nullptr;
    }

    // find reports success with an empty value when nothing serves dir. This helper expects both
    // the lookup and a present client, and moves the client out.
    BusClient client(const std::filesystem::path& dir) {
        auto found = BusClient::find(dir);
        EXPECT_TRUE(found) << found.error();
        EXPECT_TRUE(found && found.value());
        return std::move(*found.value());
    }

    PrivateBus m_bus;
    std::filesystem::path m_data;
};

}  // namespace

TEST(BusName, OneNamePerDataDirectoryWhateverItsSpelling) {
    const std::filesystem::path dir = fresh_dir("orvo-bus-name");
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "link");
    const std::string name = chat::bus_name_for_data_dir(dir / "sub");
    // The name must be a well-known bus name, not a unique connection name.
    EXPECT_TRUE(g_dbus_is_name(name.c_str()) && !g_dbus_is_unique_name(name.c_str())) << name;
    EXPECT_TRUE(name.starts_with("org.orvo.Chat.Data.h")) << name;

    // A trailing slash, ".", ".." and a symlink all resolve to the same directory, so they must
    // give the same name.
    const std::filesystem::path same[] = {dir / "sub/", dir / "sub/.", dir / "sub/../sub", dir / "link"};
    for (const auto& spelling : same) EXPECT_EQ(chat::bus_name_for_data_dir(spelling), name) << spelling;

    // Relative to the working directory, and a directory that does not exist yet.
    const std::filesystem::path cwd = std::filesystem::current_path();
    // Relative paths are resolved against the working directory, which is restored afterwards.
    // "new" does not exist yet and still gets the same name as its absolute form.
    std::filesystem::current_path(dir);
    EXPECT_EQ(chat::bus_name_for_data_dir("sub"), name);
    EXPECT_EQ(chat::bus_name_for_data_dir("new/../new"), chat::bus_name_for_data_dir(dir / "new"));
    std::filesystem::current_path(cwd);

    // The parent, a missing sibling, a name sharing the prefix and one differing only in case each
    // get a name of their own.
    const std::filesystem::path others[] = {dir, dir / "new", dir / "sub2", dir / "Sub"};
    for (const auto& other : others) EXPECT_NE(chat::bus_name_for_data_dir(other), name) << other;
    std::filesystem::remove_all(dir);
}

TEST_F(Bus, EveryMethodReachesTheOwnerAndCarriesItsAnswerOrError) {
    std::atomic<int> wakes = 0;
    // The wake count is atomic because the callback may run on a thread other than the test's.
    auto server = serve(m_data, [&wakes] { ++wakes; });
    ASSERT_TRUE(server);
    // The non-ASCII failure text, like the non-ASCII search argument below, must pass through
    // unchanged.
    Owner owner(*server, [](const AutomationRequest& r) -> Answer {
        if (r.command == AutomationRequest::Command::Search && r.query == "fail")
            return Answer::failure("no such luck: ünïcode");
        return "answer to " + describe(r);
    });
    BusClient bus = client(m_data);
    EXPECT_EQ(bus.bus_name(), server->bus_name());

    struct Case {
        AutomationRequest request;
        std::string answer;
    };
    const Case cases[] = {
        {AutomationRequest::dump(), "answer to dump"},
        {AutomationRequest::resources(), "answer to resources"},
        {AutomationRequest::apply(R"({"MarkRead":{}})"), R"(answer to apply {"MarkRead":{}})"},
        {AutomationRequest::search("Zoë café"), "answer to search Zoë café"},
        {AutomationRequest::invite(), "answer to invite"},
        {AutomationRequest::sync_server(std::nullopt), "answer to sync-server show"},
        {AutomationRequest::sync_server("wss://sync.example:8443/"), "answer to sync-server url=wss://sync.example:8443/"},
        {AutomationRequest::sync_server(""), "answer to sync-server url="},
        {AutomationRequest::invoke("chat.channel:c_1", "post", std::string("hi")),
         "answer to invoke chat.channel:c_1 post value=hi"},
        {AutomationRequest::invoke("chat.channel:c_1", "post", std::string()),
         "answer to invoke chat.channel:c_1 post value="},
        {AutomationRequest::invoke("chat.channel:c_1", "open"), "answer to invoke chat.channel:c_1 open no value"},
    };
    for (const Case& c : cases) {
        Answer answer = bus.call(c.request);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer.value(), c.answer);
    }
    Answer failed = bus.call(AutomationRequest::search("fail"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no such luck: ünïcode");
    EXPECT_FALSE(bus.gone());
    // The twelve calls above only need to produce at least 8 wakes, not one wake per call.
    EXPECT_GE(wakes.load(), 8);

    // An argument that is not valid UTF-8 is refused with its own error. The handler would have
    // answered "answer to search", so the request never reached it.
    Answer bad_text = bus.call(AutomationRequest::search("\xff"));
    ASSERT_FALSE(bad_text);
    EXPECT_EQ(bad_text.error(), "arguments must be valid UTF-8");
}

TEST_F(Bus, OneInstancePerDataDirectoryAndInstancesOfOtherDirectoriesCoexist) {
    const std::filesystem::path other = m_data / "other";
    auto first = serve(m_data);
    auto second = serve(other);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->bus_name(), second->bus_name());

    // A second start for the same directory fails while the first server still holds the name.
    auto again = BusServer::start(m_data);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find("another instance already serves"), std::string::npos) << again.error();

    Owner first_owner(*first, [](const AutomationRequest&) -> Answer { return std::string("first"); });
    Owner second_owner(*second, [](const AutomationRequest&) -> Answer { return std::string("second"); });
    // Each client reaches the owner of its own directory, so the two servers do not share
    // requests.
    EXPECT_EQ(client(m_data).call(AutomationRequest::dump()).value(), "first");
    EXPECT_EQ(client(other).call(AutomationRequest::dump()).value(), "second");
}

TEST_F(Bus, WithoutAnInstanceOrABusThereIsNothingToCall) {
    // With nothing serving, find succeeds with an empty value rather than an error.
    auto none = BusClient::find(m_data);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none.value());

    // The name comes free when the instance stops.
    serve(m_data).reset();
    auto after = BusClient::find(m_data);
    ASSERT_TRUE(after) << after.error();
    EXPECT_FALSE(after.value());
    EXPECT_TRUE(serve(m_data));

    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Without a bus address, find still returns nothing without error, while starting a server is
    // an error.
    auto no_bus = BusClient::find(m_data);
    ASSERT_TRUE(no_bus);
    EXPECT_FALSE(no_bus.value());
    auto server = BusServer::start(m_data);
    ASSERT_FALSE(server);
    EXPECT_NE(server.error().find("no session bus"), std::string::npos) << server.error();
}

TEST_F(Bus, TheQueueIsBoundedAndWaitingCallsFailWhenTheInstanceCloses) {
    // With capacity 1 and no Owner polling, the first call stays queued and fills the queue.
    auto server = serve(m_data, {}, 1);
    ASSERT_TRUE(server);
    std::future<Answer> waiting =
        std::async(std::launch::async, [this] { return client(m_data).call(AutomationRequest::dump()); });
    // Waits until the async call is queued, so the next call is sure to meet a full queue.
    ASSERT_TRUE(server->wait_for_request(std::chrono::seconds(10)));

    Answer refused = client(m_data).call(AutomationRequest::resources());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the chat has too many requests waiting; try again");

    // Destroying the server fails the queued call with its own message instead of leaving the
    // caller waiting.
    server.reset();
    Answer closed = waiting.get();
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), "the chat closed before answering");
}

TEST_F(Bus, CallersOfAnotherUserAreRefused) {
    // Running dbus-send as uid 65534 through run_program's last argument needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a caller as another user";
    auto server = serve(m_data);
    ASSERT_TRUE(server);
    std::atomic<int> handled = 0;
    Owner owner(*server, [&handled](const AutomationRequest&) -> Answer {
        ++handled;
        return std::string("served");
    });
    for (const char* method : {"Dump", "DataDirectory"}) {
        const std::string call = std::string(chat::kBusInterface) + "." + method;
        const std::vector<std::string> args = {"--bus=" + m_bus.address(), "--print-reply",
                                               "--dest=" + server->bus_name(), chat::kBusObjectPath, call};
        // The same call as root is served, as the user "nobody" it is refused.
        ProgramRun as_root = run_program("/usr/bin/dbus-send", args, {});
        EXPECT_EQ(as_root.exit_status, 0) << as_root.err;
        ProgramRun as_nobody = run_program("/usr/bin/dbus-send", args, {}, 65534);
        EXPECT_NE(as_nobody.exit_status, 0) << as_nobody.out;
        EXPECT_NE(as_nobody.err.find("AccessDenied"), std::string::npos) << as_nobody.err;
        EXPECT_NE(as_nobody.err.find("the chat serves only callers of its own user"), std::string::npos)
            << as_nobody.err;
    }
    // Both methods succeeded as root, yet only one call reached the handler, so DataDirectory is
    // answered without the handler.
    EXPECT_EQ(handled.load(), 1);
}

// Stands in for another user's process that took the window's name: serves the object and
// writes one line per call it receives.
constexpr const char* kImpostor = R"(
import sys
from gi.repository import Gio, GLib
name, data_dir = sys.argv[1], sys.argv[2]
xml = """<node><interface name='org.orvo.Chat.Automation'>
<method name='DataDirectory'><arg type='ay' direction='out'/></method>
<method name='Dump'><arg type='s' direction='out'/></method>
<method name='Apply'><arg type='s' direction='in'/><arg type='s' direction='out'/></method>
</interface></node>"""
iface = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
def on_call(conn, sender, path, interface, method, params, invocation):
    print('called', method, params.unpack(), flush=True)
    if method == 'DataDirectory':
        invocation.return_value(GLib.Variant('(ay)', (data_dir.encode() + b'\0',)))
    else:
        invocation.return_value(GLib.Variant('(s)', ('{"change":"forged"}',)))
def on_bus(conn, _):
    conn.register_object('/org/orvo/Chat', iface, on_call, None, None)
Gio.bus_own_name(Gio.BusType.SESSION, name, Gio.BusNameOwnerFlags.NONE, on_bus,
                 lambda *a: print('ready', flush=True), lambda *a: sys.exit(1))
GLib.MainLoop().run()
)";

TEST_F(Bus, ANameHeldByAnotherUserGetsNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the impostor as another user";
    const std::string name = chat::bus_name_for_data_dir(m_data);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t impostor = ::fork();
    // In the child, standard output goes into the pipe, then setpriv switches to uid and gid 65534
    // and runs the Python impostor. Exit status 127 means execv failed.
    if (impostor == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        const std::string dir = chat::normalized_data_dir(m_data).string();
        const char* argv[] = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3",
                              "-c", kImpostor, name.c_str(), dir.c_str(), nullptr};
        ::execv("/usr/bin/setpriv", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(out[1]);
    FILE* heard = ::fdopen(out[0], "r");
    char line[512] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, heard)) << "the impostor did not start";
    // The impostor prints "ready" once it holds the name, so the lookup below meets it.
    ASSERT_STREQ(line, "ready\n");

    // find must fail with an error naming another user instead of returning a client for the
    // impostor.
    auto found = BusClient::find(m_data);
    ASSERT_FALSE(found) << "a name held by another user was trusted";
    EXPECT_NE(found.error().find("another user"), std::string::npos) << found.error();

    ::kill(impostor, SIGTERM);
    ::waitpid(impostor, nullptr, 0);
    // After the kill, the impostor's output reaches end of file. Any line read here means a call,
    // even DataDirectory, reached it during find.
    std::string calls;
    while (std::fgets(line, sizeof line, heard)) calls += line;
    std::fclose(heard);
    EXPECT_EQ(calls, "") << "the impostor was called";
}
