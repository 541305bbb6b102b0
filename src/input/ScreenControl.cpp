// The touch driving panel: which finger holds which control, the flags it sets, and the wheel's motion.
#include "input/ScreenControl.h"

#include <algorithm>
#include <cmath>

#include "app/Main.h"
#include "input/Gamepad.h"
#include "platform/display/SymbolLibrary.h"

using platform::EventType;
using platform::TouchEvent;
using platform::TouchPhase;

namespace {

constexpr double QUARTER_PI = 0.7853981633974483;
constexpr double THREE_QUARTER_PI = 2.356194490192345;

// Listener keys on the art.
const std::string ARM_KEY = "ScreenControl.arm";
const std::string START_KEY = "ScreenControl.start";
const std::string REMOVED_KEY = "ScreenControl.deleteG";

// The wheel never turns this far either way, in degrees.
constexpr double WHEEL_LIMIT = 620;
// A finger step this large is a jump across the straight-left direction, not a turn.
constexpr double JUMP = 160;
// Frames the wheel holds its angle after the finger lifts.
constexpr double HOLD_FRAMES = 5;
constexpr double SNAP_STEP = 20;
// The gamepad's stick: full deflection holds the wheel at full lock (0.52 rad), reached at the pace
// of a quick finger.
constexpr double STICK_FULL = 520;
constexpr double STICK_STEP = 30;

std::shared_ptr<platform::Clip> control(const platform::Clip& art, const char* name) {
    auto c = art.clip(name);
    if (!c) throw platform::ArtError(std::string("ScreenControl art has no clip named \"") + name + "\"");
    return c;
}

}  // namespace

ScreenControl::ScreenControl(std::shared_ptr<platform::Clip> art) : art_(art) {
    RotaryDial = control(*art, "RotaryDial");
    accPedal = control(*art, "accPedal");
    backPedal = control(*art, "backPedal");
    switchBtn = control(*art, "switchBtn");
}

ScreenControl::~ScreenControl() {
    // The stage's lists hold plain pointers to this controller.
    auto& st = platform::stage();
    st.touchHandlers.removeOwner(this);
    st.frameHandlers.removeOwner(this);
}

std::shared_ptr<ScreenControl> ScreenControl::attach(std::shared_ptr<platform::Clip> art) {
    if (!art) throw platform::ArtError("ScreenControl needs its art, got none");
    std::shared_ptr<ScreenControl> self(new ScreenControl(art));
    // Each time the art reaches the stage before the start, wait for its first frame there.
    art->addEventListener(EventType::AddedToStage, ARM_KEY, [self](platform::Event&) { self->armStart(); });
    if (art->onStage()) self->armStart();
    return self;
}

void ScreenControl::armStart() {
    auto art = art_.lock();
    if (!art || started_) return;
    auto self = shared_from_this();
    art->addEventListener(EventType::EnterFrame, START_KEY, [self](platform::Event&) { self->firstFrame(); });
}

void ScreenControl::firstFrame() {
    auto art = art_.lock();
    if (!art) return;
    auto keep = shared_from_this();
    art->removeEventListener(EventType::EnterFrame, START_KEY);
    // Taken off the stage before its first frame there: wait for the next time it is added.
    if (!art->onStage()) return;
    art->removeEventListener(EventType::AddedToStage, ARM_KEY);
    start();
}

void ScreenControl::start() {
    auto art = art_.lock();
    if (!art || started_) return;
    started_ = true;
    // The platform always delivers individual touch points with identifiers, so there is no mode to switch.
    init();
    auto self = shared_from_this();
    art->addEventListener(EventType::RemovedFromStage, REMOVED_KEY, [self](platform::Event&) { self->deleteG(); });
}

void ScreenControl::init() {
    auto art = art_.lock();
    if (!art) return;

    // Wide screens: the wheel moves into the left band, the pedals and the switch into the right one.
    RotaryDial->setX(RotaryDial->x() + Main::STAGEOFFSETTO0);
    accPedal->setX(accPedal->x() - Main::STAGEOFFSETTO0);
    backPedal->setX(backPedal->x() - Main::STAGEOFFSETTO0);
    switchBtn->setX(switchBtn->x() - Main::STAGEOFFSETTO0);

    continuousAngle = 0;
    time = 0;
    rot = 0;
    oldRot = 0;
    accr = 0;
    dragging = false;
    touchIDV = touchIDA = touchIDF = touchIDS = 0;

    platform::Point centre = art->localToGlobal({RotaryDial->x(), RotaryDial->y()});
    initx = centre.x;
    inity = centre.y;

    auto& st = platform::stage();
    st.touchHandlers.add(this, "TouchStart", [this](TouchEvent& t) {
        if (t.phase == TouchPhase::Begin) TouchStart(t);
    });
    st.touchHandlers.add(this, "TouchMove", [this](TouchEvent& t) {
        if (t.phase == TouchPhase::Move) TouchMove(t);
    });
    st.touchHandlers.add(this, "TouchEnd", [this](TouchEvent& t) {
        if (t.phase == TouchPhase::End) TouchEnd(t);
    });
    st.frameHandlers.add(this, "onEnterFrame", [this] { onEnterFrame(); });
}

void ScreenControl::TouchStart(TouchEvent& touch) {
    const double id = touch.touchPointID;
    const double sx = touch.stageX, sy = touch.stageY;

    if (RotaryDial->hitTestPoint(sx, sy) && touchIDV == 0) {
        dragging = true;
        touchPointX = sx - initx;
        touchPointY = sy - inity;
        oldRot = arctan2(touchPointY, touchPointX) * 180 / M_PI;
        touchIDV = id;
    }
    if (accPedal->hitTestPoint(sx, sy) && touchIDA == 0) {
        if (Main::directionPedal) Main::isUp = true;
        else Main::isDown = true;
        accPedal->gotoAndStop(2);
        touchIDA = id;
    }
    if (backPedal->hitTestPoint(sx, sy) && touchIDF == 0) {
        backPedal->gotoAndStop(2);
        Main::spacePress = true;
        touchIDF = id;
    }
    if (switchBtn->hitTestPoint(sx, sy) && touchIDS == 0) {
        if (Main::directionPedal) {
            Main::directionPedal = false;
            switchBtn->gotoAndPlay(2);
        } else {
            Main::directionPedal = true;
            switchBtn->gotoAndPlay(9);
        }
        touchIDS = id;
    }
}

void ScreenControl::TouchMove(TouchEvent& touch) {
    // The wheel follows its finger wherever it goes, also off the wheel.
    if (touch.touchPointID == touchIDV) {
        touchPointX = touch.stageX - initx;
        touchPointY = touch.stageY - inity;
    }
}

void ScreenControl::TouchEnd(TouchEvent& touch) {
    const double id = touch.touchPointID;
    if (id == touchIDV) {
        touchIDV = 0;
        dragging = false;
    }
    if (id == touchIDA) {
        touchIDA = 0;
        accPedal->gotoAndStop(1);
        Main::isUp = false;
        Main::isDown = false;
    }
    if (id == touchIDF) {
        touchIDF = 0;
        backPedal->gotoAndStop(1);
        Main::spacePress = false;
    }
    if (id == touchIDS) touchIDS = 0;
}

void ScreenControl::onEnterFrame() {
    if (dragging) {
        time = 0;
        rot = arctan2(touchPointY, touchPointX) * 180 / M_PI;
        double d = rot - oldRot;
        // Averaging damps the finger's jitter; a jump across straight left keeps the last step.
        if (d > -JUMP && d < JUMP) accr = (d + accr) * 0.5;
        oldRot = rot;
        double step = std::fmod(accr + 360, 360);
        if (step >= 180) step -= 360;
        // A step that would reach the limit is dropped whole.
        double next = continuousAngle + step;
        if (next > -WHEEL_LIMIT && next < WHEEL_LIMIT) continuousAngle = next;
        RotaryDial->setRotation(continuousAngle);
    } else if (GamepadInput::leftStickX != 0) {
        // The stick holds the wheel as a finger would, turning it towards the stick's angle.
        time = 0;
        double step = std::clamp(GamepadInput::leftStickX * STICK_FULL - continuousAngle, -STICK_STEP, STICK_STEP);
        double next = continuousAngle + step;
        if (next > -WHEEL_LIMIT && next < WHEEL_LIMIT) continuousAngle = next;
        RotaryDial->setRotation(continuousAngle);
    } else if (time == HOLD_FRAMES) {
        // Back to straight: 40 degrees a frame from the left, 20 from the right.
        if (continuousAngle < 0) {
            continuousAngle += SNAP_STEP;
            if (continuousAngle + SNAP_STEP > 0) continuousAngle = 0;
            else continuousAngle += SNAP_STEP;
        }
        if (continuousAngle > 0) {
            if (continuousAngle - SNAP_STEP < 0) continuousAngle = 0;
            else continuousAngle -= SNAP_STEP;
        }
        RotaryDial->setRotation(continuousAngle);
    } else {
        time += 1;
    }
    Main::steeringWheel = continuousAngle * 0.001;
}

void ScreenControl::deleteG() {
    auto keep = shared_from_this();
    auto& st = platform::stage();
    st.touchHandlers.remove(this, "TouchStart");
    st.touchHandlers.remove(this, "TouchMove");
    st.touchHandlers.remove(this, "TouchEnd");
    st.frameHandlers.remove(this, "onEnterFrame");
    if (auto art = art_.lock()) art->removeEventListener(EventType::RemovedFromStage, REMOVED_KEY);
}

double ScreenControl::arctan2(double y, double x) {
    if (y > 0) {
        if (x >= 0) return QUARTER_PI - QUARTER_PI * (x - y) / (x + y);
        return THREE_QUARTER_PI - QUARTER_PI * (x + y) / (y - x);
    }
    if (x >= 0) return -QUARTER_PI + QUARTER_PI * (x + y) / (x - y);
    return -THREE_QUARTER_PI - QUARTER_PI * (x - y) / (y + x);
}
