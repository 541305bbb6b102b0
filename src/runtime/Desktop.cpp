// Desktop runtime: SDL events mapped to the game's input and lifecycle, a fixed 30 fps frame loop.
#include "runtime/Desktop.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "audio/SoundCues.h"
#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "platform/core/Quote.h"
#include "platform/display/Stage.h"
#include "platform/render/WindowRenderer.h"
#include "platform/net/LinkOpener.h"
#include "platform/net/NetworkMonitor.h"
#include "runtime/Controllers.h"
#include "runtime/GameHost.h"
#include "runtime/Input.h"
#include "runtime/Script.h"
#include "runtime/SdlEvents.h"

namespace {

// The full-screen size the game lays itself out for: --screen, or else the display's own size, as a
// phone reports its screen, in landscape order (the game is played in landscape).
void virtualScreen(const Options& options, int& w, int& h) {
    w = options.screenW;
    h = options.screenH;
    if (options.screenGiven) return;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w < 100 || mode.h < 100) return;
    w = std::min(std::max(mode.w, mode.h), 16384);
    h = std::min(std::min(mode.w, mode.h), 16384);
}

// The shown frames, written out at exit, one a line: when it was shown (seconds on the system's
// monotonic clock, so outside tools can pick a stretch of time) and the interval since the one before (ms).
class FrameLog {
public:
    bool open(const std::string& file) {
        if (file.empty()) return true;
        out_.open(file, std::ios::trunc);
        frames_.reserve(30 * 600);
        return static_cast<bool>(out_);
    }
    void shown() {
        if (!out_.is_open()) return;
        frames_.push_back(std::chrono::steady_clock::now());
    }
    void write() {
        if (!out_.is_open()) return;
        char line[64];
        for (size_t i = 1; i < frames_.size(); ++i) {
            double at = std::chrono::duration<double>(frames_[i].time_since_epoch()).count();
            double ms = std::chrono::duration<double, std::milli>(frames_[i] - frames_[i - 1]).count();
            std::snprintf(line, sizeof line, "%.4f %.3f\n", at, ms);
            out_ << line;
        }
        out_.close();
    }

private:
    std::ofstream out_;
    std::vector<std::chrono::steady_clock::time_point> frames_;
};

}  // namespace

int runDesktop(const Options& options) {
    // A script drives the window as it drives a headless run, one frame at a time on the real clock.
    ScriptRunner script;
    const bool scripted = !options.script.empty();
    std::string scriptError;
    if (scripted && !script.load(options.script, scriptError)) {
        std::fprintf(stderr, "haulerbay: %s\n", scriptError.c_str());
        return 2;
    }
    FrameLog frameLog;
    if (!frameLog.open(options.frameLog)) {
        std::fprintf(stderr, "haulerbay: cannot write the frame log %s\n", platform::quoteValue(options.frameLog).c_str());
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "haulerbay: cannot start the video system: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // Display scaling runs once, for the virtual screen; the window, in whatever shape it takes, shows that
    // whole screen scaled to fit, so every control stays inside it.
    Options opts = options;
    virtualScreen(options, opts.screenW, opts.screenH);
    std::unique_ptr<platform::WindowRenderer> window;
    try {
        window = std::make_unique<platform::WindowRenderer>("HaulerBayGala", opts.screenW, opts.screenH);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "haulerbay: cannot open a window: %s\n", e.what());
        SDL_Quit();
        return 1;
    }
    window->setScreenSize(opts.screenW, opts.screenH);
    platform::Clock::useVirtual(false);
    GameHost host(opts, true, true);
    std::string err;
    if (!host.start(err)) {
        std::fprintf(stderr, "haulerbay: %s\n", platform::oneLine(err).c_str());
        window.reset();
        SDL_Quit();
        return 1;
    }
    SDL_DisableScreenSaver();
    // Links open in the system's browser; the desktop has no store app, so store links go to its web pages.
    platform::LinkOpener::settings().mapStoreAddresses = true;
    platform::LinkOpener::setOpener(platform::LinkOpener::systemOpener);
    platform::NetworkMonitor netMonitor;
    netMonitor.start();

    auto& app = platform::Application::instance();
    auto& st = platform::stage();
    SdlEvents events(*window);
    auto controllers = std::make_unique<Controllers>();
    bool fullscreen = false;
    const double frameMs = 1000.0 / 30.0;
    double nextFrame = static_cast<double>(SDL_GetTicks64());
    long scriptFrames = 0;  // frames to run before the script's next command
    int exitCode = 0;
    // Draws the stage and shows it when it looks different from what the window shows.
    auto show = [&] {
        if (window->render(st)) {
            window->present();
            frameLog.shown();
        }
    };

    while (!app.exitRequested()) {
        if (scripted && scriptFrames == 0) {
            auto step = script.run(host, std::cout);
            if (step.kind == ScriptRunner::Step::Error) {
                std::fprintf(stderr, "%s\n", step.error.c_str());
                exitCode = 2;
                break;
            }
            if (step.kind == ScriptRunner::Step::End) break;
            scriptFrames = step.frames;
        }
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            if (controllers->handle(ev)) continue;
            if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_F11) {
                if (!ev.key.repeat) {
                    fullscreen = !fullscreen;
                    window->setFullscreen(fullscreen);
                    show();
                }
                continue;
            }
            // A new size shows at once, focused or not: the old picture would show stretched or cut.
            if (events.deliver(ev) == SdlEvents::Redraw) show();
            if (app.exitRequested()) break;
        }
        if (app.exitRequested()) break;
        if (netMonitor.poll(static_cast<double>(SDL_GetTicks64()))) app.networkChange();
        window->setHandCursor(st.wantsHandCursor());

        double now = static_cast<double>(SDL_GetTicks64());
        bool redraw = st.takeRedrawRequest();
        if (now >= nextFrame) {
            host.frame();  // with a frame rate of 0 only the timers run
            if (scriptFrames > 0) --scriptFrames;
            double step = st.frameRate > 0 ? 1000.0 / st.frameRate : frameMs;
            nextFrame += step;
            // No catching up: a slow machine runs the game slower.
            if (nextFrame < now - frameMs) nextFrame = now + step;
            redraw = true;
        }
        // A stage that looks as before is not drawn again: a still screen costs next to nothing.
        if (redraw) show();
        double wait = nextFrame - static_cast<double>(SDL_GetTicks64());
        SDL_Delay(wait > 1 ? static_cast<Uint32>(wait > 30 ? 30 : wait) : 1);
    }
    frameLog.write();
    controllers.reset();
    SoundCues::shutdown();
    window.reset();
    SDL_Quit();
    return exitCode;
}
