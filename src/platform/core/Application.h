// The application's lifecycle as the platform reports it: focus, background, network, back key, exit.
#pragma once

#include <filesystem>
#include <string>

#include "platform/display/Stage.h"

namespace platform {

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

    void activate() { activateHandlers.run(); }
    void deactivate() { deactivateHandlers.run(); }
    void networkChange() { networkChangeHandlers.run(); }

    // Keeps the screen from dimming or locking while the game runs.
    void keepAwake(bool on);
    bool keptAwake() const { return keepAwake_; }

    // Asks the runtime to end the process after the current event.
    void exit() { exitRequested_ = true; }
    bool exitRequested() const { return exitRequested_; }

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
