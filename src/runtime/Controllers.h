// Game controllers on the desktop: opened as they are plugged in, their events passed on as pad events.
#pragma once

#include <SDL.h>

#include <map>
#include <set>
#include <string>

class Controllers {
public:
    Controllers();
    ~Controllers();
    Controllers(const Controllers&) = delete;
    Controllers& operator=(const Controllers&) = delete;

    // Takes the controller events of SDL (added, removed, buttons, axes); false for any other event.
    bool handle(const SDL_Event& ev);

private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        std::set<std::string> held;
        std::map<std::string, double> axes;
    };
    void open(int deviceIndex);
    void close(SDL_JoystickID id);
    std::map<SDL_JoystickID, Pad> pads_;
    bool ready_ = false;
};
