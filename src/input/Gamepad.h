// The gamepad's share of the input: menus through the highlight, and in a level the same flags the keyboard writes.
#pragma once

#include <map>
#include <string>

#include "platform/core/Application.h"

class Main;
class MenuNavigator;

// Controls go by SDL's game controller names. On a menu or popup the d-pad and the left stick move the
// highlight, A and Start press it. In a running level the d-pad steers as Left and Right do, A or the
// right trigger accelerates, the left trigger reverses, X is the handbrake and Start pauses; the left
// stick turns the touch wheel (read by ScreenControl), which then writes `steeringWheel` as a finger
// would. B and Back are the device's back key everywhere. A release always clears what its press set.
class GamepadInput {
public:
    GamepadInput(Main& main, MenuNavigator& nav);
    ~GamepadInput();
    GamepadInput(const GamepadInput&) = delete;
    GamepadInput& operator=(const GamepadInput&) = delete;

    void onPad(platform::PadEvent& e);

    // The left stick's sideways position, -1 to 1, 0 inside the dead zone; the touch wheel follows it.
    static inline double leftStickX = 0;

    // Past this a trigger counts as pressed, below the release mark as let go.
    static constexpr double TRIGGER_PRESS = 0.5, TRIGGER_RELEASE = 0.3;
    // The stick moves the highlight once per push past this, and again after coming back.
    static constexpr double STICK_PUSH = 0.6, STICK_BACK = 0.3;
    static constexpr double DEAD_ZONE = 0.15;

private:
    void buttonDown(const std::string& b);
    void buttonUp(const std::string& b);
    void axis(const std::string& a, double v);
    bool driving() const;

    Main& main_;
    MenuNavigator& nav_;
    // Buttons (and triggers as buttons) held now, with whether their press drove the truck.
    std::map<std::string, bool> held_;
    bool stickPushedX_ = false, stickPushedY_ = false;
};
