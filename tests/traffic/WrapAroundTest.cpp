// The wrap-around: every border with its strict bound, replacement rules, corners over two frames, repeatability.
#include "TrafficFixture.h"

namespace {

struct Exit {
    double x, y;     // where the graphic stands (the body stands there too)
    bool replaced;   // by the first loop
    double enterX, enterY;  // where the replacement's body enters, in pixels
};

}  // namespace

class WrapAround : public TrafficTest {
protected:
    // A vehicle in one slot, standing at (x, y) with its graphic synced, heading `deg`.
    std::shared_ptr<MasinaPeDrum> standing(traffic::Vehicles& list, double x, double y, double deg, bool cyclist,
                                           bool parked = false, bool distance = false) {
        auto v = cyclist ? traffic::makeCyclist(world, S, container,
                                                b2Vec2(static_cast<float>(x / S), static_cast<float>(y / S)), deg * DEG)
                         : vehicle(parked ? 3 : 9, x, y, deg, distance, parked);
        PhysicsWorld::sync();
        // The graphic exactly on the place asked for: a body in metres (floats) cannot land on every pixel.
        v->graphic->setX(x);
        v->graphic->setY(y);
        list.push_back(v);
        return v;
    }

    // Runs one loop with the vehicle standing still, so only the borders decide.
    void check(const Exit& e, bool cyclist) {
        SCOPED_TRACE(testing::Message() << (cyclist ? "cyclist" : "car") << " at " << e.x << ", " << e.y);
        traffic::Vehicles list;
        auto old = standing(list, e.x, e.y, 0, cyclist);
        old->info()->hit = true;  // stands still this frame
        cyclist ? traffic::cyclistLoop(list) : traffic::trafficLoop(list);
        ASSERT_EQ(list.size(), 1u);
        if (!e.replaced) {
            EXPECT_EQ(list[0], old);
            return;
        }
        ASSERT_NE(list[0], old);
        EXPECT_EQ(old->bodyB, nullptr) << "the old vehicle is retired";
        EXPECT_NEAR(list[0]->bodyB->GetPosition().x * S, e.enterX, 1e-3);
        EXPECT_NEAR(list[0]->bodyB->GetPosition().y * S, e.enterY, 1e-3);
        EXPECT_EQ(list[0]->graphic->x(), 0) << "not placed before the next sync";
        PhysicsWorld::destroyAllBodies(world);
    }
};

TEST_F(WrapAround, TrafficBorders) {
    const Exit cases[] = {
        {500, -200.5, true, 500, 1100},  {500, -200, false, 0, 0},   {500, 1200.5, true, 500, -100},
        {500, 1200, false, 0, 0},        {1200.5, 400, true, -100, 400}, {1200, 400, false, 0, 0},
        {-200.5, 400, true, 1100, 400},  {-200, 400, false, 0, 0},   {1199, -199, false, 0, 0},
        // Cyclist borders do not apply to cars.
        {950, 750, false, 0, 0},
    };
    for (const Exit& e : cases) check(e, false);
}

TEST_F(WrapAround, CyclistBorders) {
    const Exit cases[] = {
        {300, -100.5, true, 300, 700}, {300, -100, false, 0, 0}, {300, 700.5, true, 300, -100},
        {300, 700, false, 0, 0},       {-100.5, 300, true, 900, 300}, {-100, 300, false, 0, 0},
        {900.5, 300, true, -100, 300}, {900, 300, false, 0, 0},
    };
    for (const Exit& e : cases) check(e, true);
}

TEST_F(WrapAround, ACarLeavingAtTheTopComesBackFromTheBottomStillDrivingUp) {
    traffic::Vehicles list;
    auto car = standing(list, 400, -150, 0, false);
    int frames = 0;
    while (list[0] == car && frames++ < 60) {
        traffic::trafficLoop(list);
        PhysicsWorld::step();
    }
    ASSERT_NE(list[0], car);
    EXPECT_NEAR(list[0]->bodyB->GetPosition().y * S, 1100, 10);
    for (int i = 0; i < 10; ++i) {
        traffic::trafficLoop(list);
        PhysicsWorld::step();
    }
    EXPECT_EQ(list[0]->engineSpeed, 28);
    EXPECT_LT(list[0]->bodyB->GetLinearVelocity().y, 0);
    EXPECT_LT(list[0]->graphic->y(), 1100);
}

TEST_F(WrapAround, AParkedCarPushedOutComesBackDrivingAndTheFarSensorIsKept) {
    traffic::Vehicles list;
    auto parked = standing(list, 1210, 300, 30, false, true);
    auto distance = standing(list, 500, -210, 180, false, false, true);
    auto plain = standing(list, -210, 500, -90, false);
    traffic::trafficLoop(list);
    for (size_t i = 0; i < 3; ++i) EXPECT_NE(list[i]->bodyB, nullptr);
    // The parked car comes back as a driving car along its current angle, with a new appearance draw.
    EXPECT_FALSE(list[0]->Sp);
    EXPECT_EQ(list[0]->engineSpeed, 28);
    EXPECT_EQ(bodyInfo(list[0]->bodyB)->nume2, "DBot");
    EXPECT_NEAR(list[0]->ANGLE, 30 * DEG, 1e-6);
    EXPECT_FALSE(list[0]->hasDistance);
    EXPECT_TRUE(list[1]->hasDistance);
    EXPECT_FALSE(list[2]->hasDistance);
    int fixtures = 0;
    for (b2Fixture* f = list[1]->bodyB->GetFixtureList(); f; f = f->GetNext()) ++fixtures;
    EXPECT_EQ(fixtures, 3);
    // The replacements are stacked below the topmost child; the old graphics are gone.
    EXPECT_EQ(container->getChildAt(container->numChildren() - 1), top);
    EXPECT_EQ(parked->graphic->parent(), nullptr);
    EXPECT_EQ(world->GetBodyCount(), 3);
}

TEST_F(WrapAround, ACornerExitTakesTwoFrames) {
    traffic::Vehicles list;
    auto car = standing(list, 1250, -250, 0, false);
    car->info()->hit = true;
    traffic::trafficLoop(list);
    ASSERT_NE(list[0], car);
    auto first = list[0];
    // Test 1 caught it: the replacement keeps x = 1250, still past the right border.
    EXPECT_NEAR(first->bodyB->GetPosition().x * S, 1250, 1e-3);
    EXPECT_NEAR(first->bodyB->GetPosition().y * S, 1100, 1e-3);
    PhysicsWorld::step();
    traffic::trafficLoop(list);
    ASSERT_NE(list[0], first);
    EXPECT_NEAR(list[0]->bodyB->GetPosition().x * S, -100, 1e-3);
}

TEST_F(WrapAround, SameSeedSameTrafficFrameForFrame) {
    auto run = [&] {
        platform::Random::seed(42);
        PhysicsWorld::release();
        world = PhysicsWorld::create(&rules);
        container = std::make_shared<platform::Container>();
        container->addChild(std::make_shared<platform::Marker>());
        traffic::Vehicles cars, cyclists;
        for (int i = 0; i < 6; ++i)
            cars.push_back(traffic::makeCar(world, S, container,
                                            b2Vec2(static_cast<float>(3 + i * 0.4), static_cast<float>(i * 6)),
                                            0, i % 2 == 0));
        cyclists.push_back(traffic::makeCyclist(world, S, container, b2Vec2(1, 10), 90 * DEG));
        std::vector<double> trace;
        for (int f = 0; f < 400; ++f) {
            traffic::trafficLoop(cars);
            traffic::cyclistLoop(cyclists);
            PhysicsWorld::step();
            for (auto& list : {&cars, &cyclists})
                for (auto& v : *list) {
                    trace.push_back(v->TYPE);
                    trace.push_back(v->bodyB->GetPosition().x);
                    trace.push_back(v->bodyB->GetPosition().y);
                }
        }
        return trace;
    };
    auto a = run();
    auto b = run();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a, b);
    // The yard was recycled on the way: appearances changed.
    std::set<double> types;
    for (size_t i = 0; i < a.size(); i += 3) types.insert(a[i]);
    EXPECT_GT(types.size(), 5u);
}
