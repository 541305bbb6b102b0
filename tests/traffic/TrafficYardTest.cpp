// Traffic in a level run: the traffic yard fixture started through the level setup and driven by the frame loop.
#include <nlohmann/json.hpp>

#include "../support/GameFixture.h"
#include "../support/RunGame.h"
#include "TrafficYard.h"
#include "runtime/Dump.h"
#include "runtime/GameHost.h"
#include "runtime/Input.h"
#include "traffic/Traffic.h"

namespace {
constexpr double S = Main::world_scale;
}

class TrafficYard : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        start(1);
    }

    void start(uint64_t seed) {
        host_.reset();
        resetProcessState();
        if (!std::filesystem::exists(dir_ / "assets")) trafficyard::compose(dir_ / "assets");
        Options o;
        o.headless = true;
        o.dataDir = (dir_ / "data").string();
        o.assets = (dir_ / "assets").string();
        o.seed = seed;
        host_ = std::make_unique<GameHost>(o);
        std::string err;
        ASSERT_TRUE(host_->start(err)) << err;
        m().skipPreloader();
        ASSERT_TRUE(startLevel(m(), 1, err)) << err;
        Main::takeEvents();
    }
    Main& m() { return *host_->main(); }
    nlohmann::json dumpLevel() { return nlohmann::json::parse(dumpJson(m(), host_->frames()))["level"]; }

    std::vector<std::string> events(const std::string& prefix) {
        std::vector<std::string> out;
        for (auto& e : Main::takeEvents())
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }

    // Moves a road user's body so that it stands at (x, y) pixels, keeping its heading.
    static void put(MasinaPeDrum& v, double x, double y) {
        v.bodyB->SetTransform(b2Vec2(static_cast<float>(x / S), static_cast<float>(y / S)), v.bodyB->GetAngle());
    }
};

TEST_F(TrafficYard, TheMarkersMakeTheYardsRoadUsersInTheirOrder) {
    auto level = dumpLevel();
    EXPECT_EQ(level["traffic"], 6);
    EXPECT_EQ(level["cyclists"], 1);
    EXPECT_EQ(level["barriers"], 1);
    // Three driving cars on the top lane, one with the far sensor on the bottom one, the parked cars.
    auto& boti = m().botiArray;
    ASSERT_EQ(boti.size(), 6u);
    for (int i : {0, 1, 2}) EXPECT_FALSE(boti[i]->hasDistance || boti[i]->Sp);
    EXPECT_TRUE(boti[3]->hasDistance && !boti[3]->Sp);
    for (int i : {4, 5}) EXPECT_TRUE(boti[i]->Sp);
    EXPECT_NEAR(boti[0]->POSITION.x * S, 160, 1e-3);
    EXPECT_NEAR(boti[0]->ANGLE, M_PI / 2, 1e-9);
    EXPECT_EQ(bodyInfo(m().biciclistiArray[0]->bodyB)->name, "biciclist");
    EXPECT_EQ(m().senzori[0]->maxtime, 150);
    // The trailer on top, the truck below it, every traffic graphic beneath both; only the bay's
    // footprint lies over them, so that its crosshair shows on the chassis.
    auto& c = *m().levelContainer;
    ASSERT_TRUE(m().bayFootprint);
    ASSERT_EQ(c.getChildAt(c.numChildren() - 1), m().bayFootprint);
    const int n = c.numChildren() - 1;
    EXPECT_EQ(c.getChildAt(n - 1), bodyInfo(MasinaCuRemorca::remorcaMasina)->graphic);
    EXPECT_EQ(c.getChildAt(n - 2), m().masina->newCar);
    for (auto& v : boti) EXPECT_LT(c.getChildIndex(v->graphic.get()), n - 2);
    // Sync order: trailer and its wheels, traffic in scan order, then chassis and wheels.
    auto& d = Main::dinamicObjects;
    ASSERT_EQ(d.size(), 3u + 7u + 5u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(d[3 + i], boti[i]->bodyB);
    EXPECT_EQ(d[9], m().biciclistiArray[0]->bodyB);
    EXPECT_EQ(d[10], m().masina->bodyB);
}

TEST_F(TrafficYard, TenMinutesWithAFixedSeedKeepTheLists) {
    const auto before = dumpLevel();
    const int bodies = m()._world->GetBodyCount();
    // Kept alive here, so that no replacement can reuse the address of the vehicle it replaced.
    std::vector<std::shared_ptr<MasinaPeDrum>> seen(m().botiArray.begin(), m().botiArray.end());
    int replaced = 0, opened = 0;
    for (int f = 0; f < 30 * 600; ++f) {
        frame();
        ASSERT_TRUE(m().levelRunning) << "the level ended at frame " << f;
        for (size_t i = 0; i < m().botiArray.size(); ++i)
            if (m().botiArray[i] != seen[i]) {
                seen[i] = m().botiArray[i];
                ++replaced;
            }
        opened += m().senzori[0]->isOpen();
    }
    const auto after = dumpLevel();
    for (const char* k : {"traffic", "cyclists", "barriers"}) EXPECT_EQ(after[k], before[k]) << k;
    EXPECT_EQ(m().botiArray.size(), 6u);
    // Traffic came round again and again, and the barrier let it through.
    EXPECT_GT(replaced, 40);
    EXPECT_GT(opened, 30 * 600 / 181 * 25);
    // Every replacement took its predecessor's place: no body was left behind.
    EXPECT_EQ(m()._world->GetBodyCount(), bodies);
    EXPECT_EQ(after["life"], 70) << "nothing struck the standing truck";
}

TEST_F(TrafficYard, TheSameSeedGivesTheSameTrafficFrameForFrame) {
    auto trace = [&] {
        std::vector<double> t;
        for (int f = 0; f < 600; ++f) {
            frame();
            for (auto* list : {&m().botiArray, &m().biciclistiArray})
                for (auto& v : *list) {
                    t.push_back(v->TYPE);
                    t.push_back(v->graphic->x());
                    t.push_back(v->graphic->y());
                }
        }
        return t;
    };
    auto a = trace();
    start(1);
    auto b = trace();
    EXPECT_EQ(a, b);
    start(2);
    EXPECT_NE(trace(), a) << "another seed, other appearances";
}

TEST_F(TrafficYard, StrikingACyclistEndsTheLevelAsLost) {
    frames(5);
    auto& cyclist = *m().biciclistiArray[0];
    b2Body* chassis = m().masina->bodyB;
    // The cyclist right against the standing truck's nose, riding into it.
    put(cyclist, chassis->GetPosition().x * S - 30, chassis->GetPosition().y * S - 30);
    frames(3);
    EXPECT_LT(MasinaCuRemorca::life, 0);
    EXPECT_FALSE(m().levelRunning);
    EXPECT_TRUE(m().getChildByName("Lost"));
    // The teardown retired the traffic but not the cyclist, whose body went with the world.
    for (auto& v : m().botiArray) EXPECT_EQ(v->bodyB, nullptr);
    EXPECT_NE(m().biciclistiArray[0]->bodyB, nullptr);
    EXPECT_EQ(m()._world->GetBodyCount(), 0);
}

TEST_F(TrafficYard, StrikingAParkedCarBlinksItsLightsAndSoundsTheAlarm) {
    frames(5);
    auto& parked = *m().botiArray[4];
    b2Body* chassis = m().masina->bodyB;
    // The truck drives into the parked car's side.
    put(parked, chassis->GetPosition().x * S - 30, chassis->GetPosition().y * S - 62);
    chassis->SetLinearVelocity(b2Vec2(-2, -1));
    const double life = MasinaCuRemorca::life;
    frames(2);
    EXPECT_LT(MasinaCuRemorca::life, life);
    EXPECT_TRUE(parked.isHit);
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(parked.graphic->clip("sLight" + std::to_string(i))->isPlaying());
    EXPECT_EQ(events("sound Alarma"), std::vector<std::string>{"sound Alarma 0 0 1"});
    // Reset while it sounds: the alarm stops with the car.
    m().resetLevel();
    EXPECT_EQ(events("sound-stop Alarma").size(), 1u);
}

TEST_F(TrafficYard, TheTruckNeverStopsTrafficButItsSensorCostsLifeAndSoundsTheHorn) {
    frames(5);
    auto& car = *m().botiArray[0];
    b2Body* chassis = m().masina->bodyB;
    // The top lane's first car with its sensor box over the truck's cab, not touching the hull.
    const double sensorY = car.graphic->getChildByName("senzor")->y();  // ahead is +x for this car
    put(car, chassis->GetPosition().x * S + sensorY - 10, chassis->GetPosition().y * S - 20);
    car.bodyB->SetLinearVelocity(b2Vec2(1, 0));
    const double life = MasinaCuRemorca::life;
    frame();
    EXPECT_LT(MasinaCuRemorca::life, life);
    EXPECT_FALSE(car.info()->hit);
    EXPECT_FALSE(events("sound Claxon").empty());
}

TEST_F(TrafficYard, LevelsOneToThreeStayCalm) {
    for (int level = 1; level <= 3; ++level) {
        const std::filesystem::path map = std::filesystem::path(HAULERBAY_SOURCE_DIR) / "assets" / "levels" /
                                          ("level" + std::to_string(level) + ".tmj");
        const auto design = TiledLevel::load(map);
        for (const auto& mk : design.markers)
            EXPECT_FALSE(traffic::isTrafficMarker(mk.name) || traffic::isBarrierMarker(mk.name) ||
                         mk.name == "biciclist")
                << "level " << level << " has " << mk.name;
    }
}

TEST(TrafficYardScreens, ScreenshotsOfTheYard) {
    rungame::TempDir dir;
    const auto assets = trafficyard::compose(dir / "assets");
    const auto shot = dir / "yard.png";
    auto r = rungame::runScript("level 1\nframes 400\ndump\nscreenshot " + shot.string() + "\n", dir,
                                {"--assets", assets.string(), "--seed", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.dumps.size(), 1u);
    EXPECT_EQ(r.dumps[0]["level"]["traffic"], 6);
    EXPECT_EQ(rungame::pngSize(shot), std::make_pair(1280u, 720u));
}
