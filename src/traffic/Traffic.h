// The yard's traffic as a whole: road users and barriers from the level's markers, the per-frame
// loops that move them and bring back in whatever leaves the yard, and their retirement.
#pragma once

#include <box2d/box2d.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/display/DisplayObject.h"
#include "traffic/MasinaPeDrum.h"
#include "traffic/Senzor.h"

namespace traffic {

using Vehicles = std::vector<std::shared_ptr<MasinaPeDrum>>;
using Barriers = std::vector<std::shared_ptr<Senzor>>;

// The markers that create something, and what.
bool isTrafficMarker(const std::string& name);  // pozitieBot, pozitieBotD, pozitieBotS
bool isBarrierMarker(const std::string& name);  // bariera0 to bariera3

// Visits the children of `levelGraphics` in display order and creates one road user per traffic
// marker (into `boti`), one cyclist per `biciclist` (into `cyclists`) and one barrier per barrier
// marker (into `barriers`). The level graphic must stand in `container`, which is neither scaled nor
// moved yet. Barrier markers are checked first: one without a size throws platform::ArtError naming
// `levelName`, before anything is created.
void createFromMarkers(const std::shared_ptr<platform::Clip>& levelGraphics, b2World* world, double worldScale,
                       const std::shared_ptr<platform::Container>& container, const std::string& levelName,
                       Vehicles& boti, Vehicles& cyclists, Barriers& barriers);

// A driving car, a car with the far sensor, a parked car and a cyclist, as their markers make them.
std::shared_ptr<MasinaPeDrum> makeCar(b2World* world, double worldScale,
                                      const std::shared_ptr<platform::Container>& container, b2Vec2 position,
                                      double angle, bool hasDistance);
std::shared_ptr<MasinaPeDrum> makeParkedCar(b2World* world, double worldScale,
                                            const std::shared_ptr<platform::Container>& container,
                                            b2Vec2 position, double angle);
std::shared_ptr<MasinaPeDrum> makeCyclist(b2World* world, double worldScale,
                                          const std::shared_ptr<platform::Container>& container, b2Vec2 position,
                                          double angle);

// One frame of the traffic: every slot moves, then its borders are tested (y < -200, y > 1200,
// x > 1200, x < -200 on the graphic's place) and a vehicle past one is replaced by a driving car
// entering on the far side, in the same slot.
void trafficLoop(Vehicles& boti);
// The same for cyclists, with their own borders (y < -100, y > 700, x < -100, x > 900).
void cyclistLoop(Vehicles& cyclists);
// One tick of every barrier, in list order.
void barrierTicks(Barriers& barriers);
// Retires every vehicle of the list (kill), in list order.
void retire(Vehicles& vehicles);

}  // namespace traffic
