// Pause and resume, focus loss and regain, and the back key's exit popup during a level run.
#include "../flows/FlowFixture.h"

namespace {

// Starts a level run from the title, interrupts it with the pause button, a loss of focus or the
// back key, and checks what stands still and what comes back. The tests compare the truck's pose,
// the HUD clock and the screen list before and after running frames. Main::takeEvents() empties
// the event log, so it is called just before an action to leave only that action's sounds for the
// next check.
class PauseTest : public FlowFixture {
protected:
    void SetUp() override {
        FlowFixture::SetUp();
        playFromTitle();
    }
    // The defaulted comparison is exact on all three doubles, so equal poses mean no movement at
    // all, not merely a small one.
    struct Pose {
        double x, y, r;
        bool operator==(const Pose&) const = default;
    };
    Pose truck() {
        auto& t = *m().masina->newCar;
        return {t.x(), t.y(), t.rotation()};
    }
    // The match must begin at position 0. A trailing space in the prefix ends the name, so "sound
    // acc " cannot match a longer one, while a bare "sound" matches both "sound Music" and
    // "sound-stop Music".
    static bool has(const std::vector<std::string>& ev, const std::string& prefix) {
        return std::any_of(ev.begin(), ev.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }
    // Drives on with the accelerator held, long enough to see the truck move.
    void drive(int n) {
        // No key-up follows, so the accelerator is still down on return and later frames keep
        // driving without another press.
        sendKeyDown(platform::Key::Up);
        frames(n);
    }
};

TEST_F(PauseTest, PauseHoldsEverythingAndResumeRestartsTheClock) {
    // At 30 frames a second, 160 frames are 5.3 seconds, which the clock shows as 00:05.
    drive(160);
    ASSERT_EQ(hud("time"), "Time: 00:05");
    Main::takeEvents();
    click("pauseBtn");
    EXPECT_EQ(screens().back(), "Pauza");
    EXPECT_TRUE(Main::pauzaOn);
    EXPECT_FALSE(m().carIsActive);
    EXPECT_TRUE(has(Main::takeEvents(), "sound-stop Music"));
    const Pose held = truck();
    const double life = MasinaCuRemorca::life;
    frames(90);
    EXPECT_EQ(truck(), held) << "no step while paused";
    EXPECT_EQ(hud("time"), "Time: 00:05") << "the time stands still";
    EXPECT_EQ(MasinaCuRemorca::life, life);

    click("resumeB");
    auto ev = Main::takeEvents();
    EXPECT_EQ(screens(), levelRun());
    EXPECT_FALSE(Main::pauzaOn);
    EXPECT_TRUE(m().carIsActive);
    EXPECT_TRUE(has(ev, "sound Music "));
    EXPECT_TRUE(has(ev, "sound engineLoop "));
    EXPECT_FALSE(has(ev, "sound acc ")) << "the acceleration cue is not restarted";
    frames(1);
    EXPECT_EQ(hud("time"), "Time: 00:00");
    // Together with the single frame above this makes 61 frames, or 2.03 seconds, counted from the
    // resume and not from the 00:05 held during the pause.
    frames(60);
    EXPECT_EQ(hud("time"), "Time: 00:02");
    EXPECT_NE(truck(), held) << "the held accelerator drives again";
}

TEST_F(PauseTest, PausedInTheFrameAfterAParkingTheTruckDrivesOnAfterResume) {
    // Parking has already cleared carIsActive when the pause comes. Resume has to set it to true
    // rather than bring back the earlier value, or the truck would stay on the spot.
    parkOn(1);
    EXPECT_FALSE(m().carIsActive);
    click("pauseBtn");
    click("resumeB");
    EXPECT_TRUE(m().carIsActive);
    const Pose parked = truck();
    drive(45);
    EXPECT_GT(std::hypot(truck().x - parked.x, truck().y - parked.y), 20) << "the truck drives off spot 1";
    EXPECT_EQ(m().parkingNumber, 2);
}

TEST_F(PauseTest, AHeldAcceleratorStaysSilentAfterResumeUntilPressedAgain) {
    drive(10);
    ASSERT_TRUE(m().accIsPlaying);
    click("pauseBtn");
    click("resumeB");
    Main::takeEvents();
    frames(10);
    EXPECT_FALSE(has(Main::takeEvents(), "sound acc ")) << "held through the pause";
    EXPECT_TRUE(m().accIsPlaying) << "the pause silenced it without returning to idle";
    // accIsPlaying survives the pause and keeps the held key silent. A frame run with the key up
    // clears it, and the next press then starts the cue.
    sendKeyUp(platform::Key::Up);
    frames(1);
    EXPECT_FALSE(m().accIsPlaying) << "released once";
    EXPECT_FALSE(has(Main::takeEvents(), "sound acc "));
    sendKeyDown(platform::Key::Up);
    frames(1);
    EXPECT_TRUE(has(Main::takeEvents(), "sound acc 0 0 1.9"));
}

TEST_F(PauseTest, PauseAgainAfterResumeShowsOnePauseScreen) {
    frames(3);
    click("pauseBtn");
    click("resumeB");
    click("pauseBtn");
    auto s = screens();
    // Counted over the whole list, because the last entry alone would look the same with two pause
    // screens stacked.
    EXPECT_EQ(std::count(s.begin(), s.end(), "Pauza"), 1);
    EXPECT_TRUE(Main::pauzaOn);
}

TEST_F(PauseTest, FocusLossDuringARunSuspendsWithoutAPauseScreen) {
    drive(90);
    Main::takeEvents();
    platform::Application::instance().deactivate();
    EXPECT_EQ(platform::stage().frameRate, 0);
    EXPECT_TRUE(Main::pauzaOn);
    // This flag is what differs from a button pause, where it stays true, as the next focus test
    // shows.
    EXPECT_FALSE(m().stageFocus);
    EXPECT_EQ(screens(), levelRun()) << "no pause screen";
    EXPECT_TRUE(has(Main::takeEvents(), "sound-stop Music"));
    const Pose held = truck();
    const std::string time = hud("time");
    frames(60);
    EXPECT_EQ(truck(), held);
    EXPECT_EQ(hud("time"), time);

    platform::Application::instance().activate();
    auto ev = Main::takeEvents();
    EXPECT_EQ(platform::stage().frameRate, 30);
    EXPECT_FALSE(Main::pauzaOn);
    EXPECT_TRUE(m().stageFocus);
    EXPECT_TRUE(has(ev, "sound Music "));
    EXPECT_TRUE(has(ev, "sound engineLoop "));
    frames(1);
    EXPECT_EQ(hud("time"), "Time: 00:00");
    frames(30);
    EXPECT_NE(truck(), held);
    EXPECT_EQ(screens(), levelRun());
}

TEST_F(PauseTest, FocusLossWhilePausedChangesNothing) {
    frames(30);
    click("pauseBtn");
    const Pose held = truck();
    const std::string time = hud("time");
    auto& app = platform::Application::instance();
    // The second round would reveal any state that the first loss and regain left behind.
    for (int round = 0; round < 2; ++round) {
        app.deactivate();
        EXPECT_TRUE(m().stageFocus) << "round " << round;
        EXPECT_TRUE(Main::pauzaOn);
        EXPECT_EQ(platform::stage().frameRate, 30);
        app.activate();
        EXPECT_TRUE(Main::pauzaOn) << "regain does not resume";
        EXPECT_EQ(platform::stage().frameRate, 30);
        EXPECT_EQ(screens().back(), "Pauza");
        frames(30);
        EXPECT_EQ(truck(), held);
        EXPECT_EQ(hud("time"), time);
    }
    click("resumeB");
    EXPECT_FALSE(Main::pauzaOn);
    EXPECT_EQ(screens(), levelRun());
}

TEST_F(PauseTest, BackKeyHoldsPlayWithTheMusicOnAndNoRestartsTheClock) {
    drive(90);
    Main::takeEvents();
    // The event is built here and passed to the handlers directly, so that its flags can be read
    // afterwards.
    auto e = makeKeyEvent(platform::Key::Back);
    platform::Application::instance().deviceKeyDownHandlers.run(e);
    EXPECT_TRUE(e.defaultPrevented) << "the platform's own back action is prevented";
    EXPECT_TRUE(e.stopped);
    EXPECT_TRUE(Main::exitScreenPop);
    EXPECT_EQ(screens().back(), "ExitPopup");
    EXPECT_FALSE(has(Main::takeEvents(), "sound-stop")) << "the popup stops no sound";
    const Pose held = truck();
    frames(30);
    EXPECT_EQ(truck(), held) << "the truck stands still under the popup";

    sendKeyDown(platform::Key::Back);
    auto s = screens();
    EXPECT_EQ(std::count(s.begin(), s.end(), "ExitPopup"), 1) << "a second back key is ignored";
    EXPECT_TRUE(Main::exitScreenPop);

    click("noBtn");
    EXPECT_FALSE(Main::exitScreenPop);
    EXPECT_EQ(screens(), levelRun());
    frames(1);
    EXPECT_EQ(hud("time"), "Time: 00:00");
    frames(30);
    EXPECT_NE(truck(), held);
}

TEST_F(PauseTest, YesExitsWithSoundOff) {
    frames(3);
    Main::soundOn = false;
    sendKeyDown(platform::Key::Back);
    // Drops what the back key logged, so the check below covers the yes button alone.
    Main::takeEvents();
    click("yesBtn");
    EXPECT_TRUE(platform::Application::instance().exitRequested());
    EXPECT_FALSE(has(Main::takeEvents(), "sound")) << "sound was off: nothing to stop";
}

}  // namespace
