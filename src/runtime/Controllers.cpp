// Controller hot-plugging and the translation of SDL controller events into the platform's pad events.
#include "runtime/Controllers.h"

#include <algorithm>

#include "platform/core/Application.h"

namespace {
// Keeps a table of open controllers keyed by SDL's instance id and turns their events into pad
// events for the Application. Added and removed events change the table; button and axis events
// look their controller up there, record the new state and then go out through one helper. That
// record lets a removal release whatever was still held or tilted.
void send(platform::PadEvent::Kind kind, const std::string& control, double value = 0) {
    platform::PadEvent e;
    e.kind = kind;
    e.control = control;
    e.value = value;
    platform::Application::instance().pad(e);
}
}  // namespace

Controllers::Controllers() {
    // Without the subsystem the game simply has no gamepad; keys, mouse and touch still work.
    ready_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    // Controllers already plugged in arrive as "added" events too.
}

// Open controllers are closed before their subsystem shuts down, and the subsystem is quit only if
// its start succeeded. No releases are sent here, unlike in close().
Controllers::~Controllers() {
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad.controller);
    pads_.clear();
    if (ready_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void Controllers::open(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* c = SDL_GameControllerOpen(deviceIndex);
    if (!c) return;
    SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
    // SDL returns an already open controller with one more reference, so for a device reported
    // twice this close drops just the extra one and the first entry keeps its state.
    if (pads_.count(id)) {
        SDL_GameControllerClose(c);
        return;
    }
    pads_[id].controller = c;
}

void Controllers::close(SDL_JoystickID id) {
    auto it = pads_.find(id);
    if (it == pads_.end()) return;
    // A controller pulled out lets go of everything it held.
    for (const auto& b : it->second.held) send(platform::PadEvent::Kind::ButtonUp, b);
    for (const auto& [a, v] : it->second.axes)
        if (v != 0) send(platform::PadEvent::Kind::Axis, a, 0);
    SDL_GameControllerClose(it->second.controller);
    // Erasing comes last, since the loops above read names stored in this entry.
    pads_.erase(it);
}

bool Controllers::handle(const SDL_Event& ev) {
    if (!ready_) return false;
    switch (ev.type) {
        // For an added device `which` is a device index, but for a removed one it is the instance
        // id that keys pads_.
        case SDL_CONTROLLERDEVICEADDED: open(ev.cdevice.which); return true;
        case SDL_CONTROLLERDEVICEREMOVED: close(ev.cdevice.which); return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            auto it = pads_.find(ev.cbutton.which);
            const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(ev.cbutton.button));
            if (it == pads_.end() || !name) return true;
            bool down = ev.type == SDL_CONTROLLERBUTTONDOWN;
            if (down) it->second.held.insert(name);
            else it->second.held.erase(name);
            send(down ? platform::PadEvent::Kind::ButtonDown : platform::PadEvent::Kind::ButtonUp, name);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            auto it = pads_.find(ev.caxis.which);
            const char* name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(ev.caxis.axis));
            if (it == pads_.end() || !name) return true;
            // SDL's range is lopsided: 32767 gives 1.0, while -32768 gives about -1.00003 and is
            // clamped to -1.
            double v = std::clamp(ev.caxis.value / 32767.0, -1.0, 1.0);
            it->second.axes[name] = v;
            send(platform::PadEvent::Kind::Axis, name, v);
            return true;
        }
        default: return false;
    }
}
