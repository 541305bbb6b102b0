// Monkey soak: runs the game in-process on the virtual clock and throws random input at it (keys,
// touches, clicks on whatever is shown, focus changes, back keys, network changes, level starts),
// checking after every frame that the screens, the level run and the saved progress stay consistent.
//
//   haulerbay_soak [--frames N] [--script-out FILE] [--serve-feed DIR]
//                  [game options: --seed, --screen, --data-dir, --assets]
//
// --serve-feed DIR serves the promotion feed and pictures of DIR (build/promo) from 127.0.0.1, so the
// feed arrives, levels above 3 open and the panel and tile fill; the network then runs on real time,
// so such a run is not repeated frame for frame by its script.
//
// Exits 0 when every check held, 1 on the first broken one (with the frame and the last actions), 2 on a
// bad argument. --script-out writes what the monkey did as a headless script, so that
// `haulerbay --headless --script FILE --seed N --screen WxH` replays a finding.
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../tests/support/TestHttpServer.h"
#include "app/Main.h"
#include "level/LevelTable.h"
#include "physics/BodyInfo.h"
#include "physics/MasinaCuRemorca.h"
#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "platform/display/Stage.h"
#include "platform/store/KeyValueStore.h"
#include "runtime/GameHost.h"
#include "runtime/Input.h"
#include "runtime/Options.h"

namespace {

// Screens that fill the stage: at most one of them is shown, and never beside a level run.
const std::set<std::string> FULL_SCREENS = {"TitleScreen", "Instructions", "Garage", "LevelSelect",
                                            "Win",         "Lost",         "Congratulations"};
// What a level run puts on the stage root, besides overlays.
const std::set<std::string> LEVEL_PARTS = {"levelContainer", "Interfata", "ScreenControl"};
const std::set<std::string> OVERLAYS = {"Pauza", "ExitPopup", "NoInternetScreen"};

struct Failure {
    std::string what;
};

bool takesClicks(platform::DisplayObject* o) {
    if (auto* c = o->asClip())
        if (c->buttonMode) return true;
    return o->hasEventListener(platform::EventType::Click);
}

void shownClickables(platform::DisplayObject* o, std::vector<platform::DisplayObject*>& out) {
    if (!o->visible()) return;
    if (takesClicks(o)) out.push_back(o);
    if (auto* c = o->asContainer())
        for (auto& ch : c->children()) shownClickables(ch.get(), out);
}

class Monkey {
public:
    Monkey(uint64_t seed, Main& main, std::ostream* script) : rng_(seed), main_(main), script_(script) {}

    // One random action, or none. In a running level the monkey mostly drives; over a popup, a pause
    // or a screen it mostly clicks, so that it gets back to playing; lost focus comes back soon.
    void act() {
        std::uniform_real_distribution<double> u(0, 1);
        double r = u(rng_);
        if (!focused_) {
            if (r < 0.1) return focus();
            if (r < 0.15) return click();
            if (r < 0.2) return touch();
            return;
        }
        const bool driving = main_.levelRunning && !Main::pauzaOn && !Main::exitScreenPop;
        if (driving) {
            if (r < 0.50) return;
            if (r < 0.75) return key();
            if (r < 0.93) return touch();
            if (r < 0.95) return click();
            if (r < 0.96) return tapAnywhere();
            if (r < 0.965) return back();
            if (r < 0.97) return focus();
            if (r < 0.98) return network();
            if (r < 0.982) return level();
            return;
        }
        if (r < 0.6) return;
        if (r < 0.8) return click();
        if (r < 0.85) return tapAnywhere();
        if (r < 0.9) return touch();
        if (r < 0.93) return key();
        if (r < 0.95) return back();
        if (r < 0.96) return focus();
        if (r < 0.97) return network();
        if (r < 0.98) return level();
    }

    void frameDone() { ++pendingFrames_; }
    void flushFrames() {
        if (pendingFrames_ && script_) *script_ << "frames " << pendingFrames_ << "\n";
        pendingFrames_ = 0;
    }
    const std::deque<std::string>& recent() const { return recent_; }
    const std::map<std::string, int>& counts() const { return counts_; }

private:
    void log(const std::string& kind, const std::string& line) {
        ++counts_[kind];
        flushFrames();
        if (script_) *script_ << line << "\n";
        recent_.push_back(line);
        if (recent_.size() > 40) recent_.pop_front();
    }

    double coord(double extent) {
        std::uniform_real_distribution<double> u(0, 1);
        double r = u(rng_);
        // Mostly on the stage, sometimes just outside it, rarely far away.
        if (r < 0.9) return u(rng_) * extent;
        if (r < 0.98) return -50 + u(rng_) * (extent + 100);
        return (u(rng_) < 0.5 ? -1 : 1) * 1e7;
    }

    void key() {
        static const char* names[] = {"Up", "Down", "Left", "Right", "Space"};
        std::uniform_int_distribution<int> k(0, 4);
        const char* n = names[k(rng_)];
        // On the exit popup the menu keys press the highlighted button, and Yes ends the process.
        if (Main::exitScreenPop && std::string(n) == "Space" && !held_.count(n)) return;
        platform::Key key;
        keyFromName(n, key);
        bool down = !held_.count(n);
        if (down) {
            held_.insert(n);
            sendKeyDown(key);
        } else {
            held_.erase(n);
            sendKeyUp(key);
        }
        log("key", std::string("key ") + (down ? "down " : "up ") + n);
    }

    void back() {
        sendKeyDown(platform::Key::Back);
        sendKeyUp(platform::Key::Back);
        log("back", "key down Back\nkey up Back");
    }

    void click() {
        std::vector<platform::DisplayObject*> all, ok;
        shownClickables(&platform::stage(), all);
        for (auto* o : all)
            // The exit popup's Yes ends the process; the flows test it.
            if (o->name != "yesBtn") ok.push_back(o);
        if (ok.empty()) return tapAnywhere();
        std::uniform_int_distribution<size_t> pick(0, ok.size() - 1);
        platform::DisplayObject* o = ok[pick(rng_)];
        platform::Rect b = o->getBounds(&platform::stage());
        double x = b.x + b.width / 2, y = b.y + b.height / 2;
        tap(x, y, "click");
    }

    void tapAnywhere() { tap(coord(Main::STAGEWIDTH), coord(Main::STAGEHEIGHT), "tap"); }

    // The exit popup's Yes ends the process (the flows test it): the monkey's fingers keep off it.
    static bool onYes(double x, double y) {
        std::vector<platform::DisplayObject*> all;
        shownClickables(&platform::stage(), all);
        for (auto* o : all)
            if (o->name == "yesBtn" && o->hitTestPoint(x, y)) return true;
        return false;
    }

    void tap(double x, double y, const char* kind) {
        if (onYes(x, y)) return;
        platform::stage().pointerDown(x, y);
        platform::stage().pointerUp(x, y);
        std::ostringstream s;
        s.precision(17);
        s << "tap " << x << " " << y;
        log(kind, s.str());
    }

    void touch() {
        std::uniform_int_distribution<int> id(1, 3);
        int f = id(rng_);
        platform::TouchEvent te;
        te.touchPointID = f;
        te.stageX = coord(Main::STAGEWIDTH);
        te.stageY = coord(Main::STAGEHEIGHT);
        const char* phase;
        if (onYes(te.stageX, te.stageY)) return;
        if (!fingers_.count(f)) {
            te.phase = platform::TouchPhase::Begin;
            fingers_.insert(f);
            phase = "begin";
        } else if (std::uniform_real_distribution<double>(0, 1)(rng_) < 0.7) {
            te.phase = platform::TouchPhase::Move;
            phase = "move";
        } else {
            te.phase = platform::TouchPhase::End;
            fingers_.erase(f);
            phase = "end";
        }
        platform::stage().touch(te);
        std::ostringstream s;
        s.precision(17);
        s << "touch " << phase << " " << f << " " << te.stageX << " " << te.stageY;
        log("touch", s.str());
    }

    void focus() {
        auto& app = platform::Application::instance();
        if (focused_) app.deactivate();
        else app.activate();
        focused_ = !focused_;
        log("focus", focused_ ? "focus gained" : "focus lost");
    }

    void network() {
        platform::Application::instance().networkChange();
        log("network", "network change");
    }

    void level() {
        std::uniform_int_distribution<int> n(1, LevelTable::LEVEL_COUNT);
        int l = n(rng_);
        std::string why;
        if (!startLevel(main_, l, why)) return;  // a level the build has no art for yet
        log("level", "level " + std::to_string(l));
    }

    std::mt19937_64 rng_;
    Main& main_;
    std::ostream* script_;
    std::set<std::string> held_;
    std::set<int> fingers_;
    bool focused_ = true;
    long pendingFrames_ = 0;
    std::deque<std::string> recent_;
    std::map<std::string, int> counts_;
};

bool finite(const platform::DisplayObject& o) { return std::isfinite(o.x()) && std::isfinite(o.y()) && std::isfinite(o.rotation()); }

// The checks that hold between any two frames. `lifeBelowZeroBefore`: the level was running with life
// below zero after the previous frame, and that frame's update ran.
void check(Main& m, bool updateRan, bool& lifeBelowZero) {
    std::map<std::string, int> seen;
    int full = 0, levelParts = 0;
    for (auto& c : m.children()) {
        if (++seen[c->name] > 1) throw Failure{"the screen \"" + c->name + "\" is on the stage root twice"};
        // The level select stays on the root, emptied, under the level it started.
        auto* box = c->asContainer();
        if (FULL_SCREENS.count(c->name) && box && box->numChildren() > 0) ++full;
        if (LEVEL_PARTS.count(c->name)) ++levelParts;
    }
    if (full > 1) throw Failure{"two screens are shown at once"};
    if (full && levelParts) throw Failure{"a screen is shown over a running level's parts"};
    if (m.levelRunning && !seen.count("levelContainer")) throw Failure{"a level runs without its container"};
    if (!m.levelRunning && levelParts) throw Failure{"a level's parts are left on the stage with no level running"};
    if (Main::exitScreenPop != (seen.count("ExitPopup") > 0))
        throw Failure{std::string("exitScreenPop is ") + (Main::exitScreenPop ? "true" : "false") +
                      " but the exit popup is " + (seen.count("ExitPopup") ? "shown" : "not shown")};
    if (seen.count("Pauza") && !Main::pauzaOn) throw Failure{"the pause screen is shown while the game is not paused"};
    if (!m.stageFocus && !Main::pauzaOn) throw Failure{"the game lost its focus but is not suspended"};
    if (m.stageFocus && platform::stage().frameRate == 0) throw Failure{"the game has its focus but its frame rate is 0"};

    if (m.levelRunning) {
        double life = MasinaCuRemorca::life;
        if (std::isnan(life)) throw Failure{"life is NaN"};
        // The life check runs before the world step, so one step may take life below zero; the next
        // update must end the level.
        if (life < 0 && lifeBelowZero && updateRan) throw Failure{"the level runs on with life below zero"};
        lifeBelowZero = life < 0 && (updateRan || lifeBelowZero);
        if (m.masina && m.masina->newCar && !finite(*m.masina->newCar)) throw Failure{"the truck is not at a finite place"};
        for (b2Body* b : Main::dinamicObjects) {
            const b2Vec2 p = b->GetPosition();
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(b->GetAngle()))
                throw Failure{"a body is not at a finite place"};
            auto* info = bodyInfo(b);
            if (info && info->graphic && !finite(*info->graphic)) throw Failure{"a graphic is not at a finite place"};
        }
    } else {
        lifeBelowZero = false;
    }
    if (Main::currentLevel < 1 || Main::currentLevel > LevelTable::LEVEL_COUNT || m.selectableLevel < 1 ||
        m.selectableLevel > LevelTable::LEVEL_COUNT)
        throw Failure{"a level number is out of range"};
    if (Main::currentCar < 1 || Main::currentCar > Main::selectableCar || Main::selectableCar > 3)
        throw Failure{"a vehicle number is out of range"};
}

// The saved progress as a new start would read it: numbers in range, the current within the reached.
void checkStore(const std::filesystem::path& dir) {
    auto store = platform::KeyValueStore::open(dir, "HaulerBayGalaProgress");
    auto get = [&](const char* k) { return store->getNumber(k); };
    auto cl = get("currentLevel"), sl = get("selectableLevel"), cc = get("currentCar"), sc = get("selectableCar");
    if (!cl && !sl && !cc && !sc) return;  // never saved
    if (!cl || !sl || !cc || !sc) throw Failure{"the saved progress lacks a value"};
    if (*sl < 1 || *sl > LevelTable::LEVEL_COUNT || *cl < 1 || *cl > *sl) throw Failure{"the saved levels are out of range"};
    if (*sc < 1 || *sc > 3 || *cc < 1 || *cc > *sc) throw Failure{"the saved vehicles are out of range"};
}

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The promotion server's files from 127.0.0.1: the feed with "{{server}}" made its own address.
std::unique_ptr<TestHttpServer> serveFeed(const std::filesystem::path& dir) {
    auto base = std::make_shared<std::string>();
    auto server = std::make_unique<TestHttpServer>([dir, base](const std::string& target) {
        TestHttpServer::Reply r;
        std::string path = target.substr(0, target.find('?'));
        const std::string prefix = "/reclm/";
        std::string name = path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : "";
        if (name.empty() || name.find('/') != std::string::npos || name[0] == '.' ||
            !std::filesystem::is_regular_file(dir / name)) {
            r.status = 404;
            return r;
        }
        r.body = readAll(dir / name);
        if (name == "mobilegames.xml") {
            for (size_t at; (at = r.body.find("{{server}}")) != std::string::npos;) r.body.replace(at, 10, *base);
            r.contentType = "application/xml";
        } else {
            r.contentType = "image/png";
        }
        return r;
    });
    *base = server->base();
    return server;
}

}  // namespace

int main(int argc, char** argv) {
    long frames = 20000;
    std::string scriptOut, feedDir;
    std::vector<std::string> gameArgs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--serve-feed" && i + 1 < argc) {
            feedDir = argv[++i];
        } else if ((a == "--frames" || a == "--script-out") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--frames") {
                try {
                    frames = std::stol(v);
                } catch (...) {
                    frames = -1;
                }
                if (frames < 0) {
                    std::cerr << "haulerbay_soak: --frames takes a whole number >= 0\n";
                    return 2;
                }
            } else {
                scriptOut = v;
            }
        } else {
            gameArgs.push_back(a);
        }
    }
    std::string error;
    auto options = parseOptions(gameArgs, error);
    if (!options) {
        std::cerr << "haulerbay_soak: " << error << "\n";
        return 2;
    }
    const bool ownDataDir = options->dataDir.empty();
    if (ownDataDir) {
        options->dataDir = (std::filesystem::temp_directory_path() / ("hbg-soak-" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(options->dataDir);
    }
    std::unique_ptr<TestHttpServer> feedServer;
    if (!feedDir.empty()) {
        if (!std::filesystem::is_regular_file(std::filesystem::path(feedDir) / "mobilegames.xml")) {
            std::cerr << "haulerbay_soak: --serve-feed needs a folder with mobilegames.xml\n";
            return 2;
        }
        feedServer = serveFeed(feedDir);
        options->feedBase = feedServer->base();
    }
    std::ofstream scriptFile;
    if (!scriptOut.empty()) scriptFile.open(scriptOut);

    platform::Clock::useVirtual(true);
    platform::Clock::reset();
    GameHost host(*options);
    if (!host.start(error)) {
        std::cerr << "haulerbay_soak: " << error << "\n";
        return 1;
    }
    Main& main = *host.main();
    Monkey monkey(options->seed, main, scriptOut.empty() ? nullptr : &scriptFile);
    bool lifeBelowZero = false;
    long levelFrames = 0, onlineFrames = 0;
    int levelsEnded = 0;
    long f = 0;
    try {
        for (; f < frames; ++f) {
            bool wasRunning = main.levelRunning;
            if (f >= 345) monkey.act();  // the preloader is not interactive
            check(main, false, lifeBelowZero);
            if (wasRunning && !main.levelRunning) ++levelsEnded;
            wasRunning = main.levelRunning;
            bool updates = main.levelRunning && !Main::pauzaOn && !Main::exitScreenPop && platform::stage().frameRate > 0;
            platform::Clock::advance(1000.0 / 30.0);
            host.frame();
            monkey.frameDone();
            if (updates) ++levelFrames;
            if (main.isOnline) ++onlineFrames;
            if (wasRunning && !main.levelRunning) ++levelsEnded;
            check(main, updates, lifeBelowZero);
            if (platform::Application::instance().exitRequested()) throw Failure{"the game asked to exit"};
        }
        monkey.flushFrames();
        main.waitForSaves();
        checkStore(options->dataDir);
    } catch (const Failure& e) {
        monkey.flushFrames();
        std::cerr << "haulerbay_soak: seed " << options->seed << ", screen " << options->screenW << "x" << options->screenH
                  << ", frame " << f << ": " << e.what << "\nlast actions:\n";
        for (auto& a : monkey.recent()) std::cerr << "  " << a << "\n";
        return 1;
    }
    std::cout << "soak: seed " << options->seed << ", screen " << options->screenW << "x" << options->screenH << ", "
              << frames << " frames (" << levelFrames << " of a level run updating, " << onlineFrames << " online, " << levelsEnded << " runs ended)";
    for (auto& [k, n] : monkey.counts()) std::cout << ", " << k << " " << n;
    std::cout << "\n";
    if (ownDataDir) std::filesystem::remove_all(options->dataDir);
    return 0;
}
