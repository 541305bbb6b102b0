// The frame update of a level run with 10 to 200 driving cars in the yard, wrap-around included.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/Main.h"
#include "platform/core/Clock.h"
#include "platform/display/SymbolLibrary.h"
#include "runtime/GameHost.h"
#include "runtime/Input.h"
#include "traffic/Traffic.h"

namespace {

void frame(GameHost& host) {
    platform::Clock::advance(1000.0 / 30.0);
    host.frame();
}

// Level 1 with `cars` driving cars added in 14 lanes along both sides of the yard, outside its walls
// (up the west side, down the east side), spread along each lane from border to border so that they
// queue, stop for each other and wrap around as a busy yard's traffic does.
void BM_TrafficFrame(benchmark::State& state) {
    const int cars = static_cast<int>(state.range(0));
    platform::Clock::useVirtual(true);
    platform::Clock::reset();
    Options o;
    o.headless = true;
    o.dataDir = (std::filesystem::temp_directory_path() / "hbg-bench-data").string();
    GameHost host(o);
    std::string err;
    if (!host.start(err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    auto& lib = platform::SymbolLibrary::instance();
    while (lib.bytesLoaded() < lib.bytesTotal()) frame(host);
    Main& m = *host.main();
    if (!startLevel(m, 1, err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    const double lanes[] = {-190, -150, -110, -70, -30, 10, 50, 950, 990, 1030, 1070, 1110, 1150, 1190};
    const int laneCount = 14;
    const int perLane = (cars + laneCount - 1) / laneCount;
    const double S = Main::world_scale;
    for (int i = 0; i < cars; ++i) {
        const int lane = i % laneCount, k = i / laneCount;
        const bool up = lanes[lane] < 500;
        const double y = -180 + (1370.0 * k) / perLane;
        m.botiArray.push_back(traffic::makeCar(m._world, S, m.levelContainer,
                                               b2Vec2(static_cast<float>(lanes[lane] / S), static_cast<float>(y / S)),
                                               up ? 0 : M_PI, k % 3 == 0));
    }
    // Into free flow before timing.
    for (int i = 0; i < 60; ++i) frame(host);
    for (auto _ : state) {
        frame(host);
        if (!m.levelRunning) {
            state.SkipWithError("the level ended");
            return;
        }
    }
    state.counters["traffic"] = static_cast<double>(m.botiArray.size());
}
BENCHMARK(BM_TrafficFrame)->Arg(10)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
