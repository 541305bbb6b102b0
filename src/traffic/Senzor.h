// A barrier: a static sensor box on a marker that holds traffic back, and opens on its timer.
#pragma once

#include <box2d/box2d.h>

#include <memory>

#include "platform/display/DisplayObject.h"

class Senzor {
public:
    // The box takes the marker's place and its size as shown in the level graphic (the bounding size
    // of a rotated marker), stays aligned with the level's axes and carries the marker as its graphic.
    // `state`, when given, is a drawing of the barrier that shows frame 1 while the box is in place
    // and frame 2 while it is away; it changes nothing else. The marker must have a size.
    Senzor(b2World* world, double world_scale, std::shared_ptr<platform::DisplayObject> marker, double period,
           std::shared_ptr<platform::Clip> state = nullptr);

    b2Body* bodyB = nullptr;
    b2Vec2 position{0.0f, 0.0f};
    double maxtime;
    double time;
    double passTime = 10;
    std::shared_ptr<platform::Clip> state;

    // One frame: count down, open by moving the box to the world origin, and close again once the
    // opening has run out. The first opening lasts 10 frames, every later one 30.
    void update();
    bool isOpen() const;

    // The closed period in frames of a barrier marker (bariera0 to bariera3), 0 for any other name.
    static double periodOf(const std::string& markerName);

private:
    void showState();
};
