// CPU used by an idle gallery window over 5 seconds (needs a display: run under xvfb-run).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// utime + stime of a process, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = content.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(content.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return utime + stime;
}

void BM_IdleWindowCpu(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY: run under xvfb-run");
        return;
    }
    for (auto _ : state) {
        pid_t child = fork();
        if (child == 0) {
            execl(ORVO_GALLERY, ORVO_GALLERY, static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up, first frames, image decoding
        long before = cpu_ticks(child);
        auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        long after = cpu_ticks(child);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        double cpu_seconds = static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
        state.SetIterationTime(seconds);
        state.counters["cpu_percent_of_core"] = before < 0 || after < 0 ? -1 : 100.0 * cpu_seconds / seconds;
    }
}
BENCHMARK(BM_IdleWindowCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
