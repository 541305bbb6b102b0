// Lifecycle state of the application and the immersive full-screen facility.
#include "platform/core/Application.h"

#include <SDL.h>

namespace platform {

// Holds the one Application object, created on first use and never deleted, so its handler lists
// stay valid during static destruction. The immersive calls reach SDL on Android and are inert
// stubs elsewhere.
Application& Application::instance() {
    static Application* a = new Application();
    return *a;
}

void Application::keepAwake(bool on) {
    keepAwake_ = on;
    // Without SDL video only the flag changes.
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        if (on) SDL_DisableScreenSaver();
        else SDL_EnableScreenSaver();
    }
}

// Handlers and a pending exit request go; the keep-awake flag, screen size and data directory
// survive.
void Application::reset() {
    activateHandlers.clear();
    deactivateHandlers.clear();
    networkChangeHandlers.clear();
    deviceKeyDownHandlers.clear();
    padHandlers.clear();
    exitRequested_ = false;
}

#if defined(__ANDROID__)
bool Immersive::isSupported() { return true; }
bool Immersive::isImmersiveSupported() { return true; }
void Immersive::setImmersiveMode() {
    // Makes the back button arrive as a key event instead of leaving the app.
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    if (SDL_Window* w = SDL_GL_GetCurrentWindow()) SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN);
}
int Immersive::immersiveWidth() {
    SDL_DisplayMode m;
    // Asks for the first display; a failed query gives 0.
    return SDL_GetDesktopDisplayMode(0, &m) == 0 ? m.w : 0;
}
int Immersive::immersiveHeight() {
    SDL_DisplayMode m;
    return SDL_GetDesktopDisplayMode(0, &m) == 0 ? m.h : 0;
}
#else
bool Immersive::isSupported() { return false; }
bool Immersive::isImmersiveSupported() { return false; }
void Immersive::setImmersiveMode() {}
int Immersive::immersiveWidth() { return 0; }
int Immersive::immersiveHeight() { return 0; }
#endif

}  // namespace platform
