// Rendered frame of a real level scene, reached by playing a replay, next to the level background drawn alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Main.h"
#include "platform/core/Clock.h"
#include "platform/display/Stage.h"
#include "platform/display/SymbolLibrary.h"
#include "platform/render/OffscreenRenderer.h"
#include "runtime/GameHost.h"
#include "runtime/Input.h"

namespace {

// How far into the level 1 replay the scene is taken: the rig in the middle of the yard, traffic about.
constexpr int REPLAY_LINES = 400;

void frame(GameHost& host) {
    platform::Clock::advance(1000.0 / 30.0);
    host.frame();
}

// The level, frames and key lines of a replay script, played a line at a time.
class Replay {
public:
    explicit Replay(const std::string& file) : in_(file), file_(file) {}
    // Plays lines until `lines` have been read (or the script ends); false with `why` on an error.
    bool play(GameHost& host, int lines, std::string& why) {
        if (!in_) {
            why = "cannot read " + file_;
            return false;
        }
        std::string line;
        for (; lines > 0 && std::getline(in_, line); --lines) {
            if (auto h = line.find('#'); h != std::string::npos) line.erase(h);
            std::istringstream w(line);
            std::string cmd, a, b;
            w >> cmd >> a >> b;
            if (cmd == "level") {
                if (!startLevel(*host.main(), std::stoi(a), why)) return false;
            } else if (cmd == "frames") {
                for (int i = std::stoi(a); i > 0; --i) frame(host);
            } else if (cmd == "key") {
                platform::Key k;
                if (!keyFromName(b, k)) {
                    why = "bad key in " + file_;
                    return false;
                }
                if (a == "down") sendKeyDown(k);
                else sendKeyUp(k);
            }
        }
        return true;
    }
    bool ended() const { return !in_; }

private:
    std::ifstream in_;
    std::string file_;
};

// A game at the given full-screen size, its art decoded, in level 1 at the replay's chosen moment.
struct Scene {
    GameHost host;
    Replay replay{std::string(HAULERBAY_SOURCE_DIR) + "/tests/replays/level1.script"};
    bool ok = false;
    std::string why;
    explicit Scene(int w, int h) : host(options(w, h)) {
        platform::Clock::useVirtual(true);
        platform::Clock::reset();
        if (!host.start(why)) return;
        auto& lib = platform::SymbolLibrary::instance();
        while (lib.bytesLoaded() < lib.bytesTotal()) frame(host);
        ok = replay.play(host, REPLAY_LINES, why);
        if (ok && !host.main()->levelRunning) {
            ok = false;
            why = "the replay left the level";
        }
    }
    static Options options(int w, int h) {
        Options o;
        o.headless = true;
        o.screenW = w;
        o.screenH = h;
        o.screenGiven = true;
        o.dataDir = (std::filesystem::temp_directory_path() / "hbg-bench-scene").string();
        return o;
    }
};

// Hides every object except `keep` and its ancestors (and what lies below `keep`); restores on leaving.
class ShowOnly {
public:
    explicit ShowOnly(platform::DisplayObject* keep) {
        for (platform::DisplayObject* o = keep; o && o->parent(); o = o->parent())
            for (auto& sibling : o->parent()->children())
                if (sibling.get() != o && sibling->visible()) {
                    sibling->setVisible(false);
                    hidden_.push_back(sibling.get());
                }
    }
    ~ShowOnly() {
        for (auto* o : hidden_) o->setVisible(true);
    }

private:
    std::vector<platform::DisplayObject*> hidden_;
};

platform::DisplayObject* levelBackground() {
    auto* main = platform::stage().getChildAt(0).get();
    auto level = main && main->asContainer() ? main->asContainer()->container("levelContainer") : nullptr;
    if (!level) return nullptr;
    for (auto& c : level->children())
        if (auto* g = c->asContainer())
            if (auto bg = g->getChildByName("bg")) return bg.get();
    return nullptr;
}

// Every iteration draws the whole picture again: the scene's state stays put, so the renderer is told
// that the last picture is gone, as after a resize.
void drawFrames(benchmark::State& state, platform::OffscreenRenderer& r) {
    r.render(platform::stage());
    for (auto _ : state) {
        r.invalidate();
        r.render(platform::stage());
        benchmark::ClobberMemory();
    }
}

void BM_LevelSceneFrame(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Scene scene(w, h);
    if (!scene.ok) {
        state.SkipWithError(scene.why.c_str());
        return;
    }
    platform::OffscreenRenderer r(w, h);
    drawFrames(state, r);
}
BENCHMARK(BM_LevelSceneFrame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// Playing on: between two drawn frames the replay moves the game on by a frame (not timed), so the rig
// turns, traffic drives and the camera scrolls as in play.
void BM_LevelSceneFramePlaying(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Scene scene(w, h);
    if (!scene.ok) {
        state.SkipWithError(scene.why.c_str());
        return;
    }
    platform::OffscreenRenderer r(w, h);
    r.render(platform::stage());
    int drawn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        int before = scene.host.frames();
        while (scene.host.frames() == before && !scene.replay.ended() && scene.host.main()->levelRunning)
            if (!scene.replay.play(scene.host, 1, scene.why)) break;
        if (scene.host.frames() == before) frame(scene.host);  // past the replay's end: the game goes on
        state.ResumeTiming();
        drawn += r.render(platform::stage());
        benchmark::ClobberMemory();
    }
    state.counters["drawn"] = drawn;
}
BENCHMARK(BM_LevelSceneFramePlaying)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->Iterations(150);

// The anchor: the same level background at the same place and scale, alone, with the same renderer.
void BM_LevelBackgroundAlone(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Scene scene(w, h);
    platform::DisplayObject* bg = scene.ok ? levelBackground() : nullptr;
    if (!bg) {
        state.SkipWithError(scene.ok ? "no level background on the stage" : scene.why.c_str());
        return;
    }
    ShowOnly only(bg);
    platform::OffscreenRenderer r(w, h);
    drawFrames(state, r);
}
BENCHMARK(BM_LevelBackgroundAlone)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
