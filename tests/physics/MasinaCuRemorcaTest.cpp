// The truck with its trailer: the rig it builds, the shadow, the reverse lock, the start latch, the fold limit and bad art.
#include "PhysicsFixture.h"
#include "physics/MasinaCuRemorca.h"

namespace {

// Runs without a contact listener, so nothing but the rig itself changes life, flags or sounds.
class Truck : public PhysicsTest {
protected:
    void SetUp() override { SetUpWorld(nullptr); }
    // A truck of the test art at (300, 210) px.
    std::unique_ptr<MasinaCuRemorca> build(double angle = 0, int type = 1) {
        // 30 is the scale in pixels per metre, so the position (10, 7) is (300, 210) px. The type
        // selects the actor frame of the art.
        auto t = std::make_unique<MasinaCuRemorca>(world, 30, container);
        t->setProperties(type, b2Vec2(10.0f, 7.0f), angle);
        return t;
    }
    // A truck whose start latch has already fired.
    std::unique_ptr<MasinaCuRemorca> released(double angle = 0) {
        // The first driveCar() throws away the keys held at that moment. Tests that need their
        // keys to count start from here.
        auto t = build(angle);
        t->driveCar();
        return t;
    }
    // Radians, positive when the trailer is turned further than the chassis. Box2D does not wrap
    // body angles, so the difference needs no correction at half a turn.
    static double fold(const MasinaCuRemorca& t) { return t.trailer()->GetAngle() - t.bodyB->GetAngle(); }
};

}  // namespace

// Checks the finished rig part by part: bodies and joints, the sync list, fixtures, hitch limits
// and the stacking of the graphics.
TEST_F(Truck, BuildsTheRigAndLetsTheHitchGo) {
    auto t = build();
    b2Body* trailer = t->trailer();
    ASSERT_NE(trailer, nullptr);
    EXPECT_EQ(MasinaCuRemorca::remorcaMasina, trailer);
    // Chassis, four wheels, trailer and its two wheels; the hitch body is gone.
    EXPECT_EQ(world->GetBodyCount(), 8);
    // Seven joints are just enough to link eight bodies without a loop. Box2D destroys the joints
    // of a destroyed body, so none is left from the hitch body.
    EXPECT_EQ(world->GetJointCount(), 7);
    EXPECT_EQ(t->carligMasina, nullptr);
    // The comparison includes the order. The chassis is not in the list, so a test that needs its
    // graphic moved by the step has to add it.
    EXPECT_EQ(Main::dinamicObjects,
              (std::vector<b2Body*>{trailer, t->getRearWheelRL(), t->getRearWheelRR()}));

    EXPECT_EQ(bodyInfo(trailer)->name, std::optional<std::string>("graficaRemorca"));
    ASSERT_NE(fixtureInfo(trailer->GetFixtureList()), nullptr);
    EXPECT_EQ(fixtureInfo(trailer->GetFixtureList())->name, "remorca");
    EXPECT_NEAR(halfExtentX(trailer->GetFixtureList()), 18 / 30.0, 1e-6);
    EXPECT_NEAR(halfExtentY(trailer->GetFixtureList()), 55 / 30.0, 1e-6);
    // 80 px below the truck's 210, which puts the centre of the trailer 50 px behind the hitch at
    // 240.
    EXPECT_NEAR(trailer->GetPosition().y * 30, 290, 1e-3);
    for (b2Body* w : {t->getRearWheelRL(), t->getRearWheelRR()}) {
        EXPECT_TRUE(w->GetFixtureList()->IsSensor());
        EXPECT_FLOAT_EQ(w->GetFixtureList()->GetFriction(), 1);
        EXPECT_EQ(fixtureInfo(w->GetFixtureList()), nullptr);
    }
    EXPECT_EQ(bodyInfo(t->getRearWheelRL())->name, std::optional<std::string>("RoataRemorcaSt"));

    // The cab outline is the chassis's second fixture (Box2D lists the newest first).
    b2Fixture* cab = t->bodyB->GetFixtureList();
    ASSERT_NE(cab->GetNext(), nullptr);
    // Box2D never lets two fixtures with the same negative group collide. A group of its own,
    // other than -1, lets the cab outline report contacts with parts in group -1.
    EXPECT_EQ(cab->GetFilterData().groupIndex, -2);
    EXPECT_FLOAT_EQ(cab->GetDensity(), 0.01f);
    EXPECT_FLOAT_EQ(cab->GetFriction(), b2FixtureDef().friction);

    // Anchored at the hitch marker (0, 30), folding 2 rad either way.
    EXPECT_NEAR(t->carligJoint->GetAnchorA().x * 30, 300, 1e-3);
    // The marker is 30 px below the truck's origin: 210 + 30 = 240.
    EXPECT_NEAR(t->carligJoint->GetAnchorA().y * 30, 240, 1e-3);
    EXPECT_TRUE(t->carligJoint->IsLimitEnabled());
    EXPECT_FLOAT_EQ(t->carligJoint->GetLowerLimit(), -2);
    EXPECT_FLOAT_EQ(t->carligJoint->GetUpperLimit(), 2);
    EXPECT_FALSE(t->carligJoint->IsMotorEnabled());

    // The hitch's graphic stays; the chassis graphic is on top.
    int hitchGraphics = 0;
    for (auto& c : container->children())
        if (auto* clip = c->asClip(); clip && clip->symbolName() == "Carlig") ++hitchGraphics;
    EXPECT_EQ(hitchGraphics, 1);
    EXPECT_EQ(container->getChildAt(container->numChildren() - 1), t->newCar);
    EXPECT_EQ(t->getRearWheelL(), t->leftRearWheel);
}

// The engine gets its reverse speed of 42 at a fold of 1.4 rad and nothing at 1.6, on either side,
// so the limit lies between the two and ignores the sign.
TEST_F(Truck, ReverseIsRefusedWhileTheTrailerIsFoldedFar) {
    struct Case {
        double fold, engine;
    } cases[] = {{1.4, 42}, {-1.4, 42}, {1.6, 0}, {-1.6, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fold);
        auto t = released();
        // The chassis stands at angle 0, so the trailer's angle is the fold. No step follows
        // before driveCar(), so the hitch joint cannot pull the trailer back first.
        t->trailer()->SetTransform(t->trailer()->GetPosition(), static_cast<float>(c.fold));
        t->getKeys(false, true, false, false, false);
        t->driveCar();
        EXPECT_DOUBLE_EQ(t->engineSpeed, c.engine);
        // Removes the whole rig, so that the next case does not build its truck on top of this
        // one.
        PhysicsWorld::destroyAllBodies(world);
    }
}

// Keys held before the first driveCar() are dropped, apart from the handbrake; the same key works
// on the second call. Driving forward gives a negative engine speed.
TEST_F(Truck, StartLatchClearsTheDriveOnceAndPlaysThePanel) {
    Main::interfata = platform::SymbolLibrary::instance().create("Interfata");
    auto loctext = Main::interfata->clip("loctext");
    ASSERT_FALSE(loctext->isPlaying());
    auto t = build();
    ASSERT_TRUE(t->parcat);
    // Rolling at 2 m/s makes the handbrake visible: one call leaves 1.8, a tenth less.
    t->bodyB->SetLinearVelocity({0, -2});
    t->getKeys(true, false, false, true, true);
    t->driveCar();
    EXPECT_FALSE(t->parcat);
    EXPECT_EQ(t->engineSpeed, 0);
    EXPECT_FALSE(t->accelerate);
    EXPECT_FALSE(t->turnRight);
    EXPECT_DOUBLE_EQ(t->steeringAngle, 0);
    EXPECT_TRUE(t->frana);
    EXPECT_FLOAT_EQ(t->bodyB->GetLinearVelocity().y, -1.8f);  // the handbrake still acts
    EXPECT_TRUE(loctext->isPlaying());

    // Stopped by hand so that a second start of the panel would show up in the last check.
    loctext->stop();
    t->getKeys(true, false, false, false, false);
    t->driveCar();
    EXPECT_EQ(t->engineSpeed, -60);
    EXPECT_FALSE(loctext->isPlaying());  // played once
}

// The latch must fire with the panel, with an interface that has no loctext, and with no interface
// at all, even while the game is paused.
TEST_F(Truck, StartLatchFiresWhilePausedAndWithoutAPanel) {
    for (const char* hud : {"Interfata", "InterfataWithoutPanel", ""}) {
        SCOPED_TRACE(hud);
        Main::interfata = *hud ? platform::SymbolLibrary::instance().create(hud) : nullptr;
        auto t = build();
        Main::pauzaOn = true;
        t->getKeys(true, false, false, false, false);
        t->driveCar();
        // Restored before the checks because the flag is static and would otherwise carry over
        // into the next run.
        Main::pauzaOn = false;
        EXPECT_FALSE(t->parcat);
        EXPECT_FALSE(t->accelerate);
        EXPECT_EQ(t->engineSpeed, 0);
        if (auto loctext = Main::interfata ? Main::interfata->clip("loctext") : nullptr) {
            EXPECT_TRUE(loctext->isPlaying());
        }
        PhysicsWorld::destroyAllBodies(world);
    }
}

TEST_F(Truck, ShadowsKeepOneDirectionOnTheScreen) {
    struct Case {
        // The shadow lies at (3.5, 6.0622) on the screen, 7 px away. Inside an actor turned by 90
        // degrees the same offset is (y, -x), which gives (6.0622, -3.5).
        double angle, x, y;  // in actor coordinates
    } cases[] = {{0, 3.5, 6.0622}, {M_PI / 2, 6.0622, -3.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        auto t = build(c.angle);
        // The rig leaves the chassis out of the sync list, and without this the step would not
        // turn its graphic.
        Main::dinamicObjects.push_back(t->bodyB);
        PhysicsWorld::step();  // the graphics take the truck's angle
        t->driveCar();
        auto umbra = t->newCar->clip("actor")->getChildByName("umbra");
        EXPECT_NEAR(umbra->x(), c.x, 1e-3);
        EXPECT_NEAR(umbra->y(), c.y, 1e-3);
        auto trailerGraphic = bodyInfo(t->trailer())->graphic->asContainer();
        auto umbraRemorca = trailerGraphic->getChildByName("umbraRemorca");
        EXPECT_NEAR(umbraRemorca->x(), c.x, 1e-3);
        EXPECT_NEAR(umbraRemorca->y(), c.y, 1e-3);
        // On the screen: right and down of the truck graphic, whatever its angle.
        platform::Point shown = umbra->localToGlobal({0, 0});
        platform::Point origin = t->newCar->localToGlobal({0, 0});
        // Measured from the truck's graphic and not from the stage, so the place of the truck
        // cancels out.
        EXPECT_NEAR(shown.x - origin.x, 3.5, 1e-2);
        EXPECT_NEAR(shown.y - origin.y, 6.06, 1e-2);
        PhysicsWorld::destroyAllBodies(world);
        Main::dinamicObjects.clear();
    }
}

TEST_F(Truck, TrailerNeverFoldsBeyondTwoRadians) {
    for (float torque : {40.0f, -40.0f}) {
        SCOPED_TRACE(torque);
        auto t = released();
        double most = 0;
        for (int frame = 0; frame < 120; ++frame) {
            // Box2D clears torques after a step, so the push is repeated to act through the 120
            // steps, which is 4 seconds.
            t->trailer()->ApplyTorque(torque, true);
            PhysicsWorld::step();
            most = std::max(most, std::fabs(fold(*t)));
        }
        EXPECT_GT(most, 1.9);  // the forcing did reach the stop
        // Joint limits in Box2D are held only to within the angular slop, about 0.035 rad, so a
        // strict 2.0 would be too tight.
        EXPECT_LT(most, 2.0 + b2_angularSlop);
        PhysicsWorld::destroyAllBodies(world);
    }
}

// Each type selects a frame of the test art with one defect. The error has to name the symbol, the
// frame and the culprit, so that the artwork can be found from the message alone.
TEST_F(Truck, BadArtIsRefusedBeforeBox2DSeesIt) {
    struct Case {
        int type;
        const char* culprit;
    } cases[] = {
        {2, "outline p1..p8 is not a convex polygon"},
        {3, "pc1 and pc2 coincide"},
        {4, "no child 'p5'"},
        {5, "marker 'roataSpateDr' is too small"},
        {6, "outline p1..p8 is not a convex polygon"},  // three vertices on one line
        {7, "no symbol 'graficaRemorca7'"},
        {8, "actor has no such frame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        try {
            build(0, c.type);
            // Reached only when build() did not throw.
            ADD_FAILURE() << "accepted";
        } catch (const platform::ArtError& e) {
            std::string m = e.what();
            EXPECT_NE(m.find("\"Masina\", actor frame " + std::to_string(c.type)), std::string::npos) << m;
            EXPECT_NE(m.find(c.culprit), std::string::npos) << m;
        }
        // The refusal must come before the first body is created, or a half-built rig would stay
        // in the world.
        EXPECT_EQ(world->GetBodyCount(), 0);
    }
}

// The truck object outlives its bodies here. Its methods, and the frame handler added by
// startCar(), must not act through the old pointers after the teardown.
TEST_F(Truck, AfterTeardownTheTruckLeavesNewBodiesAlone) {
    auto t = released();
    t->startCar();
    PhysicsWorld::destroyAllBodies(world);
    // New bodies may take the freed memory of the old ones.
    std::vector<b2Body*> fresh;
    // Eight bodies, as many as the rig had, to make it likely that the freed memory is taken
    // again.
    for (int i = 0; i < 8; ++i) fresh.push_back(box({float(i), 0}, 0.5f, 0.5f));
    t->getKeys(true, false, false, false, true);
    t->makeItStatic();
    platform::stage().tick();
    t->kill();
    for (b2Body* b : fresh) {
        // box() makes dynamic bodies without damping, so a static type or any damping would mean
        // that the truck had changed a body that is not its own.
        EXPECT_EQ(b->GetType(), b2_dynamicBody);
        EXPECT_EQ(b->GetLinearDamping(), 0);
    }
    EXPECT_FALSE(platform::stage().frameHandlers.has(t.get(), Car::DRIVE_HANDLER));
}

// If only the chassis were frozen, the trailer could go on swinging about the hitch.
TEST_F(Truck, StaticAndDynamicSwitchTheTrailerToo) {
    auto t = build();
    t->makeItStatic();
    EXPECT_EQ(t->bodyB->GetType(), b2_staticBody);
    EXPECT_EQ(t->trailer()->GetType(), b2_staticBody);
    t->makeItDinamic();
    EXPECT_EQ(t->bodyB->GetType(), b2_dynamicBody);
    EXPECT_EQ(t->trailer()->GetType(), b2_dynamicBody);
}
