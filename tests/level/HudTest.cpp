// The HUD texts (life, level, elapsed time), the instruction texts per level and the instruction panel's slides.
#include "../flows/FlowFixture.h"

namespace {

// Entries 1 and 2 of the text array: the table test checks them for all 15 levels, and the panel
// tests expect them after spots 1 and 2.
const std::string kLoad = "Using the forklift, load the trailer. Press CONTROL to lift a car";
const std::string kPark = "Park the forklift on the indicated area";

// Each test starts inside a level 1 run. The slide tests then move the clock by hand, so positions
// can be checked partway through a slide.
class HudTest : public FlowFixture {
protected:
    void SetUp() override {
        FlowFixture::SetUp();
        playFromTitle();
    }
    // Looked up afresh on each call, because a new run brings a new panel; a test that needs the
    // old one must keep the pointer. Null when there is no HUD, which the other helpers don't
    // check.
    std::shared_ptr<platform::Clip> panel() {
        auto loc = Main::interfata ? Main::interfata->clip("loctext") : nullptr;
        return loc ? loc->clip("interior") : nullptr;
    }
    std::string panelText() { return panel()->text("instructiuni")->text; }
    bool sliding() { return platform::Tweener::instance().runningOn(panel().get(), platform::TweenProperty::Y); }
    // Game time passes for the slides only: no frame runs.
    static void later(double ms) {
        // The clock moves first, so that the update places the slides at the new time.
        platform::Clock::advance(ms);
        platform::Tweener::instance().update();
    }
    static void tapAt(platform::Point p) {
        platform::stage().pointerDown(p.x, p.y);
        platform::stage().pointerUp(p.x, p.y);
    }
    // The middle of the part of the panel that is on the stage.
    platform::Point panelOnStage() {
        platform::Rect b = panel()->getBounds(nullptr);
        // An EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value.
        EXPECT_LT(b.y, platform::Stage::HEIGHT) << "the panel is below the stage";
        // The panel may hang over the bottom edge, so its height is cut at the stage's before
        // halving: on a stage 600 high, a panel from 560 to 660 is tapped at 580, not 610.
        return {b.x + b.width / 2, (b.y + std::min(b.y + b.height, platform::Stage::HEIGHT)) / 2};
    }
    // Hidden means all four at once: invisible, back at y 0, no slide under way and the tap flag
    // cleared.
    void expectHidden() {
        EXPECT_FALSE(panel()->visible());
        EXPECT_EQ(panel()->y(), 0);
        EXPECT_FALSE(sliding());
        EXPECT_FALSE(m().fromClick);
    }
};

TEST_F(HudTest, RaceTimeIsMinutesAndSecondsWithAtLeastTwoDigits) {
    // Part seconds are dropped and minutes never roll over into hours. From 2500 to 62499 is 59999
    // ms, so 00:59; one millisecond more gives 01:00.
    struct Case {
        double start, now;
        const char* text;
    } cases[] = {
        {0, 0, "00:00"},          {0, 999, "00:00"},         {0, 9999, "00:09"},
        {0, 59999, "00:59"},      {0, 60000, "01:00"},       {0, 61000, "01:01"},
        {0, 3599999, "59:59"},    {0, 3600000, "60:00"},     {0, 6000000, "100:00"},
        {0, 60000000, "1000:00"}, {2500, 62499, "00:59"},    {2500, 62500, "01:00"},
    };
    for (auto c : cases) {
        // Without the reset the cases would add up, and `now` would not be the absolute time.
        platform::Clock::reset();
        platform::Clock::advance(c.now);
        EXPECT_EQ(m().raceTime(c.start), c.text) << "from " << c.start << " to " << c.now;
    }
}

TEST_F(HudTest, LifeIsRoundedHalvesUpAndTheLevelIsPlain) {
    // Halves go towards the larger number, also below zero: -2.5 gives -2, where std::round would
    // give -3. Values that round to zero from below must print 0, not -0.
    struct Case {
        double life;
        const char* text;
    } cases[] = {
        {70, "Life: 70"},   {69.5, "Life: 70"}, {69.49, "Life: 69"}, {12.5, "Life: 13"}, {-2.5, "Life: -2"},
        {-2.6, "Life: -3"}, {0, "Life: 0"},     {-0.4, "Life: 0"},   {-0.5, "Life: 0"},  {0.4, "Life: 0"},
        {-0.6, "Life: -1"}, {-140.2, "Life: -140"},
    };
    for (auto c : cases) {
        MasinaCuRemorca::life = c.life;
        m().updateInterface();
        EXPECT_EQ(hud("life"), c.text) << "life " << c.life;
    }
    EXPECT_EQ(hud("level"), "Level: 1");
}

TEST_F(HudTest, EveryRunningFrameRefreshesTheTextsAndLifeZeroPlaysOn) {
    // At 30 frames a second this is about 1.5 s, well away from either change of the seconds.
    frames(45);
    EXPECT_EQ(hud("time"), "Time: 00:01");
    EXPECT_EQ(hud("level"), "Level: 1");
    MasinaCuRemorca::life = 0;
    frames(1);
    EXPECT_EQ(hud("life"), "Life: 0");
    EXPECT_TRUE(m().levelRunning);
    EXPECT_EQ(screens(), levelRun());
}

TEST_F(HudTest, SoundButtonShowsTheSoundSwitchOfTheRunsStart) {
    EXPECT_EQ(Main::interfata->clip("soundBtn")->currentFrame(), 1);
    // Setting the switch directly leaves the button as it is drawn; the reset starts a new run,
    // whose button shows frame 2 for off and 1 for on.
    Main::soundOn = false;
    click("reset");
    EXPECT_EQ(Main::interfata->clip("soundBtn")->currentFrame(), 2);
    Main::soundOn = true;
    click("reset");
    EXPECT_EQ(Main::interfata->clip("soundBtn")->currentFrame(), 1);
}

TEST(InstructionTexts, EachLevelHasTheTextsOfItsSpots) {
    // The trailing space is part of the expected text.
    const std::string third68 = "Drive to the next parking space ";
    const std::string third7 = "Drive to the next parking space to unload the cars";
    for (int level = 1; level <= 15; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        auto t = Main::textArrayFor(level);
        // Stops here if the array is short, as the indexing below would read past its end.
        ASSERT_GE(t.size(), 3u);
        EXPECT_EQ(t[1], kLoad);
        EXPECT_EQ(t[2], kPark);
        if (level == 6 || level == 8) {
            ASSERT_GE(t.size(), 4u);
            EXPECT_EQ(t[3], third68);
        } else if (level == 7) {
            ASSERT_GE(t.size(), 4u);
            EXPECT_EQ(t[3], third7);
        }
    }
}

TEST_F(HudTest, PanelIsHiddenAtTheStartAndAHiddenPanelTakesNoTaps) {
    ASSERT_TRUE(panel());
    expectHidden();
    frames(60);
    expectHidden();
    // Where it shows when up, and where it sits hidden.
    tapAt(panel()->localToGlobal({0, -100}));
    tapAt(panel()->localToGlobal({0, 0}));
    expectHidden();
}

TEST_F(HudTest, PanelRisesAfterSpotOneWithEntryOne) {
    // Taking the spot shows the panel and sets its text at once, still at y 0. It then climbs 100
    // px evenly in one second, so 250 ms gives -25.
    parkOn(1);
    EXPECT_TRUE(panel()->visible());
    EXPECT_EQ(panelText(), kLoad);
    EXPECT_EQ(panel()->y(), 0);
    later(250);
    EXPECT_NEAR(panel()->y(), -25, 0.01);
    later(250);
    EXPECT_NEAR(panel()->y(), -50, 0.01);
    later(500);
    EXPECT_EQ(panel()->y(), -100);
    EXPECT_FALSE(sliding());
    later(3000);
    EXPECT_TRUE(panel()->visible());
    EXPECT_EQ(panel()->y(), -100);
    EXPECT_EQ(panelText(), kLoad);
}

TEST_F(HudTest, ATapWhileRisingJumpsUpFallsAndStaysHidden) {
    parkOn(1);
    later(500);
    ASSERT_NEAR(panel()->y(), -50, 0.01);
    // Taken while the panel is half up, and used again at the end to tap the same place once it is
    // hidden.
    const platform::Point at = panelOnStage();
    tapAt(at);
    EXPECT_EQ(panel()->y(), -100) << "the fall starts from the shown position";
    EXPECT_TRUE(m().fromClick);
    EXPECT_TRUE(panel()->visible());
    later(500);
    EXPECT_NEAR(panel()->y(), -50, 0.01);
    EXPECT_TRUE(panel()->visible());
    later(500);
    expectHidden();
    // Long enough for another rise to show: a fall begun by a tap must not be followed by one.
    later(3000);
    expectHidden();
    // Hidden again: a tap in the same place does nothing.
    tapAt(at);
    expectHidden();
}

TEST_F(HudTest, ATapOnTheRaisedPanelSendsItDown) {
    parkOn(1);
    later(1000);
    tapAt(panelOnStage());
    EXPECT_EQ(panel()->y(), -100);
    EXPECT_TRUE(m().fromClick);
    later(1000);
    expectHidden();
}

TEST_F(HudTest, ASpotReachedWhileUpFallsThenRisesWithTheNewText) {
    parkOn(1);
    later(1000);
    ASSERT_EQ(panel()->y(), -100);
    parkOn(2);
    EXPECT_EQ(panel()->y(), -100);
    EXPECT_TRUE(panel()->visible());
    // With the flag clear, the end of the fall leads into a new rise; after a tap it would hide
    // the panel.
    EXPECT_FALSE(m().fromClick);
    later(500);
    EXPECT_NEAR(panel()->y(), -50, 0.01);
    EXPECT_EQ(panelText(), kLoad) << "the text changes only when the panel rises";
    later(500);
    EXPECT_TRUE(panel()->visible());
    // One second after the spot the fall is done: the panel is at the bottom but still visible,
    // already carrying the new text for the rise.
    EXPECT_EQ(panel()->y(), 0);
    EXPECT_EQ(panelText(), kPark);
    later(500);
    EXPECT_NEAR(panel()->y(), -50, 0.01);
    later(500);
    EXPECT_EQ(panel()->y(), -100);
    EXPECT_EQ(panelText(), kPark);
}

TEST_F(HudTest, TheLevelEndTakesThePanelAndItsSlidesAway) {
    parkOn(1);
    later(300);
    // The last spot: the panel starts to fall, and the next frame ends the level.
    parkOn(2);
    // Holding the old panel keeps it alive after its HUD is replaced, so the tweener can still be
    // asked about it below.
    auto old = panel();
    frames(1);
    ASSERT_EQ(screens(), std::vector<std::string>{"Win"});
    // The next run starts before the old fall would have ended.
    click("nextLevel");
    click("select");
    click("playLevelSelect");
    // Outlasts the one-second fall, so a slide left over from the old run would have had time to
    // finish and act on the new one.
    later(1500);
    EXPECT_FALSE(platform::Tweener::instance().runningOn(old.get(), platform::TweenProperty::Y));
    expectHidden();
}

}  // namespace
