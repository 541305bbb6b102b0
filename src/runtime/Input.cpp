// Key, click and level-start delivery shared by the runtimes.
#include "runtime/Input.h"

#include <chrono>
#include <functional>
#include <thread>

#include "app/Main.h"
#include "platform/core/Application.h"
#include "platform/display/SymbolLibrary.h"
#include "platform/net/Http.h"
#include "platform/net/PictureLoader.h"
#include "promo/BigAdContainerHolder.h"

namespace {
bool takesClicks(platform::DisplayObject* o) {
    if (auto* c = o->asClip())
        if (c->buttonMode) return true;
    return o->hasEventListener(platform::EventType::Click);
}

bool shownOnStage(platform::DisplayObject* o) {
    if (!o->onStage()) return false;
    for (auto* p = o; p; p = p->parent())
        if (!p->visible()) return false;
    return true;
}

// Depth-first in drawing order; the last match is the top-most.
void findNamed(platform::DisplayObject* o, const std::string& name, platform::DisplayObject*& best) {
    if (!o->visible()) return;
    if (o->name == name && takesClicks(o) && shownOnStage(o)) best = o;
    if (auto* c = o->asContainer())
        for (auto& ch : c->children()) findNamed(ch.get(), name, best);
}
}  // namespace

bool keyFromName(const std::string& n, platform::Key& k) {
    using platform::Key;
    if (n == "Up") k = Key::Up;
    else if (n == "Down") k = Key::Down;
    else if (n == "Left") k = Key::Left;
    else if (n == "Right") k = Key::Right;
    else if (n == "Space") k = Key::Space;
    else if (n == "Back") k = Key::Back;
    else if (n == "Enter") k = Key::Enter;
    else return false;
    return true;
}

platform::KeyEvent makeKeyEvent(platform::Key key) {
    platform::KeyEvent e;
    e.key = key;
    switch (key) {
        case platform::Key::Left: e.keyCode = 37; break;
        case platform::Key::Up: e.keyCode = 38; break;
        case platform::Key::Right: e.keyCode = 39; break;
        case platform::Key::Down: e.keyCode = 40; break;
        case platform::Key::Space: e.keyCode = 32; break;
        case platform::Key::Back: e.keyCode = 16777238; break;
        case platform::Key::Enter: e.keyCode = 13; break;
        default: e.keyCode = 0; break;
    }
    return e;
}

void sendKeyDown(platform::Key key) {
    auto e = makeKeyEvent(key);
    platform::Application::instance().keyDown(e);
}

void sendKeyUp(platform::Key key) {
    auto e = makeKeyEvent(key);
    platform::stage().keyUp(e);
}

platform::DisplayObject* findClickable(const std::string& name) {
    platform::DisplayObject* best = nullptr;
    findNamed(&platform::stage(), name, best);
    return best;
}

bool clickByName(const std::string& name) {
    platform::DisplayObject* best = findClickable(name);
    if (!best) return false;
    platform::stage().clickObject(best);
    return true;
}

bool waitForNetwork() {
#ifdef __EMSCRIPTEN__
    // A page cannot wait for its network: the browser delivers nothing while the game's code runs.
    platform::Http::instance().poll();
    platform::PictureLoader::instance().poll();
    return true;
#endif
    using clock = std::chrono::steady_clock;
    auto until = clock::now() + std::chrono::seconds(10);
    auto& http = platform::Http::instance();
    auto& pictures = platform::PictureLoader::instance();
    for (;;) {
        http.poll();
        pictures.poll();
        if (http.pending() == 0 && pictures.pending() == 0) return true;
        if (clock::now() >= until) return true;  // at most 10 s; what is still under way stays pending
        // Wait on the sockets when a transfer runs, otherwise for a picture being decoded.
        if (http.pending() > 0) http.waitIdle(5);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void withoutPromotion(Main& main) {
    main.skipPreloader();
    if (!Main::bigAdContainer) return;
    if (Main::bigAdContainer->parent()) Main::bigAdContainer->parent()->removeChild(Main::bigAdContainer.get());
    BigAdContainerHolder::discard(Main::bigAdContainer.get());
    Main::bigAdContainer.reset();
}

bool startLevel(Main& main, int level, std::string& why) {
    // Skipping the preloader runs the start frame, whose panel starts the feed fetch; a player reaches
    // a level tile only long after it has come back, so its outcome is delivered before the gate asks.
    bool starting = main.currentFrame() != 3;
    main.skipPreloader();
    if (starting) waitForNetwork();
    main.dropOverlays();
    if (main.levelRunning) main.resetLevel();
    Main::removeAllChilds(main);
    main.initiateGame(level);
    // A level that cannot be set up is refused by the level setup itself, with its message screen.
    if (!main.levelRunning) why = "level " + std::to_string(level) + " did not start: " + Main::levelProblem(level);
    return main.levelRunning;
}
