// Shared set-up of the physics tests: the small test art library, a fresh world and a level container.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "app/Main.h"
#include "physics/BodyInfo.h"
#include "physics/PhysicsWorld.h"
#include "platform/display/Stage.h"
#include "platform/display/SymbolLibrary.h"

// A record carrying a graphic and a name only.
inline BodyInfo named(std::shared_ptr<platform::DisplayObject> graphic, const char* name) {
    // The other fields stay unset, and the graphic may be null for tests that need no more than a
    // name.
    BodyInfo info;
    info.graphic = std::move(graphic);
    info.name = name;
    return info;
}

// Derived fixtures call SetUpWorld() from their own SetUp(), each with its listener. The state of
// Main and the stage is static and survives a test, so it is reset both before and after.
class PhysicsTest : public ::testing::Test {
protected:
    // `listener` is installed on the new world; nullptr installs none.
    void SetUpWorld(b2ContactListener* listener, const std::string& assets = HAULERBAY_SOURCE_DIR
                                                     "/tests/physics/fixtures") {
        platform::SymbolLibrary::instance().load(assets);
        platform::stage().reset();
        Main::pauzaOn = false;
        Main::exitScreenPop = false;
        Main::steeringWheel = 0;
        Main::soundOn = true;
        Main::interfata = nullptr;
        Main::takeEvents();
        world = PhysicsWorld::create(listener);
        container = std::make_shared<platform::Container>();
        // Stands in for the level's own graphic at index 0; createObject() inserts new graphics
        // directly above it.
        auto level = std::make_shared<platform::Marker>();
        level->name = "graphics";
        container->addChild(level);
    }
    void TearDown() override {
        // Released first, while a listener that is a member of the derived fixture is still alive.
        PhysicsWorld::release();
        Main::interfata = nullptr;
        Main::pauzaOn = false;
        Main::exitScreenPop = false;
        platform::stage().reset();
        platform::SymbolLibrary::instance().clear();
    }

    // A dynamic (or static) body with one box fixture, not registered anywhere.
    b2Body* box(b2Vec2 at, float halfW, float halfH, bool dynamic = true, bool sensor = false, int group = 0,
                float density = 1) {
        b2BodyDef def;
        def.type = dynamic ? b2_dynamicBody : b2_staticBody;
        def.position = at;
        b2Body* b = world->CreateBody(&def);
        b2PolygonShape s;
        s.SetAsBox(halfW, halfH);
        b2FixtureDef fd;
        fd.shape = &s;
        fd.density = density;
        fd.isSensor = sensor;
        // A shared negative group never collides in Box2D, a shared positive one always does, and
        // 0 leaves the choice to the category masks.
        fd.filter.groupIndex = static_cast<int16>(group);
        b->CreateFixture(&fd);
        return b;
    }

    static double halfExtentX(b2Fixture* f) { return extent(f, 0); }
    static double halfExtentY(b2Fixture* f) { return extent(f, 1); }

    // Not owned here. A test that calls PhysicsWorld::create() must store the result, because the
    // old pointer is no longer usable.
    b2World* world = nullptr;
    std::shared_ptr<platform::Container> container;

private:
    // The largest distance from the body's origin along one axis. It equals the half extent only
    // for a polygon centred on that origin, and the cast requires a polygon shape.
    static double extent(b2Fixture* f, int axis) {
        auto* poly = static_cast<b2PolygonShape*>(f->GetShape());
        double m = 0;
        for (int i = 0; i < poly->m_count; ++i)
            m = std::max(m, static_cast<double>(std::fabs(axis == 0 ? poly->m_vertices[i].x : poly->m_vertices[i].y)));
        return m;
    }
};
