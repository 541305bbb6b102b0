// The frame update of a level run while the promotion feed's transfer hangs on a server that accepted
// the connection and never answers, next to the same frame with no transfer under way.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "../../tests/support/TestHttpServer.h"
#include "app/Main.h"
#include "platform/core/Clock.h"
#include "platform/display/SymbolLibrary.h"
#include "platform/net/Http.h"
#include "runtime/GameHost.h"
#include "runtime/Input.h"

namespace {

void frame(GameHost& host) {
    platform::Clock::advance(1000.0 / 30.0);
    host.frame();
}

// Argument 1: the feed server hangs; 0: the feed arrived before the level started.
void BM_NetworkFaultFrame(benchmark::State& state) {
    const bool hang = state.range(0) == 1;
    TestHttpServer server([hang](const std::string&) {
        TestHttpServer::Reply r;
        if (hang) r.mode = TestHttpServer::Reply::Mode::Hang;
        else r.body = "<mobilegames/>";
        return r;
    });
    platform::Clock::useVirtual(true);
    platform::Clock::reset();
    Options o;
    o.headless = true;
    o.dataDir = (std::filesystem::temp_directory_path() / "hbg-bench-net-data").string();
    o.feedBase = server.base();
    o.ads = "off";
    GameHost host(o);
    std::string err;
    if (!host.start(err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    host.main()->skipPreloader();
    auto& lib = platform::SymbolLibrary::instance();
    while (lib.bytesLoaded() < lib.bytesTotal()) frame(host);
    if (!hang) waitForNetwork();
    std::string why;
    if (!startLevel(*host.main(), 1, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    sendKeyDown(platform::Key::Up);
    sendKeyDown(platform::Key::Left);
    for (auto _ : state) frame(host);
    state.counters["transfers_pending"] = static_cast<double>(platform::Http::instance().pending());
    sendKeyUp(platform::Key::Up);
    sendKeyUp(platform::Key::Left);
    platform::Http::instance().cancelAll();
}
// A few seconds of frames: well inside the 15 s a hanging transfer lasts.
BENCHMARK(BM_NetworkFaultFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
