// Convex outlines read from art markers, checked the way Box2D needs them before any body sees them.
#pragma once

#include <box2d/box2d.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/display/Geometry.h"

// How far a vehicle's outline and wheels may reach from its origin, in pixels (a truck is about 150 px long).
constexpr double MAX_OUTLINE_REACH = 1000;

// The points <prefix>1, <prefix>2, ... (pixels, in order) as a Box2D polygon in metres. Calls `fail`
// with what is wrong (and `fail` must not return) when there are not 3 to 8 points, one is not finite,
// one lies more than MAX_OUTLINE_REACH from the origin, two coincide for Box2D, the order is not strictly convex, or the outline has no area.
std::vector<b2Vec2> checkedOutline(const std::vector<platform::Point>& px, double worldScale,
                                   const std::string& prefix, const std::function<void(const std::string&)>& fail);
