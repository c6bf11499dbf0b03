// First sync of a 100,000-message workspace to a fresh store through the automerge-repo sync
// server (the pinned npm package in tests/interop, started on 127.0.0.1), side by side with
// the JS automerge-repo client fetching the same document (first_sync.mjs). Both clients go
// through a counting TCP relay, so "bytes" are what crossed the wire each way, WebSocket
// framing and the HTTP upgrade included.
//
//   build/rel/bench/sync/sync_bench            (node and tests/interop/node_modules needed)
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <orvo_ui/persist.h>
#include <orvo_ui/persist/document_id.h>

#include "big_workspace.h"
#include "sync/server_sync.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

const fs::path kSourceDir = ORVO_SOURCE_DIR;
const fs::path kInteropDir = kSourceDir / "tests" / "interop";

// Relays every connection to `target_port`, counting the bytes each way.
class CountingRelay {
public:
    explicit CountingRelay(unsigned short target_port) : m_target(target_port) {
        tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        m_acceptor.open(endpoint.protocol());
        m_acceptor.bind(endpoint);
        m_acceptor.listen();
        accept();
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~CountingRelay() {
        m_io.stop();
        m_thread.join();
    }
    unsigned short port() const { return m_acceptor.local_endpoint().port(); }
    void reset() { m_down = m_up = 0; }
    std::uint64_t down() const { return m_down; }  // server to client
    std::uint64_t up() const { return m_up; }

private:
    struct Pipe {
        tcp::socket client, server;
        std::array<char, 1 << 16> to_server{}, to_client{};
        explicit Pipe(asio::io_context& io) : client(io), server(io) {}
    };
    void accept() {
        auto pipe = std::make_shared<Pipe>(m_io);
        m_acceptor.async_accept(pipe->client, [this, pipe](boost::system::error_code ec) {
            if (ec) return;
            boost::system::error_code connect_error;
            pipe->server.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), m_target), connect_error);
            if (!connect_error) {
                pump(pipe, pipe->client, pipe->server, pipe->to_server, m_up);
                pump(pipe, pipe->server, pipe->client, pipe->to_client, m_down);
            }
            accept();
        });
    }
    void pump(std::shared_ptr<Pipe> pipe, tcp::socket& from, tcp::socket& to, std::array<char, 1 << 16>& buffer,
              std::atomic<std::uint64_t>& counter) {
        from.async_read_some(asio::buffer(buffer), [=, this, &from, &to, &buffer, &counter](boost::system::error_code ec,
                                                                                           std::size_t n) {
            if (ec) {
                boost::system::error_code ignored;
                to.shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            counter += n;
            asio::async_write(to, asio::buffer(buffer.data(), n), [=, this, &from, &to, &buffer, &counter](
                                                                      boost::system::error_code wec, std::size_t) {
                if (!wec) pump(pipe, from, to, buffer, counter);
            });
        });
    }

    unsigned short m_target;
    asio::io_context m_io;
    tcp::acceptor m_acceptor{m_io};
    std::thread m_thread;
    std::atomic<std::uint64_t> m_down{0}, m_up{0};
};

// The pinned sync server on a free loopback port, with its data in a temporary folder.
class SyncServerProcess {
public:
    SyncServerProcess() {
        m_data = fs::temp_directory_path() / ("orvo-sync-bench-" + std::to_string(::getpid()));
        fs::remove_all(m_data);
        fs::create_directories(m_data);
        tcp::acceptor probe(m_probe_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        m_port = probe.local_endpoint().port();
        probe.close();
        int out[2];
        if (::pipe(out) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::setenv("PORT", std::to_string(m_port).c_str(), 1);
            ::setenv("DATA_DIR", m_data.c_str(), 1);
            std::string preload = (kInteropDir / "loopback_only.cjs").string();
            std::string entry = (kInteropDir / "node_modules/@automerge/automerge-repo-sync-server/src/index.js").string();
            ::execlp("node", "node", "-r", preload.c_str(), entry.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string seen;
        char chunk[512];
        while (seen.find("Listening on port") == std::string::npos) {
            ssize_t n = ::read(out[0], chunk, sizeof chunk);
            if (n <= 0) break;
            seen.append(chunk, static_cast<std::size_t>(n));
        }
        m_ready = seen.find("Listening on port") != std::string::npos;
        m_out = out[0];
        // Node writes to a pipe synchronously: a pipe nobody empties would stall the server.
        m_drain = std::thread([fd = m_out] {
            char discard[4096];
            while (::read(fd, discard, sizeof discard) > 0) {
            }
        });
    }
    ~SyncServerProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_drain.joinable()) m_drain.join();  // the server's end is closed: the read ends
        if (m_out >= 0) ::close(m_out);
        std::error_code ignored;
        fs::remove_all(m_data, ignored);
    }
    bool ready() const { return m_ready; }
    unsigned short port() const { return m_port; }

private:
    asio::io_context m_probe_io;
    fs::path m_data;
    unsigned short m_port = 0;
    pid_t m_pid = -1;
    int m_out = -1;
    std::thread m_drain;
    bool m_ready = false;
};

// Syncs `doc` with the server at `url` until both hold the same heads, or the time is up.
bool sync_until_equal(automerge::Document& doc, const std::string& url, const std::string& id,
                      const std::vector<automerge::ChangeHash>& wanted, std::chrono::seconds limit) {
    chat::sync::ServerSyncOptions options;
    options.url = url;
    options.document_id = id;
    options.idle_timeout = std::chrono::seconds(120);
    chat::sync::ServerSync sync(options);
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        sync.poll(doc);
        if (sync.status().in_sync && doc.heads() == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

struct Setup {
    std::unique_ptr<SyncServerProcess> server;
    std::unique_ptr<CountingRelay> relay;
    std::string document_id;
    std::vector<automerge::ChangeHash> heads;
    std::string error;
};

// Generates the workspace once and puts it on a fresh server.
Setup& setup() {
    static Setup s = [] {
        Setup made;
        made.server = std::make_unique<SyncServerProcess>();
        if (!made.server->ready()) {
            made.error = "the sync server did not start (node and tests/interop/node_modules are needed)";
            return made;
        }
        made.relay = std::make_unique<CountingRelay>(made.server->port());
        automerge::Document doc = build_big_workspace();
        made.heads = doc.heads();
        made.document_id = orvo_ui::persist::new_document_id();
        std::string url = "ws://127.0.0.1:" + std::to_string(made.server->port());
        if (!sync_until_equal(doc, url, made.document_id, made.heads, std::chrono::seconds(600)))
            made.error = "uploading the workspace to the sync server did not finish";
        return made;
    }();
    return s;
}

void BM_FirstSyncToAFreshStore_Ours(benchmark::State& state) {
    Setup& s = setup();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    std::string url = "ws://127.0.0.1:" + std::to_string(s.relay->port());
    std::uint64_t down = 0, up = 0;
    for (auto _ : state) {
        fs::path dir = fs::temp_directory_path() / ("orvo-sync-bench-store-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        s.relay->reset();
        auto start = Clock::now();
        auto store = orvo_ui::persist::open_migrating("bench", dir / "workspace.automerge");
        if (!store) return state.SkipWithError(store.error().c_str());
        bool done = sync_until_equal(store->document(), url, s.document_id, s.heads, std::chrono::seconds(300));
        if (!done) return state.SkipWithError("the first sync did not finish");
        if (auto st = store->flush(); !st) return state.SkipWithError(st.error().c_str());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        down += s.relay->down();
        up += s.relay->up();
        fs::remove_all(dir);
    }
    state.counters["bytes_down"] = benchmark::Counter(static_cast<double>(down), benchmark::Counter::kAvgIterations);
    state.counters["bytes_up"] = benchmark::Counter(static_cast<double>(up), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstSyncToAFreshStore_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The JS client in a node process of its own; it reports its time from creating its Repo to
// holding the document with the same heads (node's start-up is not counted).
void BM_FirstSync_JsAutomergeRepo(benchmark::State& state) {
    Setup& s = setup();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    std::string url = "ws://127.0.0.1:" + std::to_string(s.relay->port());
    std::string script = (kSourceDir / "bench" / "sync" / "first_sync.mjs").string();
    std::uint64_t down = 0, up = 0;
    for (auto _ : state) {
        s.relay->reset();
        std::string heads;
        for (const auto& head : s.heads) heads += (heads.empty() ? "" : ",") + head.hex();
        std::string command = "node " + script + " " + url + " " + s.document_id + " " + heads;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return state.SkipWithError("cannot run node");
        char line[256] = {};
        std::string answer;
        while (std::fgets(line, sizeof line, pipe)) answer += line;
        if (::pclose(pipe) != 0 || answer.find("ms ") != 0)
            return state.SkipWithError(("the JS client failed: " + answer).c_str());
        state.SetIterationTime(std::stod(answer.substr(3)) / 1000.0);
        down += s.relay->down();
        up += s.relay->up();
    }
    state.counters["bytes_down"] = benchmark::Counter(static_cast<double>(down), benchmark::Counter::kAvgIterations);
    state.counters["bytes_up"] = benchmark::Counter(static_cast<double>(up), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstSync_JsAutomergeRepo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
