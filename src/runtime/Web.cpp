// Web front: the game in a browser page. The browser's animation frames drive the 30 fps fixed step,
// the progress store lives on IndexedDB, and a few functions let the page's tests drive and read it.
#include "runtime/Web.h"

#ifdef __EMSCRIPTEN__

#include <emscripten.h>
#include <emscripten/html5.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include "app/Main.h"
#include "audio/SoundCues.h"
#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "platform/core/Quote.h"
#include "platform/display/Stage.h"
#include "platform/net/LinkOpener.h"
#include "platform/render/WindowRenderer.h"
#include "platform/store/KeyValueStore.h"
#include "runtime/Dump.h"
#include "runtime/GameHost.h"
#include "runtime/Input.h"
#include "runtime/Script.h"
#include "runtime/SdlEvents.h"

// The page's touch listeners: every changed touch goes to hbgTouch with its position unrounded.
EM_JS(void, listenToTouches, (), {
    var canvas = Module.canvas;
    var kinds = { touchstart: 0, touchmove: 1, touchend: 2, touchcancel: 2 };
    var pass = function(e) {
        e.preventDefault();
        var r = canvas.getBoundingClientRect();
        if (r.width <= 0 || r.height <= 0) return;
        for (var i = 0; i < e.changedTouches.length; i++) {
            var t = e.changedTouches[i];
            Module.hbgTouches = (Module.hbgTouches || 0) + 1;  // for tests: how many have come
            Module._hbgTouch(kinds[e.type], t.identifier, (t.clientX - r.left) / r.width, (t.clientY - r.top) / r.height);
        }
    };
    for (var k in kinds) canvas.addEventListener(k, pass, { passive: false });
});

namespace {

// The folder that IndexedDB keeps; the page mounts it before the game starts.
constexpr const char* SAVE_DIR = "/save";
constexpr double FRAME_MS = 1000.0 / 30.0;

struct WebFront {
    Options options;
    std::unique_ptr<platform::WindowRenderer> window;
    std::unique_ptr<GameHost> host;
    std::unique_ptr<SdlEvents> events;
    double nextFrame = 0;
    // A script the page asked for runs at the frames' pace, or as fast as the page allows (`fast`).
    std::unique_ptr<ScriptRunner> script;
    long scriptFrames = 0;
    bool fast = false;
    int scriptState = 1;  // 0 running, 1 none or ended, 2 stopped at a bad line
    // A test steps the frames itself (hbgStep): the page then runs none of its own.
    bool stepped = false;
    bool syncing = false;
    bool syncOwed = false;
};

WebFront* front = nullptr;

// Copies the in-memory save folder into IndexedDB. IDBFS writes every changed file in one
// transaction, so the stored progress is the old file or the new one, never a mix; a save that
// comes while a copy is under way is copied once that one ends.
void persist() {
    if (!front) return;
    if (front->syncing) {
        front->syncOwed = true;
        return;
    }
    front->syncing = true;
    front->syncOwed = false;
    EM_ASM({
        Module.hbgSyncPending = true;
        FS.syncfs(false, function(err) { Module.ccall('hbgSynced', null, ['number'], [err ? 0 : 1]); });
    });
}

// One game frame: the script's next commands when it waits for none, then the frame on the game clock.
// Returns false when the script wants no frame (it ended or stopped).
bool gameFrame() {
    if (front->script && front->scriptFrames == 0) {
        auto step = front->script->run(*front->host, std::cout);
        std::cout.flush();
        if (step.kind != ScriptRunner::Step::Frames) {
            if (step.kind == ScriptRunner::Step::Error) std::fprintf(stderr, "%s\n", step.error.c_str());
            front->scriptState = step.kind == ScriptRunner::Step::Error ? 2 : 1;
            front->script.reset();
            front->fast = false;
            return false;
        }
        front->scriptFrames = step.frames;
        if (step.frames == 0) return true;
    }
    platform::Clock::advance(FRAME_MS);
    front->host->frame();
    if (front->scriptFrames > 0) --front->scriptFrames;
    return true;
}

void loop() {
    auto& st = platform::stage();
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) front->events->deliver(ev);
    front->window->setHandCursor(st.wantsHandCursor());

    const double now = emscripten_get_now();
    bool drawn = false;
    if (front->stepped) {
        front->nextFrame = now + FRAME_MS;
    } else if (front->fast) {
        // A test's script: as many frames as fit in a browser frame, one picture at the end.
        const double until = now + 25;
        while (front->fast && emscripten_get_now() < until)
            if (!gameFrame()) break;
        drawn = true;
        front->nextFrame = now + FRAME_MS;
    } else if (now >= front->nextFrame) {
        gameFrame();
        drawn = st.frameRate > 0;
        const double step = st.frameRate > 0 ? 1000.0 / st.frameRate : FRAME_MS;
        front->nextFrame += step;
        // No catching up: a slow phone runs the game slower.
        if (front->nextFrame < now - FRAME_MS) front->nextFrame = now + FRAME_MS;
    }
    if (st.takeRedrawRequest()) drawn = true;
    // A stage that looks as before is not drawn again.
    if (drawn && front->window->render(st)) front->window->present();
}

}  // namespace

extern "C" {

// Called by the page once the save folder has been read back from IndexedDB.
EMSCRIPTEN_KEEPALIVE void hbgBegin() {
    if (!front || front->host) return;
    auto& opts = front->options;
    platform::Clock::useVirtual(true);
    platform::Clock::reset();
    try {
        front->window = std::make_unique<platform::WindowRenderer>("HaulerBayGala", opts.screenW, opts.screenH);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "haulerbay: cannot draw in this page: %s\n", e.what());
        return;
    }
    // The game is landscape: a portrait page shows it turned a quarter, for a phone held sideways
    // (a browser that turns the page itself shows it upright), so the screen it lays out for is the
    // landscape one either way.
    front->window->turnPortrait = true;
    opts.screenW = std::max(front->window->pixelWidth(), front->window->pixelHeight());
    opts.screenH = std::min(front->window->pixelWidth(), front->window->pixelHeight());
    front->window->setScreenSize(opts.screenW, opts.screenH);
    platform::Application::instance().dataDir = SAVE_DIR;
    // Links open in a new tab, through the same allowlist as everywhere; a browser has no store app
    // to take market: or itms-apps: addresses, so those go to the stores' web pages.
    platform::LinkOpener::settings().mapStoreAddresses = true;
    platform::LinkOpener::setOpener([](const std::string& url) {
        EM_ASM({ window.open(UTF8ToString($0), '_blank', 'noopener'); }, url.c_str());
    });
    // Touches: SDL's own handler reads the browser's touch positions as whole CSS pixels, which on a
    // phone is coarser than its screen (and a wheel turned by a finger near its hub jumps by degrees);
    // the page passes them on unrounded instead, as SDL finger events, so they arrive like any other.
    emscripten_set_touchstart_callback("#canvas", nullptr, 0, nullptr);
    emscripten_set_touchend_callback("#canvas", nullptr, 0, nullptr);
    emscripten_set_touchmove_callback("#canvas", nullptr, 0, nullptr);
    emscripten_set_touchcancel_callback("#canvas", nullptr, 0, nullptr);
    listenToTouches();
    // The browser's online and offline events are the platform's network-change notice.
    EM_ASM({
        var changed = function() { Module.ccall('hbgNetworkChange', null, [], []); };
        window.addEventListener('online', changed);
        window.addEventListener('offline', changed);
    });
    platform::KeyValueStore::afterSave = persist;
    front->host = std::make_unique<GameHost>(opts, false, true);
    std::string err;
    if (!front->host->start(err)) {
        std::fprintf(stderr, "haulerbay: %s\n", platform::oneLine(err).c_str());
        front->host.reset();
        return;
    }
    front->events = std::make_unique<SdlEvents>(*front->window);
    front->nextFrame = emscripten_get_now();
    EM_ASM({ if (Module.hbgStarted) Module.hbgStarted(); });
    emscripten_set_main_loop(loop, 0, 0);
}

// One changed touch from the page: phase 0 begins, 1 moves, 2 ends; x and y are fractions of the canvas.
EMSCRIPTEN_KEEPALIVE void hbgTouch(int phase, int id, double x, double y) {
    SDL_Event ev{};
    ev.type = phase == 0 ? SDL_FINGERDOWN : phase == 1 ? SDL_FINGERMOTION : SDL_FINGERUP;
    ev.tfinger.timestamp = SDL_GetTicks();
    ev.tfinger.touchId = 1;
    ev.tfinger.fingerId = id;
    ev.tfinger.x = static_cast<float>(x);
    ev.tfinger.y = static_cast<float>(y);
    ev.tfinger.pressure = phase == 2 ? 0.0f : 1.0f;
    SDL_PushEvent(&ev);
}

EMSCRIPTEN_KEEPALIVE void hbgNetworkChange() {
    if (front && front->host) platform::Application::instance().networkChange();
}

EMSCRIPTEN_KEEPALIVE void hbgSynced(int ok) {
    if (!front) return;
    front->syncing = false;
    if (!ok) std::fprintf(stderr, "haulerbay: cannot save the progress in this browser's storage\n");
    if (front->syncOwed) persist();
    else EM_ASM({ Module.hbgSyncPending = false; });
}

// The state dump of the headless runtime, as one JSON line ("" before the game has started).
EMSCRIPTEN_KEEPALIVE const char* hbgDump() {
    static std::string text;
    text.clear();
    if (front && front->host && front->host->main()) text = dumpJson(*front->host->main(), front->host->frames());
    return text.c_str();
}

// Starts a script (the headless language) at the frames' pace, or as fast as the page goes.
// Returns 0, or 2 when it cannot be read (the reason on stderr).
EMSCRIPTEN_KEEPALIVE int hbgRunScript(const char* text, int fast) {
    if (!front || !front->host) return 2;
    const std::string file = "/tmp/page.script";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    auto script = std::make_unique<ScriptRunner>();
    std::string err;
    if (!script->load(file, err)) {
        std::fprintf(stderr, "haulerbay: %s\n", err.c_str());
        return 2;
    }
    front->script = std::move(script);
    front->scriptFrames = 0;
    front->fast = fast != 0;
    front->scriptState = 0;
    return 0;
}

// Stops the page's own frames and runs `frames` game frames now, after delivering the input that has
// arrived: a test's touches then land on exactly the frames it means. Returns the frame count.
EMSCRIPTEN_KEEPALIVE int hbgStep(int frames) {
    if (!front || !front->host) return -1;
    front->stepped = true;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) front->events->deliver(ev);
    for (int i = 0; i < frames; ++i) {
        platform::Clock::advance(FRAME_MS);
        front->host->frame();
    }
    auto& st = platform::stage();
    st.takeRedrawRequest();
    if (front->window->render(st)) front->window->present();
    return front->host->frames();
}

// The page runs its own frames again.
EMSCRIPTEN_KEEPALIVE void hbgRun() {
    if (!front) return;
    front->stepped = false;
    front->nextFrame = emscripten_get_now();
}

// 0 while a script runs, 1 when none runs (ended), 2 when it stopped at a bad line.
EMSCRIPTEN_KEEPALIVE int hbgScriptDone() { return front ? front->scriptState : 1; }

// The stage box "x y width height" of the top-most visible object with the name that takes clicks,
// or "" when there is none: where a test puts its finger.
EMSCRIPTEN_KEEPALIVE const char* hbgObjectBox(const char* name) {
    static std::string text;
    text.clear();
    if (auto* o = findClickable(name)) {
        platform::Rect r = o->getBounds(nullptr);
        char buf[128];
        std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f %.2f", r.x, r.y, r.width, r.height);
        text = buf;
    }
    return text.c_str();
}

}  // extern "C"

int runWeb(const Options& options) {
    static WebFront theFront;
    front = &theFront;
    front->options = options;
    // The ad network has no browser version.
    front->options.ads = "off";
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "haulerbay: cannot start the video system: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // The page's size in CSS pixels is the window; the canvas holds it at the device's pixel ratio.
    front->options.screenW = EM_ASM_INT({ return Math.max(1, Math.floor(window.innerWidth)); });
    front->options.screenH = EM_ASM_INT({ return Math.max(1, Math.floor(window.innerHeight)); });
    // The save folder is read back from IndexedDB before the game opens its store.
    EM_ASM(
        {
            FS.mkdir(UTF8ToString($0));
            FS.mount(IDBFS, {}, UTF8ToString($0));
            Module.hbgSyncPending = false;
            FS.syncfs(true, function(err) {
                if (err) console.warn('haulerbay: the saved progress cannot be read from this browser: ' + err);
                Module.ccall('hbgBegin', null, [], []);
            });
        },
        SAVE_DIR);
    return 0;
}

#else

int runWeb(const Options&) { return 1; }

#endif
