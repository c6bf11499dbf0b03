// Process start to first painted frame of the real program, and its resident memory then.
//
// Each run starts `orvo-chat` as a user does (dynamic loading, toolkit and fonts, the data
// directory's store, the live application, the window) on a private Xvfb display with a private
// session bus, and times from just before the spawn to the moment the program reports its first
// frame presented (the toolkit writes to the pipe named by ORVO_UI_READY_FD). At that moment the
// parent also reads the child's CPU time (user + system, all its threads) and resident memory
// from /proc, then ends it with SIGTERM (the toolkit's normal quit).
//
// Workspaces: 5,000 messages in the first channel; 100,000 over 50 channels (bench_workspace.h).
// One untimed start per workspace first: it lets the live run's first writes (local identity,
// person upkeep) land in the store, as on every later start of a real user.
//
// Rows: wall time per run (manual time), counters cpu_ms and rss_mb per run; the repetitions'
// mean, median and spread follow. The machine's neighbours make minutes differ: compare builds
// within minutes, e.g. by naming an older build's program in ORVO_START_BENCH_PROGRAM. With
// ORVO_START_BENCH_KEEP=1 the workspaces stay in $TMPDIR after the run and the next run reuses them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_workspace.h"
#include "process_stats.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kDirPrefix = "orvo-start-bench";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "start_bench: %s\n", what.c_str());
    std::exit(1);
}

// Reads one line a helper writes to the pipe it was given (display number, bus address).
std::string read_line(int fd, std::chrono::seconds timeout) {
    std::string line;
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (poll(&p, 1, std::max(left, 0)) <= 0) break;
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0) break;
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A helper process that prints one line (its address) to a descriptor we name on its command line.
struct Helper {
    pid_t pid = -1;
    std::string line;

    Helper(std::vector<std::string> args, const std::string& fd_placeholder) {
        int fds[2];
        if (pipe(fds) != 0) fail("pipe failed");
        for (auto& a : args)
            if (auto at = a.find(fd_placeholder); at != std::string::npos)
                a.replace(at, fd_placeholder.size(), std::to_string(fds[1]));
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        posix_spawn_file_actions_t quiet;  // their chatter (activation notices) is not ours
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid = spawn(args, environment, &quiet);
        posix_spawn_file_actions_destroy(&quiet);
        close(fds[1]);
        if (pid > 0) line = read_line(fds[0], std::chrono::seconds(20));
        close(fds[0]);
        if (pid <= 0 || line.empty()) fail("cannot start " + args[0]);
    }
    ~Helper() { stop(pid); }
};

// The private display and session bus every run uses.
struct Desktop {
    std::optional<Helper> x_server;
    std::optional<Helper> session_bus;
    std::string display;
    std::string bus_address;
};

Desktop* g_desktop = nullptr;

struct StartFigures {
    double wall_ms = 0;
    double cpu_ms = 0;
    double rss_mb = 0;
};

StartFigures start_once(const fs::path& dir) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) fail("pipe failed");
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "AT_SPI_BUS_ADDRESS=",
                                 "ORVO_CHAT_DATA=", "ORVO_UI_READY_FD="})
            if (entry.rfind(name, 0) == 0) entry.clear();
        if (!entry.empty()) environment.push_back(entry);
    }
    environment.push_back("DISPLAY=" + g_desktop->display);
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + g_desktop->bus_address);
    environment.push_back("ORVO_CHAT_DATA=" + dir.string());
    // The write end is given to the child under a fixed number; everything else it does not inherit.
    constexpr int kChildReadyFd = 3;
    environment.push_back("ORVO_UI_READY_FD=" + std::to_string(kChildReadyFd));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], kChildReadyFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    const char* chosen = std::getenv("ORVO_START_BENCH_PROGRAM");
    std::string program = chosen && *chosen ? chosen : ORVO_CHAT_PROGRAM;
    auto started = Clock::now();
    pid_t pid = spawn({program}, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (pid <= 0) fail("cannot start " + program);
    std::string line = read_line(ready[0], std::chrono::seconds(120));
    auto shown = Clock::now();
    close(ready[0]);
    if (line != "ready") {
        stop(pid);
        fail("orvo-chat did not report its first frame");
    }
    StartFigures figures;
    figures.wall_ms = std::chrono::duration<double, std::milli>(shown - started).count();
    figures.cpu_ms = process_cpu_ms(pid);
    figures.rss_mb = process_resident_mb(pid);
    stop(pid);
    return figures;
}

void BM_ProcessStartToFirstFrame(benchmark::State& state) {
    fs::path dir = bench_workspace::data_dir(kDirPrefix, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        StartFigures figures = start_once(dir);
        state.SetIterationTime(figures.wall_ms / 1000.0);
        state.counters["cpu_ms"] = figures.cpu_ms;
        state.counters["rss_mb"] = figures.rss_mb;
    }
}
BENCHMARK(BM_ProcessStartToFirstFrame)
    ->Arg(5'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Desktop desktop;
    desktop.x_server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "@FD@", "-screen", "0", "1280x800x24",
                                                      "-nolisten", "tcp", "-noreset"},
                             "@FD@");
    desktop.display = ":" + desktop.x_server->line;
    desktop.session_bus.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                                         "--print-address=@FD@"},
                                "@FD@");
    desktop.bus_address = desktop.session_bus->line;
    g_desktop = &desktop;
    const char* keep_setting = std::getenv("ORVO_START_BENCH_KEEP");
    bool keep = keep_setting && std::string(keep_setting) == "1";
    for (int messages : {5'000, 100'000}) {
        fs::path dir = bench_workspace::data_dir(kDirPrefix, messages);
        if (!keep || !fs::exists(dir / bench_workspace::kStoreName)) bench_workspace::generate(messages, dir);
        StartFigures first = start_once(dir);
        std::printf("untimed first start, %d messages: %.0f ms, cpu %.0f ms, %.1f MB\n", messages, first.wall_ms,
                    first.cpu_ms, first.rss_mb);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!keep)
        for (int messages : {5'000, 100'000}) fs::remove_all(bench_workspace::data_dir(kDirPrefix, messages));
}
