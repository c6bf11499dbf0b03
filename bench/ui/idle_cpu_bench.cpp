// CPU used by an idle gallery window over 5 seconds (needs a display: run under xvfb-run).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "process_stats.h"

namespace {

// Forks the gallery, lets it settle for 3 s, then samples the child's CPU ticks over a 5 s window.
// The manual iteration time is that window, and the counter is CPU seconds over wall seconds: 25
// ticks at 100 ticks per second over 5.0 s gives 5% of one core.
void BM_IdleWindowCpu(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY: run under xvfb-run");
        return;
    }
    for (auto _ : state) {
        pid_t child = fork();
        if (child == 0) {
            // execl returns only on failure, so the child exits with 127 and never runs the
            // benchmark loop.
            execl(ORVO_GALLERY, ORVO_GALLERY, static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up, first frames, image decoding
        long before = process_cpu_ticks(child);
        auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        long after = process_cpu_ticks(child);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The child is stopped and reaped each iteration, so no gallery outlives it.
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        double cpu_seconds = static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
        state.SetIterationTime(seconds);
        // process_cpu_ticks returns -1 when /proc could not be read, and then the counter is -1.
        state.counters["cpu_percent_of_core"] = before < 0 || after < 0 ? -1 : 100.0 * cpu_seconds / seconds;
    }
}
BENCHMARK(BM_IdleWindowCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
