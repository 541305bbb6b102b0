// The physics world of a level run: creation, step + sync + force clearing, destruction and teardown.
#include "physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/Main.h"
#include "physics/BodyInfo.h"
#include "physics/custom_contact_listener.h"

namespace {
// Bodies whose destruction was asked for while their world was stepping, with that world.
std::vector<std::pair<b2World*, b2Body*>> pendingDestroy;

void forget(b2Body* body) {
    auto& d = Main::dinamicObjects;
    d.erase(std::remove(d.begin(), d.end(), body), d.end());
}
}  // namespace

b2World* PhysicsWorld::create(b2ContactListener* listener) {
    release();
    auto* world = new b2World(b2Vec2(0.0f, 0.0f));
    world->SetAllowSleeping(true);
    world->SetAutoClearForces(false);
    world->SetContactListener(listener);
    custom_contact_listener::worldCreated();
    // A registry left by an unreleased world at the same address belongs to no living body.
    releaseRecords(world);
    Main::dinamicObjects = {};
    Main::_world = world;
    return world;
}

void PhysicsWorld::step(double timeStep, int velocityIterations, int positionIterations) {
    b2World* world = Main::_world;
    if (!world) return;
    ++steps_;
    custom_contact_listener::noteStepStart(world);
    world->Step(static_cast<float>(timeStep), velocityIterations, positionIterations);
    flushPending(world);
    sync();
    world->ClearForces();
}

void PhysicsWorld::sync() {
    const double scale = Main::world_scale;
    for (b2Body* body : Main::dinamicObjects) {
        BodyInfo* info = bodyInfo(body);
        if (!info || !info->graphic) continue;
        const b2Vec2& p = body->GetPosition();
        info->graphic->setX(p.x * scale);
        info->graphic->setY(p.y * scale);
        info->graphic->setRotation(body->GetAngle() * 180.0 / M_PI);
    }
}

void PhysicsWorld::destroyBody(b2Body* body) {
    if (!body) return;
    forget(body);
    b2World* world = body->GetWorld();
    const std::pair<b2World*, b2Body*> entry{world, body};
    if (world->IsLocked()) {
        if (std::find(pendingDestroy.begin(), pendingDestroy.end(), entry) == pendingDestroy.end())
            pendingDestroy.push_back(entry);
        return;
    }
    std::erase(pendingDestroy, entry);
    world->DestroyBody(body);
}

void PhysicsWorld::destroyAllBodies(b2World* world) {
    if (!world) return;
    if (world->IsLocked()) {
        for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) destroyBody(b);
        noteTeardown(world);
        return;
    }
    // Every body goes now, the ones waiting included.
    std::erase_if(pendingDestroy, [world](const auto& e) { return e.first == world; });
    while (b2Body* b = world->GetBodyList()) {
        forget(b);
        world->DestroyBody(b);
    }
    noteTeardown(world);
}

void PhysicsWorld::release() {
    b2World* world = Main::_world;
    if (!world) return;
    destroyAllBodies(world);
    Main::_world = nullptr;
    // Deleting the world reports nothing more, so its records can go first.
    releaseRecords(world);
    std::erase_if(pendingDestroy, [world](const auto& e) { return e.first == world; });
    delete world;
    Main::dinamicObjects.clear();
}

void PhysicsWorld::flushPending(b2World* world) {
    std::vector<b2Body*> mine;
    std::erase_if(pendingDestroy, [&](const auto& e) {
        if (e.first != world) return false;
        mine.push_back(e.second);
        return true;
    });
    for (b2Body* b : mine) world->DestroyBody(b);
}
