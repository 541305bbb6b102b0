// What a player sees of the game's judgement: the red flash of a hit, the stars of a win, the locks that answer a tap, the instructions' keys.
#include "../flows/FlowFixture.h"
#include "level/Stars.h"
#include "screens/Garage.h"

namespace {

class Feedback : public FlowFixture {
protected:
    std::shared_ptr<platform::DisplayObject> hudChild(const char* n) { return Main::interfata->getChildByName(n); }
    uint32_t lifeColor() { return Main::interfata->text("life")->format.color; }
    bool eventSeen(const std::string& e) {
        auto ev = Main::takeEvents();
        return std::find(ev.begin(), ev.end(), e) != ev.end();
    }
};

TEST(StarsTable, LifeLeftGivesTheStars) {
    const std::pair<double, int> cases[] = {{70, 3}, {60, 3}, {59.99, 2}, {30, 2}, {29.99, 1}, {0.01, 1}};
    for (auto [life, stars] : cases) EXPECT_EQ(Stars::forLife(life), stars) << life;
}

// A costly run and a clean one: the Win screen's stars follow the life left; the time stays.
TEST_F(Feedback, TheWinScreenShowsTheStarsOfTheRun) {
    for (auto [life, stars] : {std::pair{70.0, 3}, std::pair{42.0, 2}, std::pair{12.0, 1}}) {
        SCOPED_TRACE(life);
        std::string why;
        ASSERT_TRUE(startLevel(m(), 1, why)) << why;
        frames(2);
        MasinaCuRemorca::life = life;
        winLevel();
        ASSERT_EQ(screens(), std::vector<std::string>{"Win"});
        auto s = m().container("Win")->clip("stars");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->currentFrame(), stars);
        EXPECT_EQ(m().container("Win")->text("time")->text, "00:00");
    }
}

// Each loss of life turns the life text and heart red for 0.4 s; a loss of 10 or more also lights the edge.
TEST_F(Feedback, ALossOfLifeFlashesTheHudRed) {
    playFromTitle();
    frames(3);
    const uint32_t white = lifeColor();
    EXPECT_FALSE(hudChild("lifeHeart")->visible());
    EXPECT_FALSE(hudChild("edgePulse")->visible());
    const double camX = m().levelContainer->x(), camY = m().levelContainer->y();

    MasinaCuRemorca::life -= 3;
    frame();
    EXPECT_NE(lifeColor(), white);
    EXPECT_TRUE(hudChild("lifeHeart")->visible());
    EXPECT_FALSE(hudChild("edgePulse")->visible()) << "a light hit leaves the edge alone";
    frames(10);
    EXPECT_NE(lifeColor(), white) << "still red 11 frames on";
    EXPECT_LT(hudChild("lifeHeart")->alpha(), 0.2);
    frames(1);
    EXPECT_NE(lifeColor(), white) << "the twelfth frame";
    frames(1);
    EXPECT_EQ(lifeColor(), white) << "back after 0.4 s";
    EXPECT_FALSE(hudChild("lifeHeart")->visible());

    MasinaCuRemorca::life -= 10;
    frame();
    EXPECT_TRUE(hudChild("edgePulse")->visible());
    EXPECT_FALSE(hudChild("edgePulse")->mouseEnabled) << "the glow takes no taps";
    {
        // It covers the visible width of a wide screen, bands included.
        ASSERT_LT(Main::STAGEOFFSETTO0, 0) << "the fixture's screen is wide";
        auto b = hudChild("edgePulse")->getBounds(nullptr);
        EXPECT_NEAR(b.x, Main::STAGEOFFSETTO0, 0.5);
        EXPECT_NEAR(b.width, Main::STAGEWIDTHScale, 0.5);
        EXPECT_NEAR(b.height, Main::STAGEHEIGHT, 0.5);
    }
    frames(11);
    EXPECT_TRUE(hudChild("edgePulse")->visible());
    frames(1);
    EXPECT_FALSE(hudChild("edgePulse")->visible());
    EXPECT_EQ(hud("life"), "Life: 57");
    EXPECT_EQ(m().levelContainer->x(), camX) << "the flash does not move the camera";
    EXPECT_EQ(m().levelContainer->y(), camY);
}

// A locked level's lock shakes and clicks when tapped; the tile still starts nothing.
TEST_F(Feedback, ALockedTilesLockShakesAndClicks) {
    click("playTitle");
    click("playInstr");
    click("select");
    auto grid = m().container("LevelSelect")->container("container");
    auto tile2 = grid->clip("level2");
    auto lock = tile2->container("lacat")->getChildByName("padlock");
    ASSERT_TRUE(lock);
    EXPECT_FALSE(tile2->hasEventListener(platform::EventType::Click));
    Main::takeEvents();
    platform::stage().clickObject(lock.get());
    EXPECT_TRUE(eventSeen("sound lockClick 0 0 1"));
    double most = 0;
    for (int i = 0; i < 12; ++i) {
        frame();
        most = std::max(most, std::fabs(lock->rotation()));
    }
    EXPECT_GT(most, 8) << "it visibly shakes";
    EXPECT_EQ(lock->rotation(), 0) << "and comes to rest";
    EXPECT_FALSE(m().levelRunning);
    EXPECT_EQ(screens(), std::vector<std::string>{"LevelSelect"});
    // A tap on the tile beside the lock reaches no handler.
    auto b = tile2->getBounds(nullptr);
    platform::stage().pointerDown(b.x + 20, b.y + b.height - 20);
    platform::stage().pointerUp(b.x + 20, b.y + b.height - 20);
    EXPECT_FALSE(m().levelRunning);
    // Sound off: the lock shakes without a click.
    Main::soundOn = false;
    auto lock3 = grid->clip("level3")->container("lacat")->getChildByName("padlock");
    platform::stage().clickObject(lock3.get());
    EXPECT_FALSE(eventSeen("sound lockClick 0 0 1"));
    frame();
    EXPECT_NE(lock3->rotation(), 0);
}

// A locked truck says at which level it opens, in a text of its own; `mesaj` stays as placed.
TEST_F(Feedback, ALockedTruckSaysWhereItOpens) {
    Main::selectableCar = 2;
    Main::currentCar = 1;
    click("playTitle");
    click("playInstr");
    auto g = m().container("Garage");
    auto opens = g->text("opensAt");
    ASSERT_TRUE(opens);
    const std::string mesaj = g->text("mesaj")->text;
    EXPECT_EQ(opens->text, "");
    const char* want[] = {"", "Opens at level 10"};
    for (const char* w : want) {
        click("sageataDreapta");
        EXPECT_EQ(opens->text, w);
        frames(20);
    }
    click("sageataStanga");
    EXPECT_EQ(opens->text, "");
    EXPECT_EQ(g->text("mesaj")->text, mesaj);
}

// The instructions call Escape what it does: it asks whether to quit.
TEST_F(Feedback, TheInstructionsNameEscapeQuit) {
    click("playTitle");
    std::vector<std::string> texts;
    for (auto& c : m().container("Instructions")->children())
        if (auto* t = c->asText()) texts.push_back(t->text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Quit"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Back"), texts.end());
}

}  // namespace
