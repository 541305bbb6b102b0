// Road users on a real world: their body and records, driving and stopping for what is ahead, the alarm, the draws.
#include <array>
#include <cmath>

#include "TrafficFixture.h"

namespace {

int fixtureCount(b2Body* b) {
    int n = 0;
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) ++n;
    return n;
}

// The fixtures in creation order (Box2D keeps the newest first).
std::vector<b2Fixture*> fixtures(b2Body* b) {
    std::vector<b2Fixture*> out;
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) out.insert(out.begin(), f);
    return out;
}

b2Vec2 boxCentre(b2Fixture* f) { return static_cast<b2PolygonShape*>(f->GetShape())->m_centroid; }

}  // namespace

TEST_F(TrafficTest, BuildsOneBodyWithHullSensorsAndRecords) {
    auto car = vehicle(3, 300, 200, 90, true);
    auto parked = vehicle(2, 500, 200, 0, false, true);
    auto cyclist = traffic::makeCyclist(world, S, container, b2Vec2(10, 10), 0);

    // The graphics go just below the topmost child, in creation order.
    ASSERT_EQ(container->numChildren(), 5);
    EXPECT_EQ(container->getChildAt(1), car->graphic);
    EXPECT_EQ(container->getChildAt(3), cyclist->graphic);
    EXPECT_EQ(container->getChildAt(4), top);
    EXPECT_EQ(car->graphic->currentFrame(), 3);
    // Not placed until the next sync.
    EXPECT_EQ(car->graphic->x(), 0);

    b2Body* b = car->bodyB;
    EXPECT_EQ(b->GetType(), b2_dynamicBody);
    EXPECT_FLOAT_EQ(b->GetLinearDamping(), 1);
    EXPECT_FLOAT_EQ(b->GetAngularDamping(), 10);
    EXPECT_FALSE(b->IsSleepingAllowed());
    EXPECT_NEAR(b->GetPosition().x, 10, 1e-5);
    EXPECT_NEAR(b->GetAngle(), 90 * DEG, 1e-6);
    EXPECT_EQ(std::count(Main::dinamicObjects.begin(), Main::dinamicObjects.end(), b), 1);

    BodyInfo* info = bodyInfo(b);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->graphic, car->graphic);
    EXPECT_FALSE(info->name);
    EXPECT_EQ(info->nume, "Bot");
    EXPECT_EQ(info->nume2, "DBot");
    EXPECT_EQ(bodyInfo(parked->bodyB)->nume2, "SBot");
    EXPECT_EQ(bodyInfo(cyclist->bodyB)->name, "biciclist");
    EXPECT_EQ(bodyInfo(cyclist->bodyB)->nume2, "DBot");

    // Hull, far sensor, near sensor.
    auto fs = fixtures(b);
    ASSERT_EQ(fs.size(), 3u);
    EXPECT_FALSE(fs[0]->IsSensor());
    EXPECT_FLOAT_EQ(fs[0]->GetDensity(), 2);
    EXPECT_FLOAT_EQ(fs[0]->GetFriction(), 1);
    EXPECT_EQ(fs[0]->GetFilterData().groupIndex, 0);
    ASSERT_TRUE(fixtureInfo(fs[0]));
    EXPECT_EQ(fixtureInfo(fs[0])->name, "");
    auto senzor = car->graphic->getChildByName("senzor");
    ASSERT_TRUE(senzor);
    for (int i : {1, 2}) {
        EXPECT_TRUE(fs[i]->IsSensor());
        EXPECT_FLOAT_EQ(fs[i]->GetDensity(), 0);
        ASSERT_TRUE(fixtureInfo(fs[i]));
        EXPECT_EQ(fixtureInfo(fs[i])->name, "senzor");
        EXPECT_NEAR(halfExtentX(fs[i]) * 2 * S, senzor->width(), 1e-3);
    }
    EXPECT_NEAR(boxCentre(fs[1]).y * S, senzor->y() - 250, 1e-3);
    EXPECT_NEAR(boxCentre(fs[2]).y * S, senzor->y(), 1e-3);
    // Without hasDistance there is no far sensor.
    EXPECT_EQ(fixtureCount(parked->bodyB), 2);
}

TEST_F(TrafficTest, AppearanceZeroShowsTheFirstFrame) {
    auto car = vehicle(0, 100, 100);
    EXPECT_EQ(car->TYPE, 0);
    EXPECT_EQ(car->graphic->currentFrame(), 1);
}

TEST_F(TrafficTest, AppearanceDraws) {
    std::array<int, 17> cars{}, parked{}, cyclists{};
    const int n = 28000;
    for (int i = 0; i < n; ++i) {
        cars.at(static_cast<size_t>(MasinaPeDrum::drawCarType()))++;
        parked.at(static_cast<size_t>(MasinaPeDrum::drawParkedType()))++;
        cyclists.at(static_cast<size_t>(MasinaPeDrum::drawCyclistType()))++;
    }
    // A car is 0 to 14, the two ends half as likely as each of 1 to 13.
    for (int t = 1; t <= 13; ++t) EXPECT_NEAR(cars[t], n / 14.0, n / 14.0 * 0.12) << t;
    EXPECT_NEAR(cars[0], n / 28.0, n / 28.0 * 0.15);
    EXPECT_NEAR(cars[14], n / 28.0, n / 28.0 * 0.15);
    EXPECT_EQ(cars[15] + cars[16], 0);
    // A parked car is 0 to 8; a cyclist 15 or 16 (14 needs a draw of exactly 0).
    for (int t = 9; t <= 16; ++t) EXPECT_EQ(parked[t], 0);
    EXPECT_NEAR(parked[8], n / 16.0, n / 16.0 * 0.15);
    EXPECT_EQ(cyclists[15] + cyclists[16], n);
    EXPECT_NEAR(cyclists[15], n / 2.0, n * 0.03);
}

TEST_F(TrafficTest, SensorContactStopsDeadAndTheCarStartsFromRestWhenItEnds) {
    auto car = vehicle(9, 300, 600);
    for (int i = 0; i < 30; ++i) frame({car});
    ASSERT_GT(speed(car->bodyB), 3);
    ASSERT_LT(car->bodyB->GetLinearVelocity().y, 0) << "forward is up on screen";
    ASSERT_FALSE(car->info()->hit);

    // A parked car just ahead: the near sensor finds it, the next move stops the car dead.
    const double front = car->bodyB->GetPosition().y * S;
    auto obstacle = vehicle(4, 300, front - 80, 0, false, true);
    PhysicsWorld::step();
    int frames = 0;
    while (!car->info()->hit && frames++ < 10) frame({car});
    ASSERT_TRUE(car->info()->hit);
    car->moveCar();
    EXPECT_EQ(speed(car->bodyB), 0);
    for (int i = 0; i < 10; ++i) frame({car});
    EXPECT_EQ(speed(car->bodyB), 0);
    const float stoppedAt = car->bodyB->GetPosition().y;

    // The obstacle leaves: its end contact frees the car, which starts again from rest.
    obstacle->kill();
    EXPECT_FALSE(car->info()->hit);
    frame({car});
    const double first = speed(car->bodyB);
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 0.5);
    frame({car});
    EXPECT_GT(speed(car->bodyB), first);
    EXPECT_LT(car->bodyB->GetPosition().y, stoppedAt);
}

TEST_F(TrafficTest, HeldByTwoDrivesOnAsSoonAsEitherLeaves) {
    auto car = vehicle(9, 300, 600);
    const double sensorY = 600 + car->graphic->getChildByName("senzor")->y();
    auto a = vehicle(4, 290, sensorY - 30, 90, false, true);
    auto b = vehicle(4, 310, sensorY - 30, 90, false, true);
    frame({car});
    frame({car});
    ASSERT_TRUE(car->info()->hit);
    b->kill();
    EXPECT_FALSE(car->info()->hit) << "one of the two left: the car drives on";
    frame({car});
    EXPECT_GT(speed(car->bodyB), 0);
    // a still overlaps the sensor but began its contact before: no new begin, the car keeps driving.
    EXPECT_FALSE(car->info()->hit);
}

TEST_F(TrafficTest, SideHitLeavesNoSidewaysSpeedAndTheHeadingComesBack) {
    auto car = vehicle(2, 300, 300, 90);
    for (int i = 0; i < 10; ++i) frame({car});
    b2Body* b = car->bodyB;
    b->SetLinearVelocity(b2Vec2(4, 3));  // forward is +x here; 3 m/s sideways
    b->SetTransform(b->GetPosition(), static_cast<float>(120 * DEG));
    b->SetAngularVelocity(2);
    car->moveCar();
    EXPECT_NEAR(b->GetAngle(), 90 * DEG, 1e-6);
    // The sideways part is taken along the turned body's axis before the heading is restored.
    const b2Vec2 turnedAxis(static_cast<float>(-std::sin(120 * DEG)), static_cast<float>(std::cos(120 * DEG)));
    const float along = b2Dot(b2Vec2(4, 3), turnedAxis);
    EXPECT_NEAR(b->GetLinearVelocity().x, along * turnedAxis.x, 1e-4);
    EXPECT_NEAR(b->GetLinearVelocity().y, along * turnedAxis.y, 1e-4);
    // Once the spin has died down, a straight course along the heading again.
    for (int i = 0; i < 30; ++i) frame({car});
    car->moveCar();
    EXPECT_NEAR(b->GetLinearVelocity().y, 0, 1e-2);
    EXPECT_GT(b->GetLinearVelocity().x, 0);
}

TEST_F(TrafficTest, ParkedCarGetsNoForceAndKeepsWhatACollisionGives) {
    auto parked = vehicle(5, 300, 300, 30, false, true);
    frame({parked});
    EXPECT_EQ(speed(parked->bodyB), 0);
    parked->bodyB->SetLinearVelocity(b2Vec2(1, 0));
    parked->bodyB->SetTransform(parked->bodyB->GetPosition(), 1.0f);
    parked->moveCar();
    EXPECT_FLOAT_EQ(parked->bodyB->GetLinearVelocity().x, 1);
    EXPECT_FLOAT_EQ(parked->bodyB->GetAngle(), 1.0f);
}

class AlarmTest : public TrafficTest {
protected:
    std::shared_ptr<platform::Clip> light(MasinaPeDrum& car, int n) {
        return car.graphic->clip("sLight" + std::to_string(n));
    }
    bool lightsIdle(MasinaPeDrum& car) {
        for (int n = 1; n <= 4; ++n) {
            auto l = light(car, n);
            if (!l || l->isPlaying() || l->currentFrame() != 1) return false;
        }
        return true;
    }
    bool lightsBlinking(MasinaPeDrum& car) {
        for (int n = 1; n <= 4; ++n)
            if (!light(car, n)->isPlaying()) return false;
        return true;
    }
    // The contact rules' way of asking for the alarm, consumed by the next move.
    void strike(MasinaPeDrum& car) {
        car.info()->alarma = true;
        car.moveCar();
    }
};

TEST_F(AlarmTest, StrikeBlinksAndSoundsOnceAndDoesNotRestartWhileItRuns) {
    auto car = vehicle(1, 300, 300, 0, false, true);
    ASSERT_TRUE(lightsIdle(*car));
    soundEvents();
    strike(*car);
    EXPECT_FALSE(car->info()->alarma);
    EXPECT_TRUE(car->isHit);
    EXPECT_TRUE(car->isAlarmaSnd);
    EXPECT_TRUE(lightsBlinking(*car));
    EXPECT_TRUE(car->timerRunning());
    EXPECT_EQ(soundEvents(), std::vector<std::string>{"sound Alarma 0 0 1"});

    // Struck again 5 s later: nothing restarts, so the timer still ends 8 s after the first strike.
    advanceMs(5000);
    strike(*car);
    EXPECT_TRUE(soundEvents().empty());
    advanceMs(2999);
    EXPECT_TRUE(car->isHit);
    advanceMs(2);
    EXPECT_FALSE(car->isHit);
    EXPECT_TRUE(lightsIdle(*car));
    // The timer ended it first: the sound plays on, and its end still runs isFinished later.
    EXPECT_TRUE(car->isAlarmaSnd);

    // Struck after the alarm ended: a new one starts.
    strike(*car);
    EXPECT_TRUE(car->isHit);
    EXPECT_EQ(soundEvents(), std::vector<std::string>{"sound Alarma 0 0 1"});
}

TEST_F(AlarmTest, WithSoundOffItBlinksEightSecondsInSilence) {
    Main::soundOn = false;
    auto car = vehicle(8, 300, 300, 0, false, true);
    soundEvents();
    strike(*car);
    EXPECT_TRUE(car->isHit);
    EXPECT_FALSE(car->isAlarmaSnd);
    EXPECT_TRUE(soundEvents().empty());
    advanceMs(7999);
    EXPECT_TRUE(lightsBlinking(*car));
    advanceMs(1);
    EXPECT_FALSE(car->isHit);
    EXPECT_TRUE(lightsIdle(*car));
    EXPECT_FALSE(car->timerRunning());
}

TEST_F(AlarmTest, SoundEndStopsTheLightsAndTheTimer) {
    auto car = vehicle(3, 300, 300, 0, false, true);
    strike(*car);
    car->isFinished();
    EXPECT_FALSE(car->isHit);
    EXPECT_FALSE(car->isAlarmaSnd);
    EXPECT_FALSE(car->timerRunning());
    EXPECT_TRUE(lightsIdle(*car));
}

TEST_F(AlarmTest, RetiringStopsTheSoundAndLateTimersDoNothing) {
    auto car = vehicle(6, 300, 300, 0, false, true);
    auto other = vehicle(7, 500, 300, 0, false, true);
    strike(*car);
    strike(*other);
    soundEvents();
    auto graphic = car->graphic;
    car->kill();
    auto stops = soundEvents();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], "sound-stop Alarma");
    EXPECT_FALSE(car->isAlarmaSnd);
    EXPECT_EQ(graphic->parent(), nullptr);
    EXPECT_EQ(std::count(Main::dinamicObjects.begin(), Main::dinamicObjects.end(), car->bodyB), 0);
    EXPECT_EQ(car->bodyB, nullptr);
    car->kill();  // a second retirement does nothing
    EXPECT_TRUE(soundEvents().empty());

    // The timer of the retired car finds nobody; the other car's alarm still ends on time.
    EXPECT_TRUE(lightsBlinking(*car));
    advanceMs(8000);
    EXPECT_TRUE(lightsBlinking(*car)) << "a retired car's lights are not touched";
    EXPECT_TRUE(lightsIdle(*other));
    // A vehicle gone entirely: its timer fires into nothing.
    strike(*other);
    other.reset();
    advanceMs(8000);
}

TEST_F(TrafficTest, RetiringOneCyclistRemovesOnlyItsGraphic) {
    auto a = traffic::makeCyclist(world, S, container, b2Vec2(5, 5), 0);
    auto b = traffic::makeCyclist(world, S, container, b2Vec2(8, 5), 0);
    a->kill();
    EXPECT_EQ(a->graphic->parent(), nullptr);
    EXPECT_EQ(b->graphic->parent(), container.get());
    EXPECT_EQ(world->GetBodyCount(), 1);
}

TEST_F(TrafficTest, BadArtIsRefusedBeforeAnyBody) {
    auto car = std::make_shared<MasinaPeDrum>(world, S, container);
    try {
        car->setProperties(17, b2Vec2(1, 1));
        FAIL() << "frame 17 does not exist";
    } catch (const platform::ArtError& e) {
        EXPECT_NE(std::string(e.what()).find("\"Bot\", frame 17"), std::string::npos) << e.what();
    }
    EXPECT_EQ(world->GetBodyCount(), 0);
}
