// One frame of physics: the world step with its contact rules and the sync, with the truck and trailer driving in a walled yard.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/Main.h"
#include "physics/MasinaCuRemorca.h"
#include "physics/PhysicsWorld.h"
#include "physics/custom_contact_listener.h"
#include "platform/display/Stage.h"
#include "platform/display/SymbolLibrary.h"

namespace {

// 150 static wall boxes: the edges of a 33 m yard and a few rows of posts inside it.
void buildWalls(b2World* world) {
    auto wallBox = [&](float x, float y, float hw, float hh) {
        b2BodyDef def;
        def.position.Set(x, y);
        b2Body* b = world->CreateBody(&def);
        b2PolygonShape s;
        s.SetAsBox(hw, hh);
        b->CreateFixture(&s, 0);
    };
    for (int i = 0; i < 25; ++i) {
        float t = 0.66f + i * 1.32f;
        wallBox(t, 0.2f, 0.66f, 0.1f);
        wallBox(t, 33.0f, 0.66f, 0.1f);
        wallBox(0.2f, t, 0.1f, 0.66f);
        wallBox(33.0f, t, 0.1f, 0.66f);
    }
    for (int i = 0; i < 50; ++i) wallBox(3.0f + (i % 10) * 3.0f, 3.0f + (i / 10) * 6.5f, 0.2f, 0.2f);
}

void BM_WorldStepWithTruck(benchmark::State& state) {
    auto& lib = platform::SymbolLibrary::instance();
    try {
        lib.load(HAULERBAY_ASSET_DIR);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    platform::stage().reset();
    custom_contact_listener rules;
    b2World* world = PhysicsWorld::create(&rules);
    auto container = std::make_shared<platform::Container>();
    container->addChild(std::make_shared<platform::Marker>());
    buildWalls(world);
    auto truck = std::make_unique<MasinaCuRemorca>(world, 30, container);
    truck->setProperties(1, b2Vec2(16.5f, 20.0f), 0);
    for (b2Body* b : std::initializer_list<b2Body*>{truck->bodyB, truck->rightWheel, truck->rightRearWheel,
                                                    truck->leftRearWheel, truck->leftWheel})
        Main::dinamicObjects.push_back(b);

    int frame = 0;
    for (auto _ : state) {
        // Circles in the yard: forward with the wheel turned right, now and then straight on.
        truck->getKeys(true, false, false, (frame / 60) % 3 != 0, false);
        PhysicsWorld::step();
        truck->driveCar();
        ++frame;
    }
    state.counters["bodies"] = world->GetBodyCount();
    truck.reset();
    PhysicsWorld::release();
    platform::stage().reset();
    lib.clear();
}
BENCHMARK(BM_WorldStepWithTruck);

}  // namespace
