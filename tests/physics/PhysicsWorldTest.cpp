// The physics world: body creation from pixels, the step with its sync, contact filtering, destruction and teardown.
#include <algorithm>
#include <vector>

#include "PhysicsFixture.h"
#include "physics/Car.h"

namespace {

// Counts notifications and what the records said when they came.
struct RecordingListener : b2ContactListener {
    // Only counts and notes what it is told, so a test can check the engine's notifications apart
    // from the contact rules.
    int begins = 0, ends = 0;
    std::vector<std::string> endNames;  // body names and fixture tags seen at each end contact
    b2Body* destroyOnBegin = nullptr;
    void BeginContact(b2Contact*) override {
        ++begins;
        // Runs inside the step, while Box2D has its world locked, which is the moment when a
        // direct destruction is forbidden.
        if (destroyOnBegin) PhysicsWorld::destroyBody(destroyOnBegin);
    }
    void EndContact(b2Contact* c) override {
        ++ends;
        // Reads the records during the notification itself, so a record freed too early shows up
        // as a wrong name. A missing name is noted as "?" and a missing tag as "-".
        for (b2Fixture* f : {c->GetFixtureA(), c->GetFixtureB()}) {
            BodyInfo* b = bodyInfo(f->GetBody());
            FixtureInfo* t = fixtureInfo(f);
            endNames.push_back((b && b->name ? *b->name : "?") + "/" + (t ? t->name : "-"));
        }
        // Sorts just the two entries added by this contact, so the result does not depend on which
        // fixture came as A.
        std::sort(endNames.end() - 2, endNames.end());
    }
};

class World : public PhysicsTest {
protected:
    void SetUp() override { SetUpWorld(&listener); }
    RecordingListener listener;
};

}  // namespace

// Fractions are cut towards zero, not rounded down: 40.9 becomes 40 and -3.7 becomes -3. The
// container's place is subtracted before the cut, so 130.2 - 100 = 30.2 gives 30.
TEST_F(World, CreateObjectTakesWholePixelsAndGoesAboveTheLevelGraphic) {
    struct Case {
        double x, y, halfW, halfH, containerX, containerY;
        int px, py, hw, hh;  // expected body place (container pixels) and half extents
    } cases[] = {
        {40.9, 6.5, 6.5, 40.9, 0, 0, 40, 6, 6, 40},
        {-3.7, -116.5, 6.5, 2.9, 0, 0, -3, -116, 6, 2},
        {130.2, 80.8, 3, 4, 100, 50, 30, 30, 3, 4},  // the container's own place is taken off
    };
    // One car and one container serve the three cases, so the graphics pile up and their order can
    // be checked.
    Car car(world, 30, container);
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        container->setX(c.containerX);
        container->setY(c.containerY);
        // After the sizes come density, friction, collision group, linear damping, angular damping
        // and the sensor flag. The values differ from each other, so two swapped arguments would
        // be noticed.
        b2Body* b = car.createObject("Probe", c.x, c.y, c.halfW, c.halfH, 0.5, 0.25, -1, 3, 4, true);
        ++made;
        EXPECT_EQ(b->GetType(), b2_dynamicBody);
        EXPECT_FLOAT_EQ(b->GetPosition().x, c.px / 30.0f);
        EXPECT_FLOAT_EQ(b->GetPosition().y, c.py / 30.0f);
        EXPECT_FLOAT_EQ(b->GetLinearDamping(), 3);
        EXPECT_FLOAT_EQ(b->GetAngularDamping(), 4);
        b2Fixture* f = b->GetFixtureList();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetNext(), nullptr);
        EXPECT_NEAR(halfExtentX(f), c.hw / 30.0, 1e-6);
        EXPECT_NEAR(halfExtentY(f), c.hh / 30.0, 1e-6);
        EXPECT_FLOAT_EQ(f->GetDensity(), 0.5f);
        EXPECT_FLOAT_EQ(f->GetFriction(), 0.25f);
        // Restitution is not among the arguments, so it has to stay at Box2D's default.
        EXPECT_FLOAT_EQ(f->GetRestitution(), b2FixtureDef().restitution);
        EXPECT_TRUE(f->IsSensor());
        EXPECT_EQ(f->GetFilterData().groupIndex, -1);
        EXPECT_EQ(fixtureInfo(f), nullptr);

        BodyInfo* info = bodyInfo(b);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->name, std::optional<std::string>("Probe"));
        EXPECT_FALSE(info->nume.has_value());
        // Newest graphic directly above the level graphic, earlier ones above it.
        ASSERT_EQ(container->numChildren(), 1 + made);
        EXPECT_EQ(container->getChildAt(0)->name, "graphics");
        EXPECT_EQ(container->getChildAt(1), info->graphic);
        EXPECT_NEAR(info->graphic->x(), c.px, 1e-4);
        EXPECT_NEAR(info->graphic->y(), c.py, 1e-4);
        // Not registered: the caller decides.
        EXPECT_TRUE(Main::dinamicObjects.empty());
    }
}

// 0.9 px is cut to 0, which would make a box without width. Bad sizes, bad positions and unknown
// symbols are refused alike, and none of them may leave a body behind.
TEST_F(World, CreateObjectRefusesBadNumbers) {
    Car car(world, 30, container);
    EXPECT_THROW(car.createObject("Probe", 10, 10, 0.9, 5, 1, 1, 0), platform::ArtError);  // 0 px half width
    EXPECT_THROW(car.createObject("Probe", NAN, 10, 5, 5, 1, 1, 0), platform::ArtError);
    EXPECT_THROW(car.createObject("NoSuchSymbol", 10, 10, 5, 5, 1, 1, 0), platform::ArtError);
    EXPECT_EQ(world->GetBodyCount(), 0);
}

// Box2D angles grow without limit, while the graphic gets degrees between -180 and 180: 200 - 360
// = -160, -190 + 360 = 170 and 400 - 360 = 40.
TEST_F(World, SyncWritesPixelsAndWrappedDegrees) {
    struct Case {
        double degrees, shown;
    } cases[] = {{200, -160}, {-190, 170}, {90, 90}, {400, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        Main::dinamicObjects.clear();
        b2Body* b = box({2, -1}, 0.5f, 0.5f);
        auto g = std::make_shared<platform::Marker>();
        attachBodyInfo(b, named(g, "probe"));
        b->SetTransform({2, -1}, static_cast<float>(c.degrees * M_PI / 180));
        Main::dinamicObjects.push_back(b);
        PhysicsWorld::step();
        // At 30 px per metre the body's place (2, -1) becomes (60, -30).
        EXPECT_NEAR(g->x(), 60, 1e-4);
        EXPECT_NEAR(g->y(), -30, 1e-4);
        EXPECT_NEAR(g->rotation(), c.shown, 1e-3);
        PhysicsWorld::destroyBody(b);
    }
}

// The box is 1 m by 1 m with density 1, so 30 N accelerate it by 30 m/s². A gain of 1 m/s
// therefore fixes the step at 1/30 s.
TEST_F(World, AForceActsDuringExactlyOneStep) {
    b2Body* b = box({0, 0}, 0.5f, 0.5f);  // 1 kg
    auto g = std::make_shared<platform::Marker>();
    attachBodyInfo(b, named(g, "probe"));
    Main::dinamicObjects.push_back(b);
    b->ApplyForceToCenter({30, 0}, true);
    EXPECT_EQ(b->GetLinearVelocity().x, 0);  // nothing until the step
    PhysicsWorld::step();
    EXPECT_NEAR(b->GetLinearVelocity().x, 1.0, 1e-5);
    EXPECT_GT(g->x(), 0);  // the graphic followed
    PhysicsWorld::step();
    EXPECT_NEAR(b->GetLinearVelocity().x, 1.0, 1e-5);  // cleared after the first step
}

// Two fixtures in the same negative group are filtered out, sensors included. Different groups, or
// group 0, fall back to the default masks, which let the pair touch. A sensor still reports its
// contact, although it pushes nothing.
TEST_F(World, ContactsFollowGroupsAndSensors) {
    struct Case {
        int groupA, groupB;
        bool sensorA, sensorB;
        int begins;
    } cases[] = {
        {-1, -1, false, false, 0},  // parts of the rig
        {-1, -1, true, true, 0},
        {-1, -2, false, true, 1},  // the cab against a trailer wheel
        {0, 0, true, true, 1},     // a traffic sensor overlapping a barrier
        {0, -1, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.groupA) + " " + std::to_string(c.groupB));
        listener.begins = 0;
        b2Body* a = box({0, 0}, 1, 1, true, c.sensorA, c.groupA);
        // Half widths of 1 m at a distance of 0.5 m overlap deeply, so the filter alone decides
        // whether a contact begins.
        b2Body* b = box({0.5f, 0}, 1, 1, true, c.sensorB, c.groupB);
        PhysicsWorld::step();
        EXPECT_EQ(listener.begins, c.begins);
        PhysicsWorld::destroyBody(a);
        PhysicsWorld::destroyBody(b);
    }
}

// The list holds bare pointers, so a body left in it would be read after its destruction by the
// next sync. The check comes before the step for that reason.
TEST_F(World, ADestroyedBodyLeavesTheSyncListAtOnce) {
    b2Body* a = box({0, 0}, 0.5f, 0.5f);
    b2Body* b = box({5, 0}, 0.5f, 0.5f);
    auto ga = std::make_shared<platform::Marker>(), gb = std::make_shared<platform::Marker>();
    attachBodyInfo(a, named(ga, "a"));
    attachBodyInfo(b, named(gb, "b"));
    Main::dinamicObjects = {a, b};
    PhysicsWorld::destroyBody(a);
    EXPECT_EQ(Main::dinamicObjects, std::vector<b2Body*>{b});
    EXPECT_EQ(world->GetBodyCount(), 1);
    PhysicsWorld::step();
    // 5 m at 30 px per metre; the remaining body is still synced after its neighbour has gone.
    EXPECT_NEAR(gb->x(), 150, 1e-4);
}

TEST_F(World, DestructionAskedForInsideTheStepWaitsForItsEnd) {
    b2Body* a = box({0, 0}, 1, 1);
    b2Body* b = box({0.5f, 0}, 1, 1);
    attachBodyInfo(b, named(nullptr, "b"));
    // The first body has no record and stays in the list, so the sync also has to cope with a
    // listed body that carries none.
    Main::dinamicObjects = {a, b};
    listener.destroyOnBegin = b;
    PhysicsWorld::step();  // Box2D aborts on a destruction inside its step
    EXPECT_EQ(listener.begins, 1);
    // By the time step() returns, the postponed destruction has been carried out and the body has
    // left both the world and the sync list.
    EXPECT_EQ(world->GetBodyCount(), 1);
    EXPECT_EQ(world->GetBodyList(), a);
    EXPECT_EQ(Main::dinamicObjects, std::vector<b2Body*>{a});
}

// Both ways of emptying a world, destroying its bodies or replacing it, must end the open contact
// exactly once, with names and tags still readable by the listener.
TEST_F(World, TeardownEndsContactsWhileRecordsAreIntact) {
    for (bool throughNextWorld : {false, true}) {
        SCOPED_TRACE(throughNextWorld);
        listener.ends = 0;
        listener.endNames.clear();
        b2Body* car = box({0, 0}, 1, 1);
        b2Body* bar = box({0.5f, 0}, 1, 1, false, true);
        attachBodyInfo(car, named(nullptr, "car"));
        attachBodyInfo(bar, named(nullptr, "bariera1"));
        attachFixtureInfo(car->GetFixtureList(), "senzor");
        Main::dinamicObjects = {car};
        PhysicsWorld::step();
        ASSERT_EQ(listener.begins > 0, true);
        if (throughNextWorld) {
            // The old world is torn down inside this call, so the end contact is reported before
            // the new pointer is stored.
            world = PhysicsWorld::create(&listener);
            EXPECT_EQ(Main::_world, world);
        } else {
            PhysicsWorld::destroyAllBodies(world);
            EXPECT_EQ(world->GetBodyCount(), 0);
        }
        EXPECT_TRUE(Main::dinamicObjects.empty());
        EXPECT_EQ(listener.ends, 1);
        // The barrier comes first because the pair is sorted by text; it has no fixture tag, hence
        // the dash.
        EXPECT_EQ(listener.endNames, (std::vector<std::string>{"bariera1/-", "car/senzor"}));
    }
}
