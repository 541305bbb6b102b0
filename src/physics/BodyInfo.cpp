// Body and fixture records, owned per world so that they outlive the bodies they describe.
#include "physics/BodyInfo.h"

#include <map>
#include <vector>

namespace {

struct WorldRecords {
    uint64_t serial = 0;
    unsigned teardowns = 0;
    // Held by pointer because user data keeps raw addresses, which must survive the vector's
    // growth.
    std::vector<std::unique_ptr<BodyInfo>> bodies;
    std::vector<std::unique_ptr<FixtureInfo>> fixtures;
};

// Starts at 1, as 0 means no entry. Numbers are not reused, so a new world at a released world's
// address gets a different stamp.
uint64_t nextSerial = 1;

std::map<const b2World*, WorldRecords>& registry() {
    static std::map<const b2World*, WorldRecords> r;
    return r;
}

// Creates the entry on first attach; the stamp functions below only look it up, so asking never
// registers a world.
WorldRecords& recordsOf(const b2World* world) {
    auto& r = registry();
    auto it = r.find(world);
    if (it == r.end()) {
        it = r.emplace(world, WorldRecords{}).first;
        it->second.serial = nextSerial++;
    }
    return it->second;
}

}  // namespace

// Attaching again repoints the body, but the earlier record stays allocated until releaseRecords.
BodyInfo* attachBodyInfo(b2Body* body, BodyInfo info) {
    if (!body) return nullptr;
    auto& recs = recordsOf(body->GetWorld());
    recs.bodies.push_back(std::make_unique<BodyInfo>(std::move(info)));
    BodyInfo* p = recs.bodies.back().get();
    body->GetUserData().pointer = reinterpret_cast<uintptr_t>(p);
    return p;
}

FixtureInfo* attachFixtureInfo(b2Fixture* fixture, std::string tag) {
    if (!fixture) return nullptr;
    auto& recs = recordsOf(fixture->GetBody()->GetWorld());
    recs.fixtures.push_back(std::make_unique<FixtureInfo>(FixtureInfo{std::move(tag)}));
    FixtureInfo* p = recs.fixtures.back().get();
    fixture->GetUserData().pointer = reinterpret_cast<uintptr_t>(p);
    return p;
}

BodyInfo* bodyInfo(b2Body* body) {
    if (!body) return nullptr;
    return reinterpret_cast<BodyInfo*>(body->GetUserData().pointer);
}

FixtureInfo* fixtureInfo(b2Fixture* fixture) {
    if (!fixture) return nullptr;
    return reinterpret_cast<FixtureInfo*>(fixture->GetUserData().pointer);
}

// Pointers handed out for this world dangle afterwards; a later attach starts again with a fresh
// serial and zero teardowns.
void releaseRecords(const b2World* world) { registry().erase(world); }

WorldStamp worldStamp(const b2World* world) {
    auto& r = registry();
    auto it = r.find(world);
    if (it == r.end()) return {};
    return {it->second.serial, it->second.teardowns};
}

// Changes {3, 0} to {3, 1}, so stamps taken earlier stop matching while the records stay.
void noteTeardown(const b2World* world) {
    auto& r = registry();
    auto it = r.find(world);
    if (it != r.end()) ++it->second.teardowns;
}
