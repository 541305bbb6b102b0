// The button dispatcher: every screen button it serves, the focus guard and names it does not serve.
#include <functional>

#include "../flows/FlowFixture.h"

using platform::EventType;

namespace {

// Drives the game through its screen buttons and checks which screens, state and recorded events
// result. The helpers bring the game to a result screen by playing there, while dispatch bypasses
// the hooked buttons and calls the click handler with an arbitrary name. Main::takeEvents hands
// over the recorded events and empties the record, so tests call it once before the action to
// discard earlier entries and again afterwards to read the new ones.
class Dispatcher : public FlowFixture {
protected:
    // rfind with start position 0 can match only at the beginning, which makes it a prefix test.
    bool eventStartsWith(const std::vector<std::string>& events, const std::string& prefix) {
        return std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }
    // The result screens as the level end leaves them.
    void toLost() {
        playFromTitle();
        frames(3);
        // Life is pushed below zero directly, and the following frame lets the game notice it and
        // end the level.
        MasinaCuRemorca::life = -0.5;
        frames(1);
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // from whatever screen is showing.
        ASSERT_EQ(screens(), std::vector<std::string>{"Lost"});
    }
    void toWin() {
        playFromTitle();
        winLevel();
        ASSERT_EQ(screens(), std::vector<std::string>{"Win"});
    }
    void toCongratulations() {
        playFromTitle();
        frames(2);
        // The end of a won last level.
        Main::currentLevel = m().totalLevels;
        // Calls the results step directly with the current level set to the last one, which spares
        // playing through all levels.
        m().showResults();
        ASSERT_EQ(screens(), std::vector<std::string>{"Congratulations"});
    }
    // Dispatches a click straight to the dispatcher, as a hooked button named `name` would.
    void dispatch(const std::string& name) {
        // The clip is never added to a screen. The event holds only a raw pointer to it, which
        // stays valid because the handler runs before this function returns.
        auto b = std::make_shared<platform::Clip>();
        b->name = name;
        platform::Event e;
        e.target = e.currentTarget = b.get();
        m().buttonClick(e);
    }
};

TEST_F(Dispatcher, MenuButtonsLeadFromTheTitleToTheLevelRunOfTheCurrentLevel) {
    ASSERT_EQ(screens(), std::vector<std::string>{"TitleScreen"});
    // The buttons are held by shared pointers so that their listeners can still be queried after
    // the title screen has gone.
    auto title = m().container("TitleScreen");
    auto playTitle = title->getChildByName("playTitle");
    auto titleMore = title->getChildByName("moreg");
    click("playTitle");
    EXPECT_EQ(screens(), std::vector<std::string>{"Instructions"});
    EXPECT_FALSE(playTitle->hasEventListener(EventType::Click)) << "the title's buttons are let go";
    EXPECT_FALSE(titleMore->hasEventListener(EventType::Click));
    click("playInstr");
    EXPECT_EQ(screens(), std::vector<std::string>{"Garage"});
    // Set on the garage screen to show that the selection and the start use the current level
    // rather than always level 1.
    Main::currentLevel = 2;
    m().selectableLevel = 3;
    click("select");
    EXPECT_EQ(screens(), std::vector<std::string>{"LevelSelect"});
    click("playLevelSelect");
    EXPECT_EQ(screens(), levelRun());
    EXPECT_TRUE(m().levelRunning);
    EXPECT_EQ(Main::currentLevel, 2);
    EXPECT_EQ(m().levelGraphics->symbolName(), "Level2");
    // The level label is read after one frame, which gives the game a chance to refresh it.
    frames(1);
    EXPECT_EQ(hud("level"), "Level: 2");
}

TEST_F(Dispatcher, RestartOnLostPlaysTheSameLevelAfresh) {
    toLost();
    click("restart");
    EXPECT_EQ(screens(), levelRun());
    EXPECT_EQ(Main::currentLevel, 1);
    EXPECT_EQ(MasinaCuRemorca::life, 70);
    EXPECT_EQ(m().parkingNumber, 1);
    EXPECT_EQ(m().gamePhase, "parcheazaTir");
    frames(1);
    EXPECT_TRUE(m().levelRunning);
    EXPECT_EQ(hud("life"), "Life: 70");
}

TEST_F(Dispatcher, NextLevelOnWinLeadsToTheGarage) {
    toWin();
    // The win itself has already moved the current level from 1 to 2; the check after the click
    // makes sure nextLevel does not advance it a second time.
    EXPECT_EQ(Main::currentLevel, 2);
    click("nextLevel");
    EXPECT_EQ(screens(), std::vector<std::string>{"Garage"});
    EXPECT_EQ(Main::currentLevel, 2);
}

TEST_F(Dispatcher, PlayAgainRunsTheFirstTimeStartAndTheTitleWorks) {
    toCongratulations();
    // Switched off beforehand, so that finding it on later proves the restart did it.
    Main::soundOn = false;
    Main::takeEvents();
    click("playAgain");
    auto ev = Main::takeEvents();
    EXPECT_EQ(screens(), std::vector<std::string>{"TitleScreen"});
    EXPECT_TRUE(Main::soundOn) << "sound comes back on";
    EXPECT_NE(std::find(ev.begin(), ev.end(), "sound Music 0 0 0.2"), ev.end()) << "music from its beginning";
    // The progress last saved is loaded again.
    EXPECT_EQ(Main::currentLevel, 15);
    // The start frame's handlers stay registered once each.
    EXPECT_EQ(platform::Application::instance().deactivateHandlers.size(), 1u);
    // A count of 1 shows that running the start again did not register a second handler, which
    // would make one key press act twice.
    EXPECT_EQ(platform::Application::instance().deviceKeyDownHandlers.size(), 1u);
    click("playTitle");
    EXPECT_EQ(screens(), std::vector<std::string>{"Instructions"});
}

TEST_F(Dispatcher, MoregOpensTheStorePageAndEveryScreenStays) {
    struct Case {
        const char* where;
        std::function<void()> reach;
    } cases[] = {
        {"title", [] {}},
        {"instructions", [&] { click("playTitle"); }},
        {"garage", [&] { click("playTitle"); click("playInstr"); }},
        {"level select", [&] { click("playTitle"); click("playInstr"); click("select"); }},
        {"level run", [&] { playFromTitle(); frames(2); }},
        {"lost", [&] { toLost(); }},
        {"win", [&] { toWin(); }},
        {"congratulations", [&] { toCongratulations(); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.where);
        // GoogleTest calls SetUp and TearDown once per test, so each case swaps the fixture by
        // hand. TearDown comes first because a game is already set up, and the last case's game is
        // left for GoogleTest to tear down.
        TearDown();
        SetUp();
        c.reach();
        auto before = screens();
        // Discards the events recorded on the way to the screen; otherwise the check below could
        // match an older entry.
        Main::takeEvents();
        click("moreg");
        auto ev = Main::takeEvents();
        EXPECT_TRUE(eventStartsWith(ev, "open ")) << "no outbound link opened";
        // The link opens outside the game, so the list of screens must be the same before and
        // after.
        EXPECT_EQ(screens(), before);
        EXPECT_FALSE(Main::pauzaOn) << "the click itself does not pause";
    }
}

TEST_F(Dispatcher, ResetRestartsTheRunningLevel) {
    playFromTitle();
    sendKeyDown(platform::Key::Up);
    frames(60);
    sendKeyUp(platform::Key::Up);
    // Fetched before the reset and kept alive by its pointer, so its position can be compared even
    // if the level graphic is replaced.
    auto start = m().levelGraphics->getChildByName("pozitieMasina");
    // Without this guard the later position check would also pass for a truck that never left the
    // marker.
    ASSERT_GT(std::abs(m().masina->newCar->y() - start->y()), 30) << "the truck moved";
    // Any value other than 70 would do; it shows that the reset restores life.
    MasinaCuRemorca::life = 31;
    click("reset");
    EXPECT_EQ(screens(), levelRun());
    EXPECT_TRUE(m().levelRunning);
    EXPECT_EQ(MasinaCuRemorca::life, 70);
    EXPECT_EQ(m().parkingNumber, 1);
    EXPECT_NEAR(m().masina->newCar->y(), start->y(), 0.01) << "back on the start marker";
    frames(1);
    EXPECT_EQ(hud("time"), "Time: 00:00");
    EXPECT_EQ(hud("life"), "Life: 70");
}

TEST_F(Dispatcher, MeniuLeavesThePausedRunForTheGarage) {
    // Both are set before playing so that level 3 is open to selection, and the check further down
    // shows that leaving the run keeps it.
    Main::currentLevel = 3;
    m().selectableLevel = 3;
    playFromTitle();
    frames(5);
    click("pauseBtn");
    ASSERT_EQ(screens().back(), "Pauza");
    click("meniu");
    EXPECT_EQ(screens(), std::vector<std::string>{"Garage"});
    EXPECT_FALSE(m().levelRunning);
    EXPECT_FALSE(Main::pauzaOn);
    EXPECT_FALSE(m().carIsActive);
    EXPECT_EQ(platform::stage().frameRate, 30);
    EXPECT_EQ(Main::currentLevel, 3);
    // Further frames would reveal anything left over from the abandoned run that still changes the
    // screens.
    frames(3);
    EXPECT_EQ(screens(), std::vector<std::string>{"Garage"});
}

TEST_F(Dispatcher, ExitPopupButtons) {
    sendKeyDown(platform::Key::Back);
    ASSERT_EQ(screens(), (std::vector<std::string>{"TitleScreen", "ExitPopup"}));
    click("noBtn");
    EXPECT_EQ(screens(), std::vector<std::string>{"TitleScreen"});
    EXPECT_FALSE(Main::exitScreenPop);
    EXPECT_FALSE(platform::Application::instance().exitRequested());
    // The popup was closed by noBtn, so it has to be opened again before yesBtn can be tried.
    sendKeyDown(platform::Key::Back);
    click("yesBtn");
    EXPECT_TRUE(platform::Application::instance().exitRequested());
}

TEST_F(Dispatcher, WithoutTheFocusNoButtonActs) {
    struct Case {
        const char* button;
        std::function<void()> reach;
    } cases[] = {
        {"playTitle", [] {}},
        {"moreg", [] {}},
        {"playInstr", [&] { click("playTitle"); }},
        {"select", [&] { click("playTitle"); click("playInstr"); }},
        {"playLevelSelect", [&] { click("playTitle"); click("playInstr"); click("select"); }},
        {"reset", [&] { playFromTitle(); frames(2); }},
        {"restart", [&] { toLost(); }},
        {"nextLevel", [&] { toWin(); }},
        {"playAgain", [&] { toCongratulations(); }},
        {"meniu", [&] { playFromTitle(); click("pauseBtn"); }},
        {"noBtn", [] { sendKeyDown(platform::Key::Back); }},
        {"yesBtn", [] { sendKeyDown(platform::Key::Back); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.button);
        TearDown();
        SetUp();
        c.reach();
        auto before = screens();
        // State that a button could change without altering the list of screens is recorded as
        // well.
        const double life = MasinaCuRemorca::life;
        const bool paused = Main::pauzaOn, popup = Main::exitScreenPop;
        Main::takeEvents();
        // Taken away only once the screen is reached, because the clicks that lead there need the
        // focus themselves.
        m().stageFocus = false;
        click(c.button);
        EXPECT_EQ(screens(), before);
        // This also empties the record, so that events seen further down can come only from the
        // second click.
        EXPECT_TRUE(Main::takeEvents().empty());
        EXPECT_EQ(MasinaCuRemorca::life, life);
        EXPECT_EQ(Main::pauzaOn, paused);
        EXPECT_EQ(Main::exitScreenPop, popup);
        EXPECT_FALSE(platform::Application::instance().exitRequested());
        // With the focus back the same button acts: it was hooked all along.
        m().stageFocus = true;
        click(c.button);
        // Buttons show their effect in different ways: moreg leaves the screens alone and records
        // an event, while yesBtn asks for the exit. Any one of the three signs is enough.
        bool acted = screens() != before || !Main::takeEvents().empty() ||
                     platform::Application::instance().exitRequested();
        EXPECT_TRUE(acted);
    }
}

TEST_F(Dispatcher, AFocusLossBlocksTheTitleUntilTheFocusReturns) {
    // Goes through the application's own deactivation instead of setting the flag, so the handler
    // that clears stageFocus is tested too.
    platform::Application::instance().deactivate();
    ASSERT_FALSE(m().stageFocus);
    click("playTitle");
    EXPECT_EQ(screens(), std::vector<std::string>{"TitleScreen"});
    platform::Application::instance().activate();
    click("playTitle");
    EXPECT_EQ(screens(), std::vector<std::string>{"Instructions"});
}

TEST_F(Dispatcher, ANameInNoRowDoesNothing) {
    for (const char* where : {"title", "level run"}) {
        SCOPED_TRACE(where);
        // The second pass carries on from the title left by the first, without a new setup; that
        // works because none of the names may have changed anything.
        if (std::string(where) == "level run") {
            playFromTitle();
            frames(2);
        }
        auto before = screens();
        const bool paused = Main::pauzaOn;
        Main::takeEvents();
        // Buttons served elsewhere, names of other screens' children, and nonsense.
        for (const char* name : {"pauseBtn", "resumeB", "soundBtn", "playMenuNoInternet", "level1", "interior",
                                 "PLAYTITLE", "", "nosuchbutton"}) {
            // Sent straight to the handler, since click is meant for buttons on the screen and
            // most of these names have none there. PLAYTITLE checks that upper and lower case are
            // told apart.
            dispatch(name);
            EXPECT_EQ(screens(), before) << name;
        }
        EXPECT_TRUE(Main::takeEvents().empty());
        EXPECT_EQ(Main::pauzaOn, paused);
        EXPECT_FALSE(platform::Application::instance().exitRequested());
    }
}

}  // namespace

// With a promotion panel whose feed fetch failed, levels above the third are refused; level 3 is not.
TEST_F(Dispatcher, NoInternetGateRefusesLevelsAboveTheThird) {
    // The gate needs both conditions: a panel that exists and a game that is not online. An empty
    // clip is enough to stand for the panel.
    Main::bigAdContainer = std::make_shared<platform::Clip>();
    m().isOnline = false;
    // initiateGame is called directly here, so the screen that a button would have left must be
    // cleared by hand.
    Main::removeAllChilds(m());
    m().initiateGame(4);
    EXPECT_EQ(screens(), std::vector<std::string>{"NoInternetScreen"});
    // Still 1, so the refusal comes without the requested level being taken over.
    EXPECT_EQ(Main::currentLevel, 1);
    EXPECT_FALSE(m().levelRunning);
    click("playMenuNoInternet");
    EXPECT_EQ(screens(), std::vector<std::string>{"LevelSelect"});

    Main::removeAllChilds(m());
    m().initiateGame(3);
    EXPECT_TRUE(m().levelRunning);
    EXPECT_EQ(Main::currentLevel, 3);
    // Ends the run of level 3 before another level is started.
    m().resetLevel();

    // Online, the gate lets level 4 through to the level setup.
    m().isOnline = true;
    Main::removeAllChilds(m());
    // The check is skipped when the loaded art has no Level4 symbol.
    if (platform::SymbolLibrary::instance().has("Level4")) {
        m().initiateGame(4);
        EXPECT_TRUE(m().levelRunning);
    }
    // The panel is static and would outlive this test, closing the gate for later ones.
    Main::bigAdContainer.reset();
}
