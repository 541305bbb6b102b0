// Gamepad buttons and axes turned into highlight moves, input flags, the pause toggle and the back key.
#include "input/Gamepad.h"

#include <algorithm>
#include <cmath>

#include "app/Main.h"
#include "input/MenuNavigator.h"

using platform::PadEvent;

namespace {
void backKey() {
    platform::KeyEvent e;
    e.key = platform::Key::Back;
    e.keyCode = 16777238;
    platform::Application::instance().keyDown(e);
}

// The flag a driving button holds, or nullptr.
bool* driveFlag(const std::string& b) {
    if (b == "a" || b == "righttrigger") return &Main::isUp;
    if (b == "lefttrigger") return &Main::isDown;
    if (b == "x") return &Main::spacePress;
    if (b == "dpleft") return &Main::isLeft;
    if (b == "dpright") return &Main::isRight;
    return nullptr;
}
}  // namespace

GamepadInput::GamepadInput(Main& main, MenuNavigator& nav) : main_(main), nav_(nav) {
    platform::Application::instance().padHandlers.add(this, "gamepad", [this](PadEvent& e) { onPad(e); });
}

GamepadInput::~GamepadInput() { platform::Application::instance().padHandlers.removeOwner(this); }

bool GamepadInput::driving() const { return main_.levelRunning && !nav_.activeScreen(); }

void GamepadInput::onPad(PadEvent& e) {
    if (e.kind == PadEvent::Kind::ButtonDown) buttonDown(e.control);
    else if (e.kind == PadEvent::Kind::ButtonUp) buttonUp(e.control);
    else axis(e.control, e.value);
}

void GamepadInput::buttonDown(const std::string& b) {
    if (held_.count(b)) return;
    // Under an overlay that holds the input only the back key goes through, to the overlay.
    if (platform::stage().modalActive()) {
        if (b == "b" || b == "back") backKey();
        return;
    }
    if (b == "b" || b == "back") {
        held_[b] = false;
        backKey();
        return;
    }
    if (driving()) {
        held_[b] = true;
        if (b == "start") {
            // The HUD's pause button, on a level that is not behind the exit popup.
            if (!Main::exitScreenPop) main_.doPause();
            return;
        }
        if (bool* f = driveFlag(b)) *f = true;
        return;
    }
    held_[b] = false;
    auto screen = nav_.activeScreen();
    if (!screen) return;
    // Start toggles the pause both ways; elsewhere it presses, as A does.
    if (b == "start" && screen->name == "Pauza" && Main::pauzaOn) main_.doPause();
    else if (b == "a" || b == "start") nav_.press();
    else if (b == "dpleft") nav_.move(MenuNavigator::Dir::Left);
    else if (b == "dpright") nav_.move(MenuNavigator::Dir::Right);
    else if (b == "dpup") nav_.move(MenuNavigator::Dir::Up);
    else if (b == "dpdown") nav_.move(MenuNavigator::Dir::Down);
}

void GamepadInput::buttonUp(const std::string& b) {
    auto it = held_.find(b);
    if (it == held_.end()) return;
    bool drove = it->second;
    held_.erase(it);
    if (!drove) return;
    bool* f = driveFlag(b);
    if (!f) return;
    // A and the right trigger both accelerate: the flag stays while either is held.
    if (f == &Main::isUp) {
        const char* other = b == "a" ? "righttrigger" : "a";
        auto o = held_.find(other);
        if (o != held_.end() && o->second) return;
    }
    *f = false;
}

void GamepadInput::axis(const std::string& a, double v) {
    if (a == "lefttrigger" || a == "righttrigger") {
        if (v >= TRIGGER_PRESS) buttonDown(a);
        else if (v <= TRIGGER_RELEASE) buttonUp(a);
        return;
    }
    if (a == "leftx") leftStickX = std::fabs(v) < DEAD_ZONE ? 0 : std::clamp(v, -1.0, 1.0);
    if (a != "leftx" && a != "lefty") return;
    // On a menu the stick is a d-pad: one step per push.
    bool& pushed = a == "leftx" ? stickPushedX_ : stickPushedY_;
    if (std::fabs(v) <= STICK_BACK) {
        pushed = false;
        return;
    }
    if (pushed || std::fabs(v) < STICK_PUSH || driving() || !nav_.activeScreen()) return;
    pushed = true;
    if (a == "leftx") nav_.move(v < 0 ? MenuNavigator::Dir::Left : MenuNavigator::Dir::Right);
    else nav_.move(v < 0 ? MenuNavigator::Dir::Up : MenuNavigator::Dir::Down);
}
