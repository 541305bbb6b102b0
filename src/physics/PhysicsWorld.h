// The physics world of a level run: creation, the per-frame step with the graphics sync, body destruction and teardown.
#pragma once

#include <box2d/box2d.h>

class PhysicsWorld {
public:
    // Replaces Main::_world by a new world with no gravity, sleeping allowed and `listener` installed;
    // Main::dinamicObjects becomes an empty list. The previous world is released first (see release).
    // Forces are not cleared by the engine's step: step() clears them itself after the sync.
    static b2World* create(b2ContactListener* listener);

    // One frame of the current world: the engine step (contact notifications arrive during it),
    // the sync of every body of Main::dinamicObjects, then the clearing of every force.
    static void step(double timeStep = 1.0 / 30.0, int velocityIterations = 8, int positionIterations = 3);
    // Engine steps taken by step() since the process started; the step under way counts during it.
    static long steps() { return steps_; }

    // Writes each registered body's place to its graphic: x, y = position x world_scale,
    // rotation = angle in degrees (the graphic keeps it within [-180, 180]).
    static void sync();

    // Destroys a body and takes it out of Main::dinamicObjects at once. Its end contacts are reported
    // while its records are intact. Asked for inside the step, the destruction waits until the step ends.
    static void destroyBody(b2Body* body);

    // Teardown: destroys every body of the world one by one, so that end contacts fire while every
    // record is intact. The world itself stays (empty) until release or the next create.
    static void destroyAllBodies(b2World* world);

    // Destroys every body of Main::_world, deletes the world, frees its records and clears
    // Main::_world and Main::dinamicObjects. Nothing happens without a world.
    static void release();

private:
    static void flushPending(b2World* world);
    static inline long steps_ = 0;
};
