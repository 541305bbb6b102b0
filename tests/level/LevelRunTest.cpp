// A level run on the shipped art: the parking check, the spots shown, and the frame update with its phases.
#include "fixtures/LevelFixture.h"
#include "level/LevelStore.h"

namespace {

// Plays level 1 and checks the rules at work during a run: when the rig counts as parked, which
// spot is shown, and what a frame does while driving, paused, parking or ending. SetUp starts the
// level, so a test begins with spot 1 as the current one. Some tests pose the rig and call the
// parking check directly; others run whole frames and read the outcome from the game, the truck
// and the interface. Life and the pause flags are static, so the tests write them without going
// through an object.
class LevelRunTest : public LevelFixture {
protected:
    void SetUp() override {
        LevelFixture::SetUp();
        boot();
        startLevel(1);
    }

    // The chassis and trailer graphics exactly as given, the chassis body moving at v.
    void pose(double x, double y, double truckDeg, double trailerDeg, b2Vec2 v) {
        placeRig(x, y, truckDeg);
        // Written after placeRig so that the graphics hold exactly the given numbers. The cases
        // sit right on the limits, and 15 px must not turn into 14.9999.
        truckGraphic().setX(x);
        truckGraphic().setY(y);
        truckGraphic().setRotation(truckDeg);
        trailerGraphic().setRotation(trailerDeg);
        main_->masina->bodyB->SetLinearVelocity(v);
    }
};

TEST_F(LevelRunTest, ParkingCheck) {
    // The limits themselves fail: 15 px off on an axis, 6 degrees off in heading at spot 90, 10
    // degrees off for the trailer. Angles wrap at the half turn, so spot 180 and chassis -178 are
    // 2 degrees apart, not 358. Speed is compared with its sign on each axis: 0.5 m/s is refused,
    // while -2 and -3 m/s pass.
    struct Case {
        const char* what;
        double spotDeg, dx, dy, truckDeg, trailerDeg, vx, vy;
        bool parked;
    } cases[] = {
        {"aligned on the centre", 90, 0, 0, 90, 90, 0, 0, true},
        {"14.9 px off on x", 90, 14.9, 0, 90, 90, 0, 0, true},
        {"exactly 15 px off on x", 90, 15, 0, 90, 90, 0, 0, false},
        {"exactly 15 px off on -y", 90, 0, -15, 90, 90, 0, 0, false},
        {"heading 6 off", 90, 0, 0, 96, 90, 0, 0, false},
        {"heading 5.9 off, trailer 9 off", 90, 0, 0, 84.1, 99, 0, 0, true},
        {"trailer 12 off", 90, 0, 0, 90, 78, 0, 0, false},
        {"trailer exactly 10 off", 90, 0, 0, 90, 100, 0, 0, false},
        {"spot 180, chassis -178, trailer 176", 180, 0, 0, -178, 176, 0, 0, true},
        {"spot 180, chassis -178, trailer -165", 180, 0, 0, -178, -165, 0, 0, false},
        {"spot 0, chassis 178", 0, 0, 0, 178, 178, 0, 0, false},
        {"spot -177, chassis 176, trailer 177", -177, 0, 0, 176, 177, 0, 0, true},
        {"spot -177, chassis 176, trailer -170", -177, 0, 0, 176, -170, 0, 0, true},
        {"spot -177, chassis 176, trailer 166", -177, 0, 0, 176, 166, 0, 0, false},
        {"moving at -2 m/s along x", 90, 0, 0, 90, 90, -2, 0, true},
        {"moving at -3, -3 m/s", 90, 0, 0, 90, 90, -3, -3, true},
        {"drifting at +0.6 m/s along y", 90, 0, 0, 90, 90, 0, 0.6f, false},
        {"exactly 0.5 m/s along x", 90, 0, 0, 90, 90, 0.5, 0, false},
    };
    auto s = spot(1);
    ASSERT_TRUE(s);
    const double sx = s->x(), sy = s->y();
    auto& m = *main_->masina;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The spot is turned for each case, so the expected result doesn't depend on the angle
        // drawn in the level.
        s->setRotation(c.spotDeg);
        pose(sx + c.dx, sy + c.dy, c.truckDeg, c.trailerDeg, b2Vec2(static_cast<float>(c.vx), static_cast<float>(c.vy)));
        // What parking must leave alone: the chassis's spin and the rear wheels.
        m.bodyB->SetAngularVelocity(0.25f);
        m.leftRearWheel->SetLinearVelocity(b2Vec2(0.3f, 0.2f));
        // One front wheel spins and the other slides, so a parked rig has both kinds of motion to
        // clear and a refused one has both to keep.
        m.leftWheel->SetAngularVelocity(0.5f);
        m.rightWheel->SetLinearVelocity(b2Vec2(0.1f, -0.4f));
        // Called without a frame, so no physics step can change the velocities between the check
        // and the comparisons.
        EXPECT_EQ(main_->checkParking(1), c.parked);
        EXPECT_FLOAT_EQ(m.bodyB->GetAngularVelocity(), 0.25f);
        EXPECT_FLOAT_EQ(m.leftRearWheel->GetLinearVelocity().x, 0.3f);
        EXPECT_FLOAT_EQ(m.leftRearWheel->GetLinearVelocity().y, 0.2f);
        if (c.parked) {
            EXPECT_EQ(m.bodyB->GetLinearVelocity().Length(), 0.0f);
            for (b2Body* w : {m.leftWheel, m.rightWheel}) {
                EXPECT_EQ(w->GetLinearVelocity().Length(), 0.0f);
                EXPECT_EQ(w->GetAngularVelocity(), 0.0f);
            }
        } else {
            // A refused check must have no side effects; otherwise the truck would be braked
            // merely by driving past a spot.
            EXPECT_FLOAT_EQ(m.bodyB->GetLinearVelocity().x, static_cast<float>(c.vx));
            EXPECT_FLOAT_EQ(m.bodyB->GetLinearVelocity().y, static_cast<float>(c.vy));
            EXPECT_FLOAT_EQ(m.leftWheel->GetAngularVelocity(), 0.5f);
            EXPECT_FLOAT_EQ(m.rightWheel->GetLinearVelocity().y, -0.4f);
        }
    }
}

TEST_F(LevelRunTest, AMissingSpotChildIsNeverReached) {
    auto s2 = spot(2);
    ASSERT_TRUE(s2);
    // Read before the removal; the pointer held here keeps the spot itself alive afterwards.
    const double x = s2->x(), y = s2->y(), deg = s2->rotation();
    main_->levelGraphics->removeChild(s2.get());
    // The rig rests exactly where the spot was, so the missing child is the one reason left for a
    // refusal.
    pose(x, y, deg, deg, b2Vec2(0, 0));
    EXPECT_FALSE(main_->checkParking(2));
    // Level 1 has two spots and no third child.
    EXPECT_FALSE(main_->checkParking(3));
}

TEST_F(LevelRunTest, OnlyTheCurrentSpotAndItsArrowsAreShown) {
    // A child that doesn't exist counts as not shown, so the same helper works for a number
    // without a spot or arrows.
    auto shown = [&](int n) {
        auto s = child("parcare" + std::to_string(n));
        auto a = child("sageti" + std::to_string(n));
        return std::pair{s && s->visible(), a && a->visible()};
    };
    // The level start shows spot 1.
    EXPECT_EQ(shown(1), std::pair(true, true));
    EXPECT_EQ(shown(2), std::pair(false, false));
    main_->changeVisibleThings(2);
    EXPECT_EQ(shown(1), std::pair(false, false));
    EXPECT_EQ(shown(2), std::pair(true, true));
    // After the last spot nothing is shown...
    main_->changeVisibleThings(3);
    EXPECT_EQ(shown(1), std::pair(false, false));
    EXPECT_EQ(shown(2), std::pair(false, false));
    // ...unless the art has a third one, which is hidden again with the others.
    auto third = std::make_shared<platform::Clip>();
    // Spots are found by their child name, so a clip with the right name is enough to take part.
    third->name = "parcare3";
    main_->levelGraphics->addChild(third);
    main_->changeVisibleThings(3);
    EXPECT_TRUE(third->visible());
    EXPECT_EQ(shown(2), std::pair(false, false));
    main_->changeVisibleThings(1);
    EXPECT_FALSE(third->visible());
    EXPECT_EQ(shown(1), std::pair(true, true));
}

TEST_F(LevelRunTest, TheWorldReportsContactsToTheContactRules) {
    // The rig pushed into the first wall of the level: the step must reach the contact rules.
    const auto& walls = LevelStore::getLevel(1);
    ASSERT_FALSE(walls.empty());
    // Wall records are in metres and placeRig takes pixels, hence the scale.
    placeRig(walls[0].x * Main::world_scale, walls[0].y * Main::world_scale, 0);
    frame();
    EXPECT_TRUE(custom_contact_listener::hit);
}

TEST_F(LevelRunTest, LifeExactlyZeroGoesOnAndBelowZeroEndsTheRunLost) {
    MasinaCuRemorca::life = 0;
    frame();
    frame();
    ASSERT_TRUE(main_->levelRunning);
    EXPECT_TRUE(screenShown("levelContainer"));
    EXPECT_EQ(Main::interfata->text("life")->text, "Life: 0");
    // A fraction below zero is enough: the comparison is made on the exact value, not on a rounded
    // one.
    MasinaCuRemorca::life = -0.25;
    frame();
    EXPECT_FALSE(main_->levelRunning);
    EXPECT_TRUE(screenShown("Lost"));
    EXPECT_FALSE(screenShown("levelContainer"));
    EXPECT_EQ(Main::currentLevel, 1);
}

TEST_F(LevelRunTest, LifeBelowZeroInTheFinishFrameEndsTheLevelOnce) {
    reachLastSpot();
    // Two endings now fall due in the same frame, the finished level and the lost life. The loss
    // must win, and the level must end once.
    MasinaCuRemorca::life = -5;
    frame();
    ASSERT_TRUE(screenShown("Lost"));
    EXPECT_FALSE(screenShown("Win"));
    EXPECT_EQ(main_->numChildren(), 1);
    // With the update still listening, the following frames could end the level again.
    EXPECT_FALSE(main_->hasEventListener(platform::EventType::EnterFrame, "Update"));
    auto lost = main_->getChildByName("Lost");
    int removed = 0;
    // A second ending could swap in another screen of the same name, so both the removals and the
    // identity of the screen are checked.
    lost->addEventListener(platform::EventType::RemovedFromStage, "count", [&](platform::Event&) { ++removed; });
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(main_->getChildByName("Lost"), lost);
    // The handler refers to a local variable, so it has to go before the test returns and the
    // fixture takes the screen down.
    lost->removeEventListener(platform::EventType::RemovedFromStage, "count");
    EXPECT_EQ(Main::currentLevel, 1);
    for (const auto& e : Main::takeEvents()) EXPECT_NE(e, "save");
}

TEST_F(LevelRunTest, PausedOrAskingToExitTakesNoStep) {
    // Either flag alone must stop the run, so each is set and cleared in its own pass.
    for (bool* flag : {&Main::pauzaOn, &Main::exitScreenPop}) {
        SCOPED_TRACE(flag == &Main::pauzaOn ? "pauzaOn" : "exitScreenPop");
        frame();  // the truck is started
        ASSERT_TRUE(main_->levelRunning);
        b2Body* chassis = main_->masina->bodyB;
        // Gives the truck a speed, so that standing still for 60 frames is the work of the flag
        // and not of a truck at rest.
        chassis->SetLinearVelocity(b2Vec2(1, 0));
        const double x = truckGraphic().x(), y = truckGraphic().y();
        const b2Vec2 p = chassis->GetPosition();
        const std::string time = Main::interfata->text("time")->text;
        *flag = true;
        for (int i = 0; i < 60; ++i) frame();
        EXPECT_EQ(truckGraphic().x(), x);
        EXPECT_EQ(truckGraphic().y(), y);
        EXPECT_EQ(chassis->GetPosition().x, p.x);
        EXPECT_EQ(chassis->GetPosition().y, p.y);
        EXPECT_EQ(Main::interfata->text("time")->text, time);
        *flag = false;
        frame();
        // The speed survives the pause: the first frame after it moves the truck on.
        EXPECT_GT(truckGraphic().x(), x);
    }
}

TEST_F(LevelRunTest, AParkingFrameHandsTheTruckClearedFlagsAndMovesOn) {
    frame();
    ASSERT_TRUE(main_->levelRunning);
    ASSERT_TRUE(main_->carIsActive);
    // The keys are pressed through the stage and not released, so a flag found false below was
    // cleared by the parking.
    for (auto k : {platform::Key::Up, platform::Key::Left, platform::Key::Space}) {
        platform::KeyEvent e;
        e.key = k;
        platform::stage().keyDown(e);
    }
    placeOnSpot(1);
    frame();
    auto& m = *main_->masina;
    // One frame both parks the rig and moves on: the spot goes from 1 to 2 and the phase from 0 to
    // 1.
    EXPECT_EQ(main_->parkingNumber, 2);
    EXPECT_EQ(main_->currentPhase, 1);
    EXPECT_EQ(main_->gamePhase, "parcheazaTir");
    EXPECT_FALSE(spot(1)->visible());
    EXPECT_TRUE(spot(2)->visible());
    EXPECT_TRUE(m.parcat);
    EXPECT_FALSE(m.accelerate);
    EXPECT_FALSE(m.turnLeft);
    EXPECT_TRUE(m.frana);  // the handbrake is not among the cleared flags
    EXPECT_FALSE(Main::isUp);
    EXPECT_TRUE(Main::spacePress);
    EXPECT_FALSE(main_->carIsActive);
    // The drive handler is taken off in the parking frame and comes back when the truck is started
    // again.
    EXPECT_FALSE(platform::stage().frameHandlers.has(&m, Car::DRIVE_HANDLER));
    // The next frame starts the truck for spot 2.
    frame();
    EXPECT_TRUE(main_->carIsActive);
    EXPECT_TRUE(platform::stage().frameHandlers.has(&m, Car::DRIVE_HANDLER));
    EXPECT_TRUE(main_->levelRunning);
}

TEST_F(LevelRunTest, TheFrameAfterTheLastSpotEndsTheLevel) {
    reachLastSpot();
    // Reaching the last spot leaves the run going for one more frame, and that gap lets other
    // tests set the life before the outcome is decided.
    EXPECT_TRUE(main_->levelRunning);
    EXPECT_TRUE(screenShown("levelContainer"));
    frame();
    EXPECT_FALSE(main_->levelRunning);
    EXPECT_TRUE(screenShown("Win"));
    EXPECT_FALSE(screenShown("levelContainer"));
}

}  // namespace
