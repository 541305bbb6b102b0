// Shared set-up of the traffic tests: the built art library, a real world with the contact rules, and helpers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../physics/PhysicsFixture.h"
#include "physics/custom_contact_listener.h"
#include "platform/core/Clock.h"
#include "traffic/MasinaPeDrum.h"
#include "traffic/Senzor.h"
#include "traffic/Traffic.h"

class TrafficTest : public PhysicsTest {
protected:
    static constexpr double S = Main::world_scale;
    static constexpr double DEG = M_PI / 180.0;

    void SetUp() override {
        SetUpWorld(&rules, HAULERBAY_ASSET_DIR);
        platform::Timers::instance().clear();
        platform::Clock::useVirtual(true);
        platform::Clock::reset();
        platform::Random::seed(7);
        // A stand-in for the truck on top of the container, as in a level run.
        top = std::make_shared<platform::Marker>();
        top->name = "truck";
        container->addChild(top);
    }
    void TearDown() override {
        platform::Timers::instance().clear();
        PhysicsTest::TearDown();
    }

    // A vehicle at (x, y) pixels heading `deg`, on appearance `type`.
    std::shared_ptr<MasinaPeDrum> vehicle(double type, double x, double y, double deg = 0, bool hasDistance = false,
                                          bool parked = false) {
        auto v = std::make_shared<MasinaPeDrum>(world, S, container);
        v->setProperties(type, b2Vec2(static_cast<float>(x / S), static_cast<float>(y / S)), deg * DEG, hasDistance,
                         28, parked);
        return v;
    }

    // One frame of the yard: every vehicle moves, then the world steps and the graphics follow.
    void frame(const std::vector<std::shared_ptr<MasinaPeDrum>>& vehicles) {
        for (auto& v : vehicles) v->moveCar();
        PhysicsWorld::step();
    }

    // Advances the game clock and fires the timers that are due.
    static void advanceMs(double ms) {
        platform::Clock::advance(ms);
        platform::Timers::instance().update();
    }

    static double speed(b2Body* b) { return b->GetLinearVelocity().Length(); }

    static std::vector<std::string> soundEvents() {
        std::vector<std::string> out;
        for (auto& e : Main::takeEvents())
            if (e.rfind("sound", 0) == 0) out.push_back(e);
        return out;
    }

    custom_contact_listener rules;
    std::shared_ptr<platform::Marker> top;
};
