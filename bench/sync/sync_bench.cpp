// First sync of a 100,000-message workspace to a fresh store through the automerge-repo sync
// server (the pinned npm package in tests/interop, started on 127.0.0.1), side by side with the
// JS automerge-repo client doing the same (first_sync.mjs). Each client runs in a process of its
// own and reports its wall time, CPU time (user+sys) and peak memory; both connect through a
// counting TCP relay, so the bytes are what crossed the wire each way, WebSocket framing and
// the HTTP upgrade included. server_cpu_ms is the sync server's CPU time during the same sync.
//
//   build/rel/bench/sync/sync_bench            (node and tests/interop/node_modules needed)
//
// The workspace is generated once and put on the server once, by the JS client (upload.mjs),
// outside the timed part; the saved document and the server's data folder are kept in
// bench/sync/cache of the build folder, so later runs start the server on that data and go
// straight to the timed syncs. Delete that folder to generate and upload again.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <orvo_ui/persist.h>

#include "big_workspace.h"
#include "sync/repo_connection.h"
#include "sync/server_sync.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

const fs::path kSourceDir = ORVO_SOURCE_DIR;
const fs::path kInteropDir = kSourceDir / "tests" / "interop";
const fs::path kScriptDir = kSourceDir / "bench" / "sync";
const fs::path kCacheDir = ORVO_SYNC_BENCH_CACHE;

void note(const std::string& text) { std::fprintf(stderr, "sync_bench: %s\n", text.c_str()); }

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

// The pinned sync server on a free loopback port, storing in `data_dir` (which it keeps).
class SyncServerProcess {
public:
    explicit SyncServerProcess(const fs::path& data_dir) {
        fs::create_directories(data_dir);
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
            ::setenv("DATA_DIR", data_dir.c_str(), 1);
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
    }
    bool ready() const { return m_ready; }
    unsigned short port() const { return m_port; }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(m_port); }

    // User+sys CPU time the server has used so far, in milliseconds.
    double cpu_ms() const {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto after_name = stat.rfind(')');
        if (after_name == std::string::npos) return 0;
        std::istringstream fields(stat.substr(after_name + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
        return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    // The server's peak resident memory so far, in kB.
    long peak_rss_kb() const {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return 0;
    }

private:
    asio::io_context m_probe_io;
    unsigned short m_port = 0;
    pid_t m_pid = -1;
    int m_out = -1;
    std::thread m_drain;
    bool m_ready = false;
};

// Runs a shell command; its standard output when it exits with 0 (standard error passes through).
std::optional<std::string> run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

// The value after "`key` " in `text`, up to the next blank.
std::string field(const std::string& text, const std::string& key) {
    auto at = text.find(key + " ");
    if (at == std::string::npos) return {};
    at += key.size() + 1;
    return text.substr(at, text.find_first_of(" \n", at) - at);
}

// Hex heads, sorted and joined with commas.
std::string heads_text(const std::vector<automerge::ChangeHash>& heads) {
    std::vector<std::string> hex;
    for (const auto& head : heads) hex.push_back(head.hex());
    std::sort(hex.begin(), hex.end());
    std::string text;
    for (const auto& h : hex) text += (text.empty() ? "" : ",") + h;
    return text;
}

struct Upload {
    std::string document_id;
    std::string heads;  // as heads_text
};

std::optional<Upload> read_upload(const fs::path& file) {
    std::ifstream in(file);
    Upload upload;
    if (!std::getline(in, upload.document_id) || !std::getline(in, upload.heads) || upload.heads.empty())
        return std::nullopt;
    return upload;
}

fs::path saved_workspace() {
    fs::path saved = kCacheDir / "workspace.automerge";
    if (fs::exists(saved)) return saved;
    auto start = Clock::now();
    automerge::Document doc = build_big_workspace();
    automerge::Bytes bytes = doc.save();
    fs::path partial = saved.string() + ".partial";
    std::ofstream(partial, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    fs::rename(partial, saved);
    note("generated and saved the workspace (" + std::to_string(bytes.size()) + " bytes) in " +
         std::to_string(seconds_since(start)) + " s");
    return saved;
}

struct Setup {
    std::unique_ptr<SyncServerProcess> server;
    std::unique_ptr<CountingRelay> relay;
    Upload upload;
    std::string error;
};

// What each client's first sync reports.
struct FirstSync {
    double ms = 0, cpu_ms = 0;
    long rss_kb = 0;
};

std::optional<FirstSync> parse_first_sync(const std::string& out) {
    if (field(out, "ms").empty()) return std::nullopt;
    return FirstSync{std::stod(field(out, "ms")), std::stod(field(out, "cpu_ms")), std::stol(field(out, "rss_kb"))};
}

fs::path fresh_store_dir(const char* who) {
    fs::path dir = fs::temp_directory_path() / ("orvo-sync-bench-" + std::string(who) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string js_first_sync_command(const std::string& url, const Upload& upload, const fs::path& store) {
    return "node " + (kScriptDir / "first_sync.mjs").string() + " " + url + " " + upload.document_id + " " +
           upload.heads + " " + store.string();
}

// Asks the server for the document and waits for its first answer (not taken in), so that it
// has loaded the document from its storage before the timed syncs.
bool warm_up(const std::string& url, const std::string& document_id) {
    chat::sync::RepoConnectionOptions options;
    options.url = url;
    options.peer_id = chat::sync::random_peer_id("orvo-bench-");
    chat::sync::RepoConnection connection(options);
    automerge::Document empty;
    automerge::SyncState state;
    auto request_data = automerge::generate_sync_message(empty, state);
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    while (Clock::now() < deadline) {
        while (auto event = connection.poll_event()) {
            if (event->kind == chat::sync::ConnectionEvent::Kind::connected && request_data) {
                chat::sync::RepoMessage request;
                request.type = "request";
                request.sender_id = options.peer_id;
                request.target_id = event->message.sender_id;
                request.document_id = document_id;
                request.data = *request_data;
                connection.send(event->generation, request);
            } else if (event->kind == chat::sync::ConnectionEvent::Kind::message && event->message.type == "sync" &&
                       event->message.document_id == document_id) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Starts the server on the cached data (uploading the workspace first when there is none) and
// makes it load the document before the timed syncs.
Setup& setup() {
    static Setup s = [] {
        Setup made;
        fs::create_directories(kCacheDir);
        const fs::path data = kCacheDir / "server-data";
        const fs::path record = kCacheDir / "upload.txt";
        std::optional<Upload> cached = fs::exists(data) ? read_upload(record) : std::nullopt;
        if (!cached) {
            fs::remove(record);
            fs::remove_all(data);
        }
        fs::path saved = cached ? fs::path() : saved_workspace();
        made.server = std::make_unique<SyncServerProcess>(data);
        if (!made.server->ready()) {
            made.error = "the sync server did not start (node and tests/interop/node_modules are needed)";
            return made;
        }
        if (cached) {
            made.upload = *cached;
        } else {
            auto start = Clock::now();
            auto out = run("node " + (kScriptDir / "upload.mjs").string() + " " + made.server->url() + " " +
                           saved.string());
            if (!out || field(*out, "id").empty() || field(*out, "heads").empty()) {
                made.error = "uploading the workspace through the JS client failed";
                return made;
            }
            made.upload = {field(*out, "id"), field(*out, "heads")};
            std::ofstream(record) << made.upload.document_id << "\n" << made.upload.heads << "\n";
            note("uploaded in " + std::to_string(seconds_since(start)) + " s; server CPU " +
                 std::to_string(made.server->cpu_ms() / 1000) + " s, peak " +
                 std::to_string(made.server->peak_rss_kb() / 1024) + " MB");
        }
        auto start = Clock::now();
        if (!warm_up(made.server->url(), made.upload.document_id)) {
            made.error = "the server did not answer a request for the uploaded workspace";
            return made;
        }
        note("warm-up request answered in " + std::to_string(seconds_since(start)) + " s; server CPU so far " +
             std::to_string(made.server->cpu_ms() / 1000) + " s, peak " +
             std::to_string(made.server->peak_rss_kb() / 1024) + " MB");
        made.relay = std::make_unique<CountingRelay>(made.server->port());
        return made;
    }();
    return s;
}

// Runs one client's first sync per iteration through the relay; `command` builds its command
// line from the relay's URL and a fresh store folder.
void run_first_syncs(benchmark::State& state, const char* who,
                     const std::function<std::string(const std::string&, const fs::path&)>& command) {
    Setup& s = setup();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    std::string url = "ws://127.0.0.1:" + std::to_string(s.relay->port());
    double down = 0, up = 0, cpu = 0, server_cpu = 0, rss = 0;
    for (auto _ : state) {
        fs::path store = fresh_store_dir(who);
        s.relay->reset();
        double server_before = s.server->cpu_ms();
        auto out = run(command(url, store));
        fs::remove_all(store);
        auto result = out ? parse_first_sync(*out) : std::nullopt;
        if (!result) return state.SkipWithError((std::string(who) + ": the first sync failed").c_str());
        state.SetIterationTime(result->ms / 1000.0);
        const double server_used = s.server->cpu_ms() - server_before;
        char line[256];
        std::snprintf(line, sizeof line, "%s: %.1f s wall, %.1f s CPU, %ld MB peak, %llu bytes down, %llu up; server %.1f s CPU",
                      who, result->ms / 1000, result->cpu_ms / 1000, result->rss_kb / 1024,
                      static_cast<unsigned long long>(s.relay->down()), static_cast<unsigned long long>(s.relay->up()),
                      server_used / 1000);
        note(line);
        down += static_cast<double>(s.relay->down());
        up += static_cast<double>(s.relay->up());
        cpu += result->cpu_ms;
        server_cpu += server_used;
        rss = std::max(rss, static_cast<double>(result->rss_kb) / 1024.0);
    }
    auto average = [](double total) { return benchmark::Counter(total, benchmark::Counter::kAvgIterations); };
    state.counters["bytes_down"] = average(down);
    state.counters["bytes_up"] = average(up);
    state.counters["cpu_ms"] = average(cpu);
    state.counters["server_cpu_ms"] = average(server_cpu);
    state.counters["peak_rss_MB"] = rss;
}

// Ours: this program again, as a child that runs first_sync_main.
void BM_FirstSyncToAFreshStore_Ours(benchmark::State& state) {
    run_first_syncs(state, "ours", [](const std::string& url, const fs::path& store) {
        const Upload& upload = setup().upload;
        return fs::read_symlink("/proc/self/exe").string() + " --first-sync " + url + " " + upload.document_id + " " +
               upload.heads + " " + store.string();
    });
}
BENCHMARK(BM_FirstSyncToAFreshStore_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstSyncToAFreshStore_JsAutomergeRepo(benchmark::State& state) {
    run_first_syncs(state, "js", [](const std::string& url, const fs::path& store) {
        return js_first_sync_command(url, setup().upload, store);
    });
}
BENCHMARK(BM_FirstSyncToAFreshStore_JsAutomergeRepo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

double cpu_ms_of_this_process() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Our client's first sync, the same steps the JS client takes: a fresh store, synced with the
// server until it holds the server's heads, flushed to disk. Prints what first_sync.mjs prints.
int first_sync_main(const std::string& url, const std::string& document_id, const std::string& heads,
                    const fs::path& store_dir) {
    const double cpu_before = cpu_ms_of_this_process();
    const auto start = Clock::now();
    auto store = orvo_ui::persist::open_migrating("bench", store_dir / "workspace.automerge");
    if (!store) {
        note(store.error());
        return 1;
    }
    chat::sync::ServerSyncOptions options;
    options.url = url;
    options.document_id = document_id;
    chat::sync::ServerSync sync(options);
    const auto deadline = start + std::chrono::minutes(30);
    automerge::Document& doc = store->document();
    while (!(sync.status().in_sync && heads_text(doc.heads()) == heads)) {
        if (Clock::now() > deadline) {
            note("the first sync did not finish in time");
            return 1;
        }
        sync.poll(doc);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (auto flushed = store->flush(); !flushed) {
        note(flushed.error());
        return 1;
    }
    const double ms = seconds_since(start) * 1000.0;
    const double cpu_ms = cpu_ms_of_this_process() - cpu_before;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("ms %.1f cpu_ms %.1f rss_kb %ld\n", ms, cpu_ms, usage.ru_maxrss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--first-sync") == 0) return first_sync_main(argv[2], argv[3], argv[4], argv[5]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
