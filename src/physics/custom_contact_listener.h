// The contact rules: collisions of the truck and its trailer cost life, strike alarms and sound horns; traffic sensors stop traffic.
#pragma once

#include <box2d/box2d.h>

class custom_contact_listener : public b2ContactListener {
public:
    // Impact flag: the truck or the trailer is in a collision. Kept from one level run to the next.
    static inline bool hit = false;

    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
};
