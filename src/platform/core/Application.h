// The application's lifecycle as the platform reports it: focus, background, network, back key, exit.
#pragma once

#include <filesystem>
#include <string>

#include "platform/display/Stage.h"

namespace platform {

// A game controller's input, with SDL's names for its controls ("a", "dpleft", "leftx", "righttrigger").
struct PadEvent {
    enum class Kind { ButtonDown, ButtonUp, Axis };
    Kind kind = Kind::ButtonDown;
    std::string control;
    // Axis position: sticks from -1 to 1, triggers from 0 to 1.
    double value = 0;
};

class Application {
public:
    static Application& instance();

    // Activate, deactivate and network-change notifications, keyed like stage handlers.
    HandlerList<> activateHandlers;
    HandlerList<> deactivateHandlers;
    HandlerList<> networkChangeHandlers;
    // The device's key-down notification; it sees keys before the stage does, and a handler
    // that stops a key keeps it from the stage.
    HandlerList<KeyEvent&> deviceKeyDownHandlers;
    // Game controller buttons and axes, from every controller plugged in.
    HandlerList<PadEvent&> padHandlers;

    void activate() { activateHandlers.run(); }
    void deactivate() { deactivateHandlers.run(); }
    void networkChange() { networkChangeHandlers.run(); }
    void pad(PadEvent& e) { padHandlers.run(e); }
    // A key press as the device delivers it: its own handlers first, then the stage unless one stopped
    // it. An overlay that holds the input (an interstitial ad) has the keys to itself.
    void keyDown(KeyEvent& e) {
        if (stage().modalActive()) {
            stage().modalKeyDown(e);
            return;
        }
        deviceKeyDownHandlers.runUntil([&] { return e.stopped; }, e);
        if (!e.stopped) stage().keyDown(e);
    }

    // Keeps the screen from dimming or locking while the game runs.
    void keepAwake(bool on);
    bool keptAwake() const { return keepAwake_; }

    // Asks the runtime to end the process after the current event.
    void exit() { exitRequested_ = true; }
    bool exitRequested() const { return exitRequested_; }
    // Withdraws an exit request: for a tool that drives one game through many scripts (the fuzzer).
    void cancelExit() { exitRequested_ = false; }

    // The display's full-screen size in device pixels.
    int fullScreenWidth = 1280;
    int fullScreenHeight = 720;

    // Where the local stores live.
    std::filesystem::path dataDir;

    void reset();

private:
    Application() = default;
    bool keepAwake_ = false;
    bool exitRequested_ = false;
};

// Android's immersive full-screen mode; desktop builds report it as unsupported.
class Immersive {
public:
    static bool isSupported();
    static bool isImmersiveSupported();
    static void setImmersiveMode();
    static int immersiveWidth();
    static int immersiveHeight();
};

}  // namespace platform
