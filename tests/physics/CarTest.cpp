// The four-wheel car: building it from the art, the key table, and what one drive update does.
#include "PhysicsFixture.h"
#include "physics/Car.h"

namespace {

// GoogleTest makes a new fixture object for each test, so SetUp runs before every one. Inside a
// test that loops over cases, the bodies of one pass have to be destroyed by hand before the next
// car is built.
class CarTest : public PhysicsTest {
protected:
    void SetUp() override { SetUpWorld(nullptr); }
    // A car of the test art at (300, 200) px.
    std::unique_ptr<Car> build(double angle = 0) {
        // The position is in metres at 30 px to the metre: 10 x 30 = 300 and 200 / 30 x 30 = 200.
        auto car = std::make_unique<Car>(world, 30, container);
        car->setProperties(1, b2Vec2(10.0f, 200.0f / 30.0f), angle);
        return car;
    }
    // Takes a plain body, yet the tests hand it wheels: a wheel converts to its body and also
    // carries the joint that holds it to the chassis.
    static b2Vec2 px(b2Body* b) { return 30.0f * b->GetPosition(); }
};

}  // namespace

TEST_F(CarTest, WheelsStandWhereTheArtPutsThemAtTheCarsAngle) {
    // Front right marker (16.7, -26.2), front left (-16.7, -26.2), rear left (-14.4, 20.6), 13 x 16 and 8 x 16 px.
    struct Case {
        double angle;
        // Whole pixels, cut off after the marker is turned and added to (300, 200). Unturned, the
        // front right wheel is at 316.7, 173.8 and becomes 316, 173. A quarter turn makes (16.7,
        // -26.2) into (26.2, 16.7), so 326.2, 216.7 becomes 326, 216.
        int frontRight[2], frontLeft[2], rearLeft[2];
    } cases[] = {
        {0, {316, 173}, {283, 173}, {285, 220}},
        {M_PI / 2, {326, 216}, {326, 183}, {279, 185}},  // turned clockwise on the screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        auto car = build(c.angle);
        EXPECT_NEAR(px(car->rightWheel).x, c.frontRight[0], 1e-3);
        EXPECT_NEAR(px(car->rightWheel).y, c.frontRight[1], 1e-3);
        EXPECT_NEAR(px(car->leftWheel).x, c.frontLeft[0], 1e-3);
        EXPECT_NEAR(px(car->leftWheel).y, c.frontLeft[1], 1e-3);
        EXPECT_NEAR(px(car->leftRearWheel).x, c.rearLeft[0], 1e-3);
        EXPECT_NEAR(px(car->leftRearWheel).y, c.rearLeft[1], 1e-3);
        // The list type is spelled out so that each wheel converts to its body.
        for (b2Body* w : std::initializer_list<b2Body*>{car->leftWheel, car->rightWheel, car->leftRearWheel,
                                                        car->rightRearWheel}) {
            EXPECT_FLOAT_EQ(w->GetAngle(), static_cast<float>(c.angle));
            b2Fixture* f = w->GetFixtureList();
            EXPECT_FLOAT_EQ(f->GetDensity(), 1);
            EXPECT_FLOAT_EQ(f->GetFriction(), 0.1f);
            // Box2D never lets fixtures with the same negative group index collide. The chassis
            // has -1 too, so the wheels can overlap it without pushing it away.
            EXPECT_EQ(f->GetFilterData().groupIndex, -1);
            EXPECT_EQ(bodyInfo(w)->name, std::optional<std::string>("Roata"));
        }
        // A 13 px wide marker gives a 12 px wide box.
        EXPECT_NEAR(halfExtentX(car->leftWheel->GetFixtureList()), 6 / 30.0, 1e-6);
        // Box2D boxes are described by half sizes in metres: 16 px high gives 8 / 30. The 8 px
        // wide rear marker keeps its full width, hence 4 / 30 below.
        EXPECT_NEAR(halfExtentY(car->leftWheel->GetFixtureList()), 8 / 30.0, 1e-6);
        EXPECT_NEAR(halfExtentX(car->leftRearWheel->GetFixtureList()), 4 / 30.0, 1e-6);

        // Joint angles count from the chassis, so zero means straight ahead even for a car built
        // turned.
        EXPECT_FLOAT_EQ(car->leftWheel.joint->GetReferenceAngle(), 0);
        EXPECT_TRUE(car->leftWheel.joint->IsMotorEnabled());
        EXPECT_FALSE(car->leftWheel.joint->IsLimitEnabled());
        EXPECT_FLOAT_EQ(car->rightWheel.joint->GetMaxMotorTorque(), 1);
        // Front wheels are steered by a motor without a limit, while the rear joints are held
        // between 0 and 0 and so stay in line with the chassis.
        EXPECT_TRUE(car->rightRearWheel.joint->IsLimitEnabled());
        EXPECT_EQ(car->rightRearWheel.joint->GetLowerLimit(), 0);
        EXPECT_EQ(car->rightRearWheel.joint->GetUpperLimit(), 0);

        BodyInfo* chassis = bodyInfo(car->bodyB);
        EXPECT_EQ(chassis->name, std::optional<std::string>("Masina"));
        EXPECT_EQ(chassis->nume, std::optional<std::string>("Masina"));
        EXPECT_FALSE(chassis->nume2.has_value());
        EXPECT_FLOAT_EQ(car->bodyB->GetLinearDamping(), 2);
        EXPECT_FLOAT_EQ(car->bodyB->GetFixtureList()->GetDensity(), 1.5f);
        EXPECT_EQ(car->bodyB->GetFixtureList()->GetFilterData().groupIndex, -1);
        // The chassis graphic on top, shown where its body is; the wheels beneath it.
        EXPECT_EQ(container->getChildAt(container->numChildren() - 1), car->newCar);
        EXPECT_NEAR(car->newCar->x(), 300, 1e-3);
        // The body's angle is in radians and the graphic's in degrees: M_PI / 2 shows as 90.
        EXPECT_NEAR(car->newCar->rotation(), c.angle * 180 / M_PI, 1e-4);
        EXPECT_EQ(car->newCar->clip("actor")->currentFrame(), 1);
        // Clears the bodies, and the loop below all children but the first, so the next angle
        // starts with an empty world.
        PhysicsWorld::destroyAllBodies(world);
        while (container->numChildren() > 1) container->removeChildAt(1);
    }
}

TEST_F(CarTest, KeysTurnIntoForceAndSteeringTarget) {
    struct Case {
        bool up, down, left, right;
        double touch;
        double engine, steer;
    } cases[] = {
        {true, false, false, false, 0, -60, 0},
        {true, true, false, false, 0, 42, 0},          // reverse wins
        {false, false, true, true, 0.3, 0, -M_PI / 6},  // left wins, and overrides the touch wheel
        {false, false, false, true, -0.62, 0, M_PI / 6},
        {false, false, false, false, 0.62, 0, 0.62},  // the touch value is not clamped
    };
    // One car serves all cases, which works because getKeys replaces the state of all the keys on
    // each call.
    auto car = build();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.up << c.down << c.left << c.right << " " << c.touch);
        // A leftover value that no case expects, so the cases without a drive key prove that 0 is
        // really written.
        car->engineSpeed = 99;
        Main::steeringWheel = c.touch;
        // getKeys only stores the keys; updateKeys turns them into the force and the wheel angle,
        // so it has to come second.
        car->getKeys(c.up, c.down, c.left, c.right, false);
        car->updateKeys();
        EXPECT_DOUBLE_EQ(car->engineSpeed, c.engine);
        EXPECT_DOUBLE_EQ(car->steeringAngle, c.steer);
    }
}

TEST_F(CarTest, HandbrakeShrinksTheChassisVelocityAtOnce) {
    auto car = build();
    car->bodyB->SetLinearVelocity({3, -4});
    car->getKeys(false, false, false, false, true);
    car->updateKeys();
    // Both parts lose a tenth, 3 to 2.7 and -4 to -3.6, so the direction stays the same. No world
    // step is needed for it.
    EXPECT_FLOAT_EQ(car->bodyB->GetLinearVelocity().x, 2.7f);
    EXPECT_FLOAT_EQ(car->bodyB->GetLinearVelocity().y, -3.6f);
    EXPECT_EQ(car->engineSpeed, 0);
}

TEST_F(CarTest, DriveUpdateKeepsOnlyRollingVelocityAndSetsDamping) {
    struct Case {
        double angle;
        // What is kept is the part along the wheel's own y axis. Unturned that is (0, 1); after a
        // quarter turn the axis lies along the screen's x, which leaves (2, 0).
        b2Vec2 kept;  // of a velocity (2, 1) on the left front wheel
    } cases[] = {{0, {0, 1}}, {M_PI / 2, {2, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        auto car = build(c.angle);
        car->leftWheel->SetLinearVelocity({2, 1});
        car->leftWheel->SetAngularVelocity(0.5f);
        car->driveCar();
        EXPECT_NEAR(car->leftWheel->GetLinearVelocity().x, c.kept.x, 1e-6);
        EXPECT_NEAR(car->leftWheel->GetLinearVelocity().y, c.kept.y, 1e-6);
        // Only the sideways slide is removed, the wheel's spin stays as it was.
        EXPECT_FLOAT_EQ(car->leftWheel->GetAngularVelocity(), 0.5f);
        // Front wheels get 15 for both dampings, rear wheels 20 linear and 10 angular; each value
        // is read from one wheel of the pair.
        EXPECT_FLOAT_EQ(car->leftWheel->GetLinearDamping(), 15);
        EXPECT_FLOAT_EQ(car->rightWheel->GetAngularDamping(), 15);
        EXPECT_FLOAT_EQ(car->leftRearWheel->GetLinearDamping(), 20);
        EXPECT_FLOAT_EQ(car->rightRearWheel->GetAngularDamping(), 10);
        PhysicsWorld::destroyAllBodies(world);
    }
}

TEST_F(CarTest, DriveForceActsInTheNextStep) {
    auto car = build();
    car->getKeys(true, false, false, false, false);
    car->driveCar();
    // A force only adds up in the body until the world steps, so right after the update nothing
    // moves yet.
    EXPECT_EQ(car->bodyB->GetLinearVelocity().LengthSquared(), 0);
    EXPECT_EQ(car->leftWheel->GetLinearVelocity().LengthSquared(), 0);
    PhysicsWorld::step();
    // Forward is the art's negative y.
    EXPECT_LT(car->bodyB->GetLinearVelocity().y, -0.1);
    // Going straight, the sideways drift must stay below a hundredth of the forward speed.
    EXPECT_LT(std::fabs(car->bodyB->GetLinearVelocity().x), 0.01 * std::fabs(car->bodyB->GetLinearVelocity().y));
}

TEST_F(CarTest, StartTwiceRegistersOnceAndKillStopsEverything) {
    auto car = build();
    auto& handlers = platform::stage().frameHandlers;
    // The stage is shared and may hold other handlers, so the test compares with this count and
    // not with a fixed number.
    const size_t before = handlers.size();
    car->startCar();
    car->startCar();
    EXPECT_EQ(handlers.size(), before + 1);

    car->getKeys(true, false, false, true, false);
    platform::stage().tick();  // one drive update
    EXPECT_EQ(car->engineSpeed, -60);
    // The motor speed is three times the wanted angle while the wheel still points straight: M_PI
    // / 6 x 3, about 1.57 radians per second.
    EXPECT_NEAR(car->leftWheel.joint->GetMotorSpeed(), M_PI / 6 * 3, 1e-5);

    car->kill();
    EXPECT_EQ(handlers.size(), before);
    EXPECT_EQ(car->engineSpeed, 0);
    EXPECT_EQ(car->steeringAngle, 0);
    EXPECT_EQ(car->leftWheel.joint->GetMotorSpeed(), 0);
    EXPECT_EQ(car->rightWheel.joint->GetMotorSpeed(), 0);
    // A sideways speed serves as a probe: a drive update would wipe it out, so finding it
    // unchanged shows that none ran.
    car->leftWheel->SetLinearVelocity({2, 0});
    platform::stage().tick();  // no drive update runs any more
    EXPECT_FLOAT_EQ(car->leftWheel->GetLinearVelocity().x, 2);

    // A killed car can be started again, and the probe speed from above is then removed by the
    // first update.
    car->startCar();
    platform::stage().tick();
    EXPECT_NEAR(car->leftWheel->GetLinearVelocity().x, 0, 1e-6);
}

TEST_F(CarTest, NothingChangesWhilePausedOrAskingToExit) {
    for (bool* flag : {&Main::pauzaOn, &Main::exitScreenPop}) {
        auto car = build();
        // Steering right first gives the motor a speed other than zero, so the later comparison
        // can tell an untouched motor from one that was reset.
        car->getKeys(false, false, false, true, false);
        car->driveCar();
        const float motor = car->leftWheel.joint->GetMotorSpeed();
        *flag = true;
        // Without the flag these keys would set the engine to -60, slow the chassis from -2 to
        // -1.8 and steer left, so each check below would notice an update.
        car->getKeys(true, false, true, false, true);
        car->bodyB->SetLinearVelocity({0, -2});
        car->leftWheel->SetLinearVelocity({2, 0});
        car->driveCar();
        // These checks do not abort the test, so the shared flag is always cleared afterwards and
        // cannot leak into other tests.
        EXPECT_EQ(car->engineSpeed, 0);
        EXPECT_FLOAT_EQ(car->bodyB->GetLinearVelocity().y, -2);
        EXPECT_FLOAT_EQ(car->leftWheel->GetLinearVelocity().x, 2);
        EXPECT_EQ(car->leftWheel.joint->GetMotorSpeed(), motor);
        *flag = false;
        PhysicsWorld::destroyAllBodies(world);
    }
}
