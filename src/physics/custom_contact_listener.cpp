// The contact rules. They read only the body and fixture records and the bodies' velocities, and change
// only numbers and flags, so they are safe inside the world step.
#include "physics/custom_contact_listener.h"

#include <cmath>
#include <optional>
#include <string>

#include "app/Main.h"
#include "audio/SoundCues.h"
#include "physics/BodyInfo.h"
#include "physics/MasinaCuRemorca.h"
#include "physics/PhysicsWorld.h"

namespace {

// A tag test: an absent record or an absent tag equals nothing.
bool is(const BodyInfo* info, std::optional<std::string> BodyInfo::*tag, const char* value) {
    return info && info->*tag && *(info->*tag) == value;
}

// The truck chassis (either outline) or the trailer; wheels are not.
bool isPlayer(const BodyInfo* info) {
    return is(info, &BodyInfo::name, "Masina") || is(info, &BodyInfo::name, "graficaRemorca");
}

bool tagIs(const FixtureInfo* f, const char* value) { return f && f->name == value; }
// Only a fixture that carries a record can pass "its tag is not senzor".
bool tagIsNotSenzor(const FixtureInfo* f) { return f && f->name != "senzor"; }

double speedSum(const b2Body* body) {
    const b2Vec2& v = body->GetLinearVelocity();
    return std::fabs(v.x) + std::fabs(v.y);
}

void horn() { SoundCues::play("Claxon", 0, 0, 0.1); }

// `other` is the traffic body struck by the player body `player`.
void strikeTraffic(b2Body* player, b2Body* other, BodyInfo* otherInfo, FixtureInfo* otherFixture) {
    if (tagIsNotSenzor(otherFixture)) {
        custom_contact_listener::hit = true;
        Main::hitIsPlaying = false;
        MasinaCuRemorca::life -= speedSum(player) + speedSum(other);
        if (is(otherInfo, &BodyInfo::nume2, "SBot")) otherInfo->alarma = true;
    }
    if (is(otherInfo, &BodyInfo::nume2, "DBot") && Main::soundOn) horn();
}

// The pair's key, the same in either fixture order.
std::pair<const b2Fixture*, const b2Fixture*> pairOf(const b2Contact* c) {
    const b2Fixture* a = c->GetFixtureA();
    const b2Fixture* b = c->GetFixtureB();
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

}  // namespace

void custom_contact_listener::noteStepStart(b2World* world) {
    stepStart_.clear();
    for (const b2Body* b = world->GetBodyList(); b; b = b->GetNext()) stepStart_[b] = b->GetPosition();
}

void custom_contact_listener::worldCreated() {
    ended_.clear();
    stepStart_.clear();
}

bool custom_contact_listener::goesOn(b2Contact* contact) {
    auto it = ended_.find(pairOf(contact));
    if (it == ended_.end() || PhysicsWorld::steps() - it->second.step > SAME_CONTACT_STEPS) return false;
    const auto [first, second] = pairOf(contact);
    auto at = [](const b2Body* b) {
        auto s = stepStart_.find(b);
        return s == stepStart_.end() ? b->GetPosition() : s->second;
    };
    b2Vec2 apart = at(second->GetBody()) - at(first->GetBody());
    return (apart - it->second.apart).Length() < SAME_CONTACT_METRES;
}

void custom_contact_listener::BeginContact(b2Contact* contact) {
    b2Fixture* fixtureA = contact->GetFixtureA();
    b2Fixture* fixtureB = contact->GetFixtureB();
    b2Body* bodyA = fixtureA->GetBody();
    b2Body* bodyB = fixtureB->GetBody();
    BodyInfo* a = bodyInfo(bodyA);
    BodyInfo* b = bodyInfo(bodyB);
    FixtureInfo* fa = fixtureInfo(fixtureA);
    FixtureInfo* fb = fixtureInfo(fixtureB);

    if (goesOn(contact)) {
        // No new collision: only a traffic sensor's stop is applied again.
        if (a && b) {
            if (tagIs(fa, "senzor") && is(b, &BodyInfo::nume, "Bot")) a->hit = true;
            if (tagIs(fb, "senzor") && is(a, &BodyInfo::nume, "Bot")) b->hit = true;
        }
        return;
    }

    if (a && b) {
        // Any collision of the truck or the trailer with a recorded body.
        if (isPlayer(a) || isPlayer(b)) {
            hit = true;
            MasinaCuRemorca::life -= speedSum(bodyA) + speedSum(bodyB);
        }
        // Striking a cyclist's hull ends the run.
        if (is(b, &BodyInfo::name, "biciclist") && isPlayer(a) && tagIsNotSenzor(fb)) MasinaCuRemorca::life = 0;
        if (is(a, &BodyInfo::name, "biciclist") && isPlayer(b) && tagIsNotSenzor(fa)) MasinaCuRemorca::life = 0;
        // Traffic and barriers struck by the truck or the trailer.
        if (is(b, &BodyInfo::nume, "Bot") && isPlayer(a)) strikeTraffic(bodyA, bodyB, b, fb);
        if (is(a, &BodyInfo::nume, "Bot") && isPlayer(b)) strikeTraffic(bodyB, bodyA, a, fa);
        // A traffic sensor finding a road user or a barrier ahead stops its vehicle.
        if (tagIs(fa, "senzor") && is(b, &BodyInfo::nume, "Bot")) a->hit = true;
        if (tagIs(fb, "senzor") && is(a, &BodyInfo::nume, "Bot")) b->hit = true;
    } else {
        // The truck or the trailer against terrain.
        if (isPlayer(a)) {
            hit = true;
            Main::hitIsPlaying = false;
            MasinaCuRemorca::life -= speedSum(bodyA);
        }
        if (isPlayer(b)) {
            hit = true;
            Main::hitIsPlaying = false;
            MasinaCuRemorca::life -= speedSum(bodyB);
        }
    }
}

void custom_contact_listener::EndContact(b2Contact* contact) {
    // Only a contact ended inside a step can come back; a destroyed body's fixtures are met no more.
    const long now = PhysicsWorld::steps();
    std::erase_if(ended_, [now](const auto& e) { return now - e.second.step > SAME_CONTACT_STEPS; });
    if (contact->GetFixtureA()->GetBody()->GetWorld()->IsLocked()) {
        const auto [first, second] = pairOf(contact);
        auto at = [](const b2Body* b) {
            auto s = stepStart_.find(b);
            return s == stepStart_.end() ? b->GetPosition() : s->second;
        };
        ended_[pairOf(contact)] = {now, at(second->GetBody()) - at(first->GetBody())};
    }

    b2Fixture* fixtureA = contact->GetFixtureA();
    b2Fixture* fixtureB = contact->GetFixtureB();
    BodyInfo* a = bodyInfo(fixtureA->GetBody());
    BodyInfo* b = bodyInfo(fixtureB->GetBody());
    FixtureInfo* fa = fixtureInfo(fixtureA);
    FixtureInfo* fb = fixtureInfo(fixtureB);

    // The truck or the trailer leaves a recorded body, or the chassis leaves anything.
    if (a && b && (isPlayer(a) || isPlayer(b))) hit = false;
    if (is(a, &BodyInfo::name, "Masina")) hit = false;
    if (is(b, &BodyInfo::name, "Masina")) hit = false;
    // The road user or barrier ahead is gone: drive on.
    if (a && tagIs(fa, "senzor") && is(b, &BodyInfo::nume, "Bot")) a->hit = false;
    if (b && tagIs(fb, "senzor") && is(a, &BodyInfo::nume, "Bot")) b->hit = false;
}
