// Barriers: their box, their frame-by-frame timelines, and the traffic they hold back.
#include <utility>

#include "TrafficFixture.h"

namespace {

// Tests barriers built from hand-made markers, first alone and then with cars and the level's
// marker scan. A Senzor counts its own update() calls; while closed its sensor box sits on the
// marker, and to open it moves the box to the world origin. The tests therefore drive time by
// calling update() and read the state from the body's position. Positions are given in pixels and
// divided by S for the world, so 300 pixels become 10 units. The width and height passed to
// barrierMarker are those before rotation.
std::shared_ptr<platform::Marker> barrierMarker(const char* name, double x, double y, double w, double h,
                                                double rotation = 0) {
    auto m = std::make_shared<platform::Marker>();
    m->name = name;
    m->w = w;
    m->h = h;
    m->setX(x);
    m->setY(y);
    m->setRotation(rotation);
    return m;
}

// The frames (counting the first update as 1) in which the barrier stands open, up to `last`.
std::vector<std::pair<int, int>> openStretches(Senzor& s, int last) {
    std::vector<std::pair<int, int>> out;
    for (int f = 1; f <= last; ++f) {
        s.update();
        // Open means exactly at the origin, so a marker placed at (0, 0) would look open all the
        // time.
        const bool open = s.bodyB->GetPosition() == b2Vec2(0, 0);
        EXPECT_EQ(open, s.isOpen()) << "frame " << f;
        if (!open) continue;
        // Consecutive open frames are merged: frame 151 starts {151, 151} and frame 152 stretches
        // it to {151, 152}.
        if (!out.empty() && out.back().second == f - 1)
            out.back().second = f;
        else
            out.push_back({f, f});
    }
    return out;
}

}  // namespace

TEST_F(TrafficTest, BarrierTimelines) {
    struct Row {
        const char* marker;
        std::vector<std::pair<int, int>> open;
    };
    // The first opening lasts 10 frames and later ones 30, and each later closure is one frame
    // longer than the first. For bariera3, with period 150, frames 1 to 150 are closed, 151 to 160
    // open, 161 to 311 closed and 312 to 341 open.
    const Row rows[] = {
        {"bariera3", {{151, 160}, {312, 341}, {493, 522}, {674, 703}}},
        {"bariera0", {{391, 400}, {792, 821}, {1213, 1242}}},
        {"bariera1", {{301, 310}, {612, 641}}},
        {"bariera2", {{251, 260}, {512, 541}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.marker);
        Senzor s(world, S, barrierMarker(row.marker, 300, 150, 10, 60), Senzor::periodOf(row.marker));
        EXPECT_EQ(s.maxtime, Senzor::periodOf(row.marker));
        // Runs one frame past the last stretch, so a barrier that failed to close would give a
        // longer pair and the comparison would fail.
        EXPECT_EQ(openStretches(s, row.open.back().second + 1), row.open);
        // Closed again: back on its place.
        EXPECT_EQ(s.bodyB->GetPosition(), b2Vec2(10, 5));
    }
}

// The two differ in place and shape, so equal states show that timing depends on the period and
// the number of updates alone. By the timeline above, 1200 frames take in four openings.
TEST_F(TrafficTest, TwoBarriersWithOnePeriodOpenInStep) {
    Senzor a(world, S, barrierMarker("bariera2", 100, 100, 10, 60), 250);
    Senzor b(world, S, barrierMarker("bariera2", 600, 400, 60, 10), 250);
    for (int f = 1; f <= 1200; ++f) {
        a.update();
        b.update();
        ASSERT_EQ(a.isOpen(), b.isOpen()) << "frame " << f;
    }
}

TEST_F(TrafficTest, BarrierBoxIsTheMarkersAxisAlignedBoundingBox) {
    auto m = barrierMarker("bariera1", 450, 300, 60, 10, 90);
    Senzor s(world, S, m, 300);
    EXPECT_EQ(s.bodyB->GetType(), b2_staticBody);
    // The marker's turn goes into the box and not the body angle: 60 by 10 at 90 degrees becomes
    // 10 by 60, hence the half extents of 5 and 30 pixels below.
    EXPECT_EQ(s.bodyB->GetAngle(), 0);
    EXPECT_NEAR(s.position.x, 15, 1e-6);
    EXPECT_NEAR(s.position.y, 10, 1e-6);
    b2Fixture* f = s.bodyB->GetFixtureList();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetNext(), nullptr);
    EXPECT_TRUE(f->IsSensor());
    EXPECT_EQ(fixtureInfo(f), nullptr);
    EXPECT_NEAR(halfExtentX(f) * S, 5, 1e-4);
    EXPECT_NEAR(halfExtentY(f) * S, 30, 1e-4);
    BodyInfo* info = bodyInfo(s.bodyB);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->graphic, m);
    EXPECT_EQ(info->name, "bariera1");
    EXPECT_EQ(info->nume, "Bot");
    EXPECT_FALSE(info->nume2);
    EXPECT_EQ(std::count(Main::dinamicObjects.begin(), Main::dinamicObjects.end(), s.bodyB), 0);
    // The marker itself is never moved.
    for (int i = 0; i < 320; ++i) s.update();
    // The 320 updates include the opening at frames 301 to 310 and the closing after it, so the
    // box has moved both ways by now.
    EXPECT_EQ(m->x(), 450);
    EXPECT_EQ(m->y(), 300);
}

// The box is a sensor, which in Box2D reports contacts without pushing back, so the car halts
// through its own hit flag and must start again once the contact ends.
TEST_F(TrafficTest, BarrierHoldsTrafficAndLetsItThroughWhenItOpens) {
    // A car driving up towards a closed bariera3 across its lane.
    auto car = vehicle(9, 300, 700);
    Senzor gate(world, S, barrierMarker("bariera3", 300, 450, 60, 10), 150);
    // The count runs on through both loops: the first makes updates 1 to 150, all closed, and the
    // second 151 to 160, the whole first opening.
    int f = 0;
    for (; f < 150; ++f) {
        car->moveCar();
        gate.update();
        PhysicsWorld::step();
    }
    ASSERT_TRUE(car->info()->hit) << "the closed barrier stops the car";
    const double heldAt = car->bodyB->GetPosition().y * S;
    // The car drives towards smaller y. The barrier's lower edge is at 455, so the car's position
    // must stay more than 15 pixels short of it.
    EXPECT_GT(heldAt, 450 + 20);
    EXPECT_EQ(speed(car->bodyB), 0);
    // Frame 151 opens it: the contact ends in that step, and the car drives through.
    for (; f < 160; ++f) {
        car->moveCar();
        gate.update();
        PhysicsWorld::step();
    }
    EXPECT_FALSE(car->info()->hit);
    EXPECT_LT(car->bodyB->GetPosition().y * S, heldAt - 5);
}

// An open barrier is moved, not removed, so its sensor still reports contacts at the origin.
// Anything driving there is stopped as if by a closed barrier.
TEST_F(TrafficTest, AnOpenBarrierStopsWhateverReachesTheWorldOrigin) {
    Senzor gate(world, S, barrierMarker("bariera3", 500, 500, 60, 10), 150);
    for (int i = 0; i < 151; ++i) gate.update();
    ASSERT_TRUE(gate.isOpen());
    // A car driving up along x = 0 finds the box at the origin.
    auto car = vehicle(9, 0, 120);
    // The gate is not updated in this loop, so its count stays at 151 and the opening does not run
    // out while the car approaches. The limit of 60 ends the loop if no hit comes.
    for (int i = 0; i < 60 && !car->info()->hit; ++i) frame({car});
    ASSERT_TRUE(gate.isOpen());
    EXPECT_TRUE(car->info()->hit);
}

// One zero side is enough to refuse the marker, here width 0 with height 40. The error must name
// both the level and the marker, and no body may be left in the world.
TEST_F(TrafficTest, MarkerScanRefusesABarrierWithoutSize) {
    auto level = std::make_shared<platform::Clip>();
    level->addChild(barrierMarker("bariera2", 100, 100, 0, 40));
    traffic::Vehicles boti, cyclists;
    traffic::Barriers barriers;
    try {
        traffic::createFromMarkers(level, world, S, container, "Level 7", boti, cyclists, barriers);
        FAIL() << "a barrier needs a size";
    } catch (const platform::ArtError& e) {
        EXPECT_NE(std::string(e.what()).find("Level 7"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("bariera2"), std::string::npos) << e.what();
    }
    EXPECT_EQ(world->GetBodyCount(), 0);
}

TEST_F(TrafficTest, MarkerScanFollowsDisplayOrder) {
    auto level = std::make_shared<platform::Clip>();
    // Adds markers to the level in call order, which is the display order the scan follows. The 10
    // by 10 size matters for the barriers, which are refused without one.
    auto point = [&](const char* name, double x, double y, double rot = 0) {
        auto m = barrierMarker(name, x, y, 10, 10, rot);
        level->addChild(m);
        return m;
    };
    point("pozitieBotD", 100, 100, 90);
    point("bariera1", 300, 300);
    point("pozitieBot", 200, 100);
    point("biciclist", 100, 500, -90);
    point("bariera1", 400, 300);
    point("pozitieBotS", 600, 600, 45);
    point("somethingElse", 600, 600);
    // Inserted at the bottom, so that top remains the last child of the container.
    container->addChildAt(level, 0);
    traffic::Vehicles boti, cyclists;
    traffic::Barriers barriers;
    traffic::createFromMarkers(level, world, S, container, "Level 1", boti, cyclists, barriers);
    // Six of the seven markers produce something; "somethingElse" is passed over without an error.
    ASSERT_EQ(boti.size(), 3u);
    ASSERT_EQ(cyclists.size(), 1u);
    ASSERT_EQ(barriers.size(), 2u);
    EXPECT_TRUE(boti[0]->hasDistance);
    EXPECT_FALSE(boti[1]->hasDistance);
    EXPECT_TRUE(boti[2]->Sp);
    EXPECT_NEAR(boti[0]->ANGLE, 90 * DEG, 1e-9);
    EXPECT_NEAR(boti[2]->POSITION.x, 20, 1e-5);
    EXPECT_EQ(bodyInfo(cyclists[0]->bodyB)->name, "biciclist");
    EXPECT_EQ(barriers[0]->maxtime, 300);
    EXPECT_NEAR(barriers[1]->position.x, 400 / S, 1e-6);
    // Each traffic graphic below the topmost child, in scan order.
    const int n = container->numChildren();
    // Each new graphic goes in directly below top, so later ones lie nearer to it: boti[2] at n -
    // 2, the cyclist at n - 3 and boti[0] at n - 5.
    EXPECT_EQ(container->getChildAt(n - 1), top);
    EXPECT_EQ(container->getChildAt(n - 2), boti[2]->graphic);
    EXPECT_EQ(container->getChildAt(n - 3), cyclists[0]->graphic);
    EXPECT_EQ(container->getChildAt(n - 5), boti[0]->graphic);
    // Every barrier shows its state beside its marker, boom down while closed.
    ASSERT_TRUE(barriers[0]->state);
    EXPECT_EQ(barriers[0]->state->parent(), level.get());
    EXPECT_EQ(barriers[0]->state->currentFrame(), 1);
    // bariera1 has period 300, so update 301 is the first open one and switches the state clip to
    // frame 2.
    for (int i = 0; i < 301; ++i) barriers[0]->update();
    EXPECT_EQ(barriers[0]->state->currentFrame(), 2);
}
