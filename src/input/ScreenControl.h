// The on-screen driving panel: steering wheel, accelerator and brake pedals, and the forward/reverse switch.
#pragma once

#include <memory>

#include "platform/display/DisplayObject.h"
#include "platform/display/Stage.h"

// A controller that drives the "ScreenControl" art. It starts on the art's first frame on the stage,
// writes the input flags of Main from the touches, and stops for good when the art leaves the stage.
// The art's own listeners keep it alive, so callers need not hold the pointer that attach returns.
class ScreenControl : public std::enable_shared_from_this<ScreenControl> {
public:
    // Takes over `art`. Throws platform::ArtError when the art is null or lacks one of
    // RotaryDial, accPedal, backPedal and switchBtn as clips.
    static std::shared_ptr<ScreenControl> attach(std::shared_ptr<platform::Clip> art);
    ~ScreenControl();
    ScreenControl(const ScreenControl&) = delete;
    ScreenControl& operator=(const ScreenControl&) = delete;

    // Moves the controls out on wide screens, clears the state and registers the handlers.
    void init();
    void TouchStart(platform::TouchEvent& touch);
    void TouchMove(platform::TouchEvent& touch);
    void TouchEnd(platform::TouchEvent& touch);
    // Once per frame: wheel smoothing, hold and snap-back, and the write of Main::steeringWheel.
    void onEnterFrame();
    // Unregisters every handler; runs when the art leaves the stage.
    void deleteG();
    // Fast angle of the vector (x, y) in radians; exact at multiples of 45 degrees, NaN at (0, 0).
    static double arctan2(double y, double x);

    bool started() const { return started_; }

    // The controls inside the art.
    std::shared_ptr<platform::Clip> RotaryDial, accPedal, backPedal, switchBtn;

    // Touch identifiers holding each control; 0 = free.
    double touchIDV = 0, touchIDA = 0, touchIDF = 0, touchIDS = 0;
    bool dragging = false;
    // The wheel's centre in stage coordinates.
    double initx = 0, inity = 0;
    // The wheel touch relative to the centre, in stage pixels.
    double touchPointX = 0, touchPointY = 0;
    // Degrees: the touch's angle this frame and last frame, the smoothed step, the accumulated wheel angle.
    double rot = 0, oldRot = 0, accr = 0, continuousAngle = 0;
    // Frames since the wheel was let go, up to 5.
    double time = 0;

private:
    explicit ScreenControl(std::shared_ptr<platform::Clip> art);
    void armStart();
    void firstFrame();
    void start();

    std::weak_ptr<platform::Clip> art_;
    bool started_ = false;
};
