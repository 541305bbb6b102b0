// Benchmarks of the whole game: start-up to the title, the frame update of each level, and memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>

#include "app/Main.h"
#include "platform/core/Clock.h"
#include "platform/display/SymbolLibrary.h"
#include "runtime/GameHost.h"
#include "runtime/Input.h"

namespace {

Options benchOptions() {
    Options o;
    o.headless = true;
    o.dataDir = (std::filesystem::temp_directory_path() / "hbg-bench-data").string();
    return o;
}

void frame(GameHost& host) {
    platform::Clock::advance(1000.0 / 30.0);
    host.frame();
}

double peakRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// Starts a game on a fresh virtual clock; false (with the benchmark marked failed) when it cannot.
bool startGame(GameHost& host, benchmark::State& state) {
    std::string err;
    if (host.start(err)) return true;
    state.SkipWithError(err.c_str());
    return false;
}

// From an empty process state to the title screen: art loading, the timed preloader, the start frame.
void BM_StartupToTitle(benchmark::State& state) {
    for (auto _ : state) {
        platform::Clock::useVirtual(true);
        platform::Clock::reset();
        GameHost host(benchOptions());
        if (!startGame(host, state)) return;
        for (int i = 0; i < 345; ++i) frame(host);
        benchmark::DoNotOptimize(host.main()->getChildByName("TitleScreen"));
    }
    state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_StartupToTitle)->Unit(benchmark::kMillisecond)->Iterations(3);

// One frame of a level run with the accelerator and a turn held: update, camera, step, sync.
void BM_LevelFrame(benchmark::State& state) {
    int level = static_cast<int>(state.range(0));
    platform::Clock::useVirtual(true);
    platform::Clock::reset();
    GameHost host(benchOptions());
    if (!startGame(host, state)) return;
    // Let the art finish decoding first: that belongs to start-up, not to a level frame.
    auto& lib = platform::SymbolLibrary::instance();
    while (lib.bytesLoaded() < lib.bytesTotal()) frame(host);
    withoutPromotion(*host.main());
    std::string why;
    if (!startLevel(*host.main(), level, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    sendKeyDown(platform::Key::Up);
    sendKeyDown(platform::Key::Left);
    int n = 0;
    for (auto _ : state) {
        frame(host);
        // Keep the rig turning in circles inside the yard rather than stuck on a wall.
        if (++n % 90 == 0) {
            sendKeyUp(platform::Key::Left);
            sendKeyDown(platform::Key::Left);
        }
        if (!host.main()->levelRunning) {
            state.PauseTiming();
            startLevel(*host.main(), level, why);
            sendKeyDown(platform::Key::Up);
            sendKeyDown(platform::Key::Left);
            state.ResumeTiming();
        }
    }
    state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_LevelFrame)->DenseRange(1, 15)->Unit(benchmark::kMicrosecond);

}  // namespace
