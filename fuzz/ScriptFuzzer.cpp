// Fuzzes the headless script language against a running game: any text as a script must run, or stop
// at a bad line with a message, and nothing else. One game serves every input, the way a long script
// would drive it; each input gets a budget of frames, and screenshots (which write files) are dropped.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "runtime/GameHost.h"
#include "runtime/Options.h"
#include "runtime/Script.h"

namespace fs = std::filesystem;

namespace {

const fs::path& workDir() {
    static const fs::path d = fs::temp_directory_path() / ("hbg-fuzz-script-" + std::to_string(::getpid()));
    return d;
}

GameHost* game() {
    static GameHost* host = [] {
        fs::remove_all(workDir());
        fs::create_directories(workDir());
        Options o;
        o.headless = true;
        o.dataDir = (workDir() / "data").string();
        // The art library of the main build, which this build does not make itself.
        const char* assets = std::getenv("HAULERBAY_FUZZ_ASSETS");
        o.assets = assets ? assets : "build/assets";
        platform::Clock::useVirtual(true);
        platform::Clock::reset();
        auto* h = new GameHost(o);
        std::string error;
        if (!h->start(error)) {
            std::fprintf(stderr, "script fuzzer: %s (set HAULERBAY_FUZZ_ASSETS to a built art library)\n", error.c_str());
            std::exit(1);
        }
        return h;
    }();
    return host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameHost& host = *game();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream kept;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first != "screenshot") kept << line << "\n";
    }
    const fs::path file = workDir() / "input.script";
    std::ofstream(file, std::ios::binary) << kept.str();
    ScriptRunner runner;
    std::string error;
    if (!runner.load(file.string(), error)) return 0;
    std::ostringstream out;
    long budget = 400;
    for (;;) {
        ScriptRunner::Step step = runner.run(host, out);
        if (step.kind != ScriptRunner::Step::Frames) break;
        for (long f = 0; f < step.frames && budget > 0; ++f, --budget) {
            platform::Clock::advance(1000.0 / 30.0);
            host.frame();
        }
        if (budget == 0) break;
    }
    // The exit popup's Yes asks the process to end; the next input drives the same game on.
    platform::Application::instance().cancelExit();
    return 0;
}
