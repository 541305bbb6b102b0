// The contact rules: collisions of the truck and its trailer cost life, strike alarms and sound horns; traffic sensors stop traffic.
#pragma once

#include <box2d/box2d.h>

#include <map>
#include <unordered_map>
#include <utility>

class custom_contact_listener : public b2ContactListener {
public:
    // Impact flag: the truck or the trailer is in a collision. Kept from one level run to the next.
    static inline bool hit = false;

    // The physics engine can report a resting contact as ending and beginning again within a step or
    // from one step to the next (a trailer pushed against a wall does, every step). A begin of the
    // same pair of fixtures within this many steps of its end, the bodies having moved less than a
    // pixel against each other in between, is that contact going on: it costs nothing and changes no
    // flag; a traffic sensor still sees it.
    static constexpr long SAME_CONTACT_STEPS = 3;
    static constexpr double SAME_CONTACT_METRES = 1.0 / 30.0;

    // Where every body of the world stands as a step starts; the world step calls it. Movement
    // "in between" is measured from step start to step start, since the engine reports contacts
    // also from inside a step, with bodies at intermediate places.
    static void noteStepStart(b2World* world);
    // A new world: nothing of the old one's contacts can come back.
    static void worldCreated();

    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;

private:
    // Whether this begin is the re-report of a contact that just ended.
    static bool goesOn(b2Contact* contact);
    struct Ended {
        long step;
        b2Vec2 apart;  // the second body's centre minus the first's, at the start of that step
    };
    // Contacts ended inside the last few steps, by their pair of fixtures (lower address first).
    static inline std::map<std::pair<const b2Fixture*, const b2Fixture*>, Ended> ended_;
    static inline std::unordered_map<const b2Body*, b2Vec2> stepStart_;
};
