// Game controllers on the desktop, with a virtual controller from SDL: picked up when plugged in, their
// buttons and axes passed on under SDL's names, and everything held let go when pulled out.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "platform/core/Application.h"
#include "runtime/Controllers.h"

namespace {

using platform::PadEvent;

// SDL's event queue is driven by hand: pump() feeds each event to Controllers::handle, and the
// handler registered in padHandlers collects the resulting PadEvents in seen_. A test plugs in a
// virtual pad, changes its state, pumps, then searches seen_.
class ControllersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL can drop joystick input while the application lacks keyboard focus; the hint rules
        // that out.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        controllers_ = std::make_unique<Controllers>();
        platform::Application::instance().padHandlers.add(this, "test", [this](PadEvent& e) { seen_.push_back(e); });
    }
    void TearDown() override {
        // The handler captures `this`, so it is removed before the fixture goes. The controllers
        // are destroyed while SDL is still up, so SDL_Quit comes last.
        platform::Application::instance().padHandlers.removeOwner(this);
        controllers_.reset();
        if (device_ >= 0) SDL_JoystickDetachVirtual(device_);
        SDL_Quit();
    }
    // Lets SDL report what changed and hands every event to the controllers.
    void pump() {
        SDL_GameControllerUpdate();
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) controllers_->handle(ev);
    }
    // Returns the device index, negative on failure. The pad has SDL's full range of axes and
    // buttons, so SDL_CONTROLLER_* values serve directly as its indices.
    int plugIn() {
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = "test pad";
        int index = SDL_JoystickAttachVirtualEx(&d);
        device_ = index;
        pump();
        return index;
    }
    // SDL finds a joystick by instance ID only once it is open. Nothing here opens it, so null
    // means the controllers did not either.
    SDL_Joystick* joystick() {
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickIsVirtual(i))
                if (SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(i))) return j;
        return nullptr;
    }
    std::unique_ptr<Controllers> controllers_;
    std::vector<PadEvent> seen_;
    int device_ = -1;
};

TEST_F(ControllersTest, APluggedInControllerIsHeardAndLetsGoWhenPulledOut) {
    ASSERT_GE(plugIn(), 0) << SDL_GetError();
    SDL_Joystick* j = joystick();
    ASSERT_TRUE(j) << "the controller was not opened when it was plugged in";

    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    pump();
    // The release needs a pump of its own: press and release before a single update would leave
    // just the final state, and no button-down would be seen.
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0);
    pump();
    auto has = [&](PadEvent::Kind k, const char* c, double v = 0) {
        for (auto& e : seen_)
            if (e.kind == k && e.control == c && (k != PadEvent::Kind::Axis || e.value == v)) return true;
        return false;
    };
    EXPECT_TRUE(has(PadEvent::Kind::ButtonDown, "a"));
    EXPECT_TRUE(has(PadEvent::Kind::ButtonDown, "dpleft"));
    EXPECT_TRUE(has(PadEvent::Kind::ButtonUp, "dpleft"));
    EXPECT_TRUE(has(PadEvent::Kind::Axis, "leftx", -1)) << "axes go from -1 to 1";

    // Pulled out with A held and the stick pushed: both are let go.
    seen_.clear();
    SDL_JoystickDetachVirtual(device_);
    device_ = -1;
    pump();
    EXPECT_TRUE(has(PadEvent::Kind::ButtonUp, "a"));
    EXPECT_TRUE(has(PadEvent::Kind::Axis, "leftx", 0));
    EXPECT_FALSE(has(PadEvent::Kind::ButtonUp, "dpleft")) << "a button already let go is not let go again";
}

}  // namespace
