/*
 * Measures a drive from the live physics world, one sample per frame. Each sample takes the rig's
 * gap to the terrain, notes road users close by and follows the chassis' speed along its heading
 * to count reversing manoeuvres. State carries over between samples, so one meter belongs to one
 * drive. Box2D works in metres; multiplying by world_scale gives the pixels used in the results.
 */
#include "DriveFigures.h"

#include <box2d/b2_distance.h>
#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "app/Main.h"
#include "physics/MasinaCuRemorca.h"
#include "traffic/MasinaPeDrum.h"

double wallClearance(Main& m) {
    if (!m.masina || !m.masina->bodyB || !MasinaCuRemorca::remorcaMasina) return 1e9;
    const double sc = m.masina->world_scale;
    b2World* world = m.masina->bodyB->GetWorld();
    double best = 1e9;
    for (b2Body* rigBody : {m.masina->bodyB, MasinaCuRemorca::remorcaMasina}) {
        for (b2Fixture* rf = rigBody->GetFixtureList(); rf; rf = rf->GetNext()) {
            if (rf->IsSensor()) continue;
            for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
                if (b->GetType() != b2_staticBody || b->GetUserData().pointer != 0) continue;  // terrain only
                for (b2Fixture* wf = b->GetFixtureList(); wf; wf = wf->GetNext()) {
                    b2DistanceInput in;
                    in.proxyA.Set(rf->GetShape(), 0);
                    in.proxyB.Set(wf->GetShape(), 0);
                    in.transformA = rigBody->GetTransform();
                    in.transformB = b->GetTransform();
                    // Takes the shapes' radii off the gap; overlapping shapes give 0, not a
                    // negative distance.
                    in.useRadii = true;
                    b2SimplexCache cache;
                    // b2Distance reads the cache before filling it, so the count must be 0 for a
                    // fresh start.
                    cache.count = 0;
                    b2DistanceOutput out;
                    b2Distance(&out, &cache, &in);
                    best = std::min(best, static_cast<double>(out.distance) * sc);
                }
            }
        }
    }
    return best;
}

void DriveMeter::sample(Main& m) {
    if (!m.levelRunning || !m.masina || !m.masina->bodyB) return;
    b2Body* chassis = m.masina->bodyB;
    const double sc = m.masina->world_scale;
    const b2Vec2 c = chassis->GetPosition();
    const double gap = wallClearance(m);
    // The strict test keeps the earliest frame among equal gaps.
    if (gap < figures_.clearance) {
        figures_.clearance = gap;
        figures_.tightX = c.x * sc;
        figures_.tightY = c.y * sc;
        figures_.tightFrame = frame_;
    }
    ++frame_;
    // Without a trailer its point falls back to the chassis, so the minimum below is simply the
    // chassis distance.
    const b2Vec2 t = MasinaCuRemorca::remorcaMasina ? MasinaCuRemorca::remorcaMasina->GetPosition() : c;
    int which = 0;
    for (auto* list : {&m.botiArray, &m.biciclistiArray}) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            const auto& v = (*list)[i];
            if (!v || !v->bodyB) continue;
            const b2Vec2 p = v->bodyB->GetPosition();
            if (std::min((p - c).Length(), (p - t).Length()) * sc < MET_DISTANCE) met_.insert({which, i});
        }
        // The list number keeps entry 3 of one list apart from entry 3 of the other.
        ++which;
    }

    // Speed along the chassis' heading (its forward is local -y), px/s; a frame is 1/30 s.
    const double along = b2Dot(chassis->GetLinearVelocity(), chassis->GetWorldVector(b2Vec2(0, -1))) * sc;
    // Between -15 and 15 px/s the state is kept, so a short stop or slow roll forward does not
    // split one manoeuvre into two.
    if (along < -REVERSE_SPEED) {
        if (!reversing_) {
            reversing_ = true;
            backwards_ = 0;
            counted_ = false;
        }
    } else if (along > REVERSE_SPEED) {
        reversing_ = false;
    }
    if (reversing_ && along < 0) {
        // At -45 px/s a frame adds 1.5 px, so the 60 px are reached after 40 frames.
        backwards_ += -along / 30.0;
        if (!counted_ && backwards_ >= REVERSE_DISTANCE) {
            counted_ = true;
            ++figures_.reversing;
        }
    }
}

DriveFigures DriveMeter::figures() const {
    DriveFigures f = figures_;
    // The set's size is filled in only on this copy, so the figures can be read at any time.
    f.met = met_.size();
    return f;
}
