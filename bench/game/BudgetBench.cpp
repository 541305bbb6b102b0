// The game's budgets: the memory of all fifteen replays in one process, the start-up to the title and
// the size of the built art. Each reports its figure with its budget, and fails when over it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "../../tests/support/TestHttpServer.h"
#include "platform/core/Clock.h"
#include "runtime/GameHost.h"
#include "runtime/Headless.h"
#include "runtime/Options.h"

namespace fs = std::filesystem;

namespace {

constexpr double RSS_BUDGET_MIB = 110;
constexpr double STARTUP_BUDGET_S = 0.45;
constexpr double ASSETS_BUDGET_MB = 40;

void judge(benchmark::State& state, const char* what, double value, double budget) {
    state.counters[what] = value;
    state.counters[std::string(what) + "_budget"] = budget;
    if (value > budget) {
        std::string msg = std::string(what) + " " + std::to_string(value) + " is over its budget of " +
                          std::to_string(budget);
        state.SkipWithError(msg.c_str());
    }
}

// Every replay of tests/replays, one after the other in a child process of its own (so the peak
// belongs to the replays alone), with a feed for the levels above the third. The child reports its
// peak resident memory in KiB, or -1 when a replay failed.
long replaysPeakKiB() {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        long result = 0;
        {
            TestHttpServer feed([](const std::string&) {
                TestHttpServer::Reply r;
                r.body = "<mobilegames/>";
                return r;
            });
            for (int n = 1; n <= 15 && result == 0; ++n) {
                Options o;
                o.headless = true;
                o.script = std::string(HAULERBAY_SOURCE_DIR) + "/tests/replays/level" + std::to_string(n) + ".script";
                o.dataDir = (fs::temp_directory_path() / ("hbg-budget-" + std::to_string(getpid()))).string();
                fs::create_directories(o.dataDir);
                o.feedBase = feed.base();
                std::ostringstream out;
                if (runHeadless(o, out) != 0 || out.str().find("\"Win\"") == std::string::npos) {
                    if (out.str().find("\"Congratulations\"") == std::string::npos) result = -1;
                }
                fs::remove_all(o.dataDir);
            }
        }
        if (result == 0) {
            rusage u{};
            getrusage(RUSAGE_SELF, &u);
            result = u.ru_maxrss;
        }
        if (write(fds[1], &result, sizeof result) != sizeof result) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    long kib = -1;
    if (pid < 0 || read(fds[0], &kib, sizeof kib) != sizeof kib) kib = -1;
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return kib;
}

void BM_AllReplaysPeakMemory(benchmark::State& state) {
    long kib = 0;
    for (auto _ : state) kib = replaysPeakKiB();
    if (kib < 0) {
        state.SkipWithError("a replay did not win");
        return;
    }
    judge(state, "peak_rss_MiB", kib / 1024.0, RSS_BUDGET_MIB);
}
BENCHMARK(BM_AllReplaysPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Start-up to the title on the real clock, as a player waits for it: the art library, the loading
// screen's pictures, the rest decoding as the frames go, the start frame. The preloader's own 343 frames
// are a timed animation and not counted: frames here run as fast as the machine allows.
void BM_StartupToTitleBudget(benchmark::State& state) {
    double worst = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        platform::Clock::useVirtual(true);
        platform::Clock::reset();
        Options o;
        o.headless = true;
        o.dataDir = (fs::temp_directory_path() / "hbg-budget-start").string();
        GameHost host(o);
        std::string err;
        if (!host.start(err)) {
            state.SkipWithError(err.c_str());
            return;
        }
        for (int i = 0; i < 345; ++i) {
            platform::Clock::advance(1000.0 / 30.0);
            host.frame();
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, s);
    }
    judge(state, "startup_s", worst, STARTUP_BUDGET_S);
}
BENCHMARK(BM_StartupToTitleBudget)->Unit(benchmark::kMillisecond)->Iterations(3);

// The built art library on disk.
void BM_AssetsSize(benchmark::State& state) {
    double bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (auto& e : fs::recursive_directory_iterator(HAULERBAY_ASSET_DIR))
            if (e.is_regular_file()) bytes += static_cast<double>(e.file_size());
    }
    judge(state, "assets_MB", bytes / 1e6, ASSETS_BUDGET_MB);
}
BENCHMARK(BM_AssetsSize)->Iterations(1);

}  // namespace
