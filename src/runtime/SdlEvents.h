// SDL's window, key, mouse and touch events turned into the game's input and lifecycle; shared by the
// desktop and web fronts.
#pragma once

#include <SDL.h>

#include <map>

namespace platform {
class WindowRenderer;
}

class SdlEvents {
public:
    explicit SdlEvents(platform::WindowRenderer& window) : window_(window) {}
    enum Result { Ignored, Delivered, Redraw };
    // Delivers one event to the stage or the application. Redraw: the window changed size or was
    // uncovered, so the front shows the stage again at once; Ignored: nothing the game takes.
    Result deliver(const SDL_Event& ev);

private:
    // Touch fingers get small non-zero identifiers; the mouse is touch point 1.
    int idFor(SDL_FingerID f);
    platform::WindowRenderer& window_;
    std::map<SDL_FingerID, int> ids_;
    bool mouseDown_ = false;
};
