// The records hung on physics bodies and fixtures, and the per-world registry that owns them.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/display/DisplayObject.h"

// What the game knows about a body. An absent tag (nullopt) equals no tested value, not even "".
struct BodyInfo {
    std::shared_ptr<platform::DisplayObject> graphic;
    std::optional<std::string> name;
    std::optional<std::string> nume;
    std::optional<std::string> nume2;
    bool hit = false;
    bool alarma = false;
};

// The tag of a fixture. A fixture without a record differs from one whose tag is empty.
struct FixtureInfo {
    std::string name;
};

// The records are owned by the world they were attached in and live as long as it: destroying a body
// (and the teardown that destroys them all) leaves them in place, so every end-contact notification
// still finds them intact. PhysicsWorld::release and PhysicsWorld::create free them with the world;
// a world made by hand needs releaseRecords once its bodies are gone.
BodyInfo* attachBodyInfo(b2Body* body, BodyInfo info);
FixtureInfo* attachFixtureInfo(b2Fixture* fixture, std::string tag);

// The record of a body or fixture, nullptr when it carries none.
BodyInfo* bodyInfo(b2Body* body);
FixtureInfo* fixtureInfo(b2Fixture* fixture);

// Frees every record attached in `world`. Call only once no body of it is left to report a contact.
void releaseRecords(const b2World* world);

// Identifies one world's life and its teardowns: a vehicle built in a world keeps the stamp it saw,
// and touches its bodies only while the stamp is unchanged (they are gone after a teardown).
struct WorldStamp {
    uint64_t serial = 0;     // 0: the world has no registry (released or never used)
    unsigned teardowns = 0;  // how often every body of the world was destroyed
    bool operator==(const WorldStamp&) const = default;
};
WorldStamp worldStamp(const b2World* world);
// Records that every body of `world` has been destroyed.
void noteTeardown(const b2World* world);
