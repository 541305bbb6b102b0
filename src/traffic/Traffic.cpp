// Traffic from the markers, the wrap-around loops and the barrier ticks.
#include "traffic/Traffic.h"

#include <cmath>
#include <cstdio>

#include "platform/display/SymbolLibrary.h"

namespace traffic {

namespace {

// Turns the level's named markers into vehicles, cyclists and barriers, then keeps the traffic
// going frame by frame. Vehicles live in slots: one that passes a border is killed and a new one
// takes its slot on the opposite side, so the lists keep their length. The make functions build
// the body at once, and Box2D forbids creating bodies during a world step, so the creation and the
// loops must run between steps.
constexpr double DEG = M_PI / 180.0;
constexpr const char* BARRIER_SYMBOL = "Bariera";

// Formats a coordinate for the error text; %g drops trailing zeros, so 12.50 reads 12.5.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// A border test on the graphic's place, and where the replacement enters: the x or y in pixels on the
// axis that was crossed; the other axis keeps the old body's place.
struct Border {
    enum Axis { X, Y } axis;
    bool below;  // true: crossed when the coordinate is below `limit`
    double limit;
    double enterAt;
};

// Each entry point lies inside the opposite limit: a car leaving at y = -201 enters at 1100, short
// of the 1200 that would send it back.
constexpr Border TRAFFIC_BORDERS[] = {
    {Border::Y, true, -200, 1100},
    {Border::Y, false, 1200, -100},
    {Border::X, false, 1200, -100},
    {Border::X, true, -200, 1100},
};
constexpr Border CYCLIST_BORDERS[] = {
    {Border::Y, true, -100, 700},
    {Border::Y, false, 700, -100},
    {Border::X, true, -100, 900},
    {Border::X, false, 900, -100},
};

// Both comparisons are strict, so a car at exactly 1200 stays and one at 1200.5 is replaced.
bool crossed(const Border& b, const platform::DisplayObject& g) {
    const double v = b.axis == Border::X ? g.x() : g.y();
    return b.below ? v < b.limit : v > b.limit;
}

// The array is taken by reference so that N comes from the table and both border lists share this
// code. Empty slots are skipped, and a slot is refilled in place, which keeps the iteration valid.
template <size_t N>
void loop(Vehicles& slots, const Border (&borders)[N], bool cyclists) {
    for (auto& slot : slots) {
        if (!slot) continue;
        slot->moveCar();
        for (const Border& b : borders) {
            // Looked up again for each border, because a replacement made for an earlier border
            // has put another vehicle into the slot.
            MasinaPeDrum& old = *slot;
            if (!old.bodyB || !old.graphic || !crossed(b, *old.graphic)) continue;
            const b2Vec2 kept = old.bodyB->GetPosition();
            // The table is in pixels and Box2D works in metres: at 30 pixels per metre, 1100
            // becomes about 36.67.
            const float enter = static_cast<float>(b.enterAt / old.world_scale);
            const b2Vec2 at = b.axis == Border::X ? b2Vec2(enter, kept.y) : b2Vec2(kept.x, enter);
            const double angle = old.bodyB->GetAngle();
            // The newcomer exists before the old one goes; its graphic waits at the container's origin
            // until the next sync, so no later test of this frame can catch it.
            std::shared_ptr<MasinaPeDrum> next =
                cyclists ? makeCyclist(old._world, old.world_scale, old.levelContainer, at, angle)
                         : makeCar(old._world, old.world_scale, old.levelContainer, at, angle, old.hasDistance);
            // `old` refers to the object the slot holds, so it must be killed before the
            // assignment, which may release the last reference to it.
            old.kill();
            slot = next;
        }
    }
}

// The drawing of a barrier's state, laid over its marker in the level graphic: the boom drawn along
// the marker's longer side, stretched to the marker's box. The marker itself is left as it is.
std::shared_ptr<platform::Clip> stateDrawing(platform::Clip& levelGraphics, const platform::DisplayObject& marker) {
    auto& lib = platform::SymbolLibrary::instance();
    // Without the symbol the barrier gets a null state, which Senzor accepts: it works the same
    // but shows no drawing.
    if (!lib.has(BARRIER_SYMBOL)) return nullptr;
    auto drawing = lib.create(BARRIER_SYMBOL);
    const platform::Rect own = drawing->localBounds();
    const platform::Rect box = marker.localBounds();
    // The size is measured along the marker's own axes, before rotation; fabs keeps a mirrored
    // marker from giving a negative length.
    const double w = box.width * std::fabs(marker.scaleX()), h = box.height * std::fabs(marker.scaleY());
    // Guards the divisions below against a drawing with no extent.
    if (!(own.width > 0 && own.height > 0)) return nullptr;
    // For a marker 20 wide and 100 high the drawing is turned by 90 degrees, its length scaled to
    // 100 and its thickness to 20. The scales apply along the drawing's own axes, which is why w
    // and h swap.
    const bool across = h > w;
    drawing->name = marker.name + "Stare";
    drawing->setX(marker.x());
    drawing->setY(marker.y());
    drawing->setRotation(marker.rotation() + (across ? 90 : 0));
    drawing->setScaleX((across ? h : w) / own.width);
    drawing->setScaleY((across ? w : h) / own.height);
    // Inserting directly above the marker shifts the index of every later child, so callers must
    // not be walking the children by index meanwhile.
    levelGraphics.addChildAt(drawing, levelGraphics.getChildIndex(&marker) + 1);
    return drawing;
}

}  // namespace

bool isTrafficMarker(const std::string& n) { return n == "pozitieBot" || n == "pozitieBotD" || n == "pozitieBotS"; }
bool isBarrierMarker(const std::string& n) { return Senzor::periodOf(n) > 0; }

std::shared_ptr<MasinaPeDrum> makeCar(b2World* world, double scale, const std::shared_ptr<platform::Container>& c,
                                      b2Vec2 position, double angle, bool hasDistance) {
    auto car = std::make_shared<MasinaPeDrum>(world, scale, c);
    car->setProperties(MasinaPeDrum::drawCarType(), position, angle, hasDistance);
    return car;
}

std::shared_ptr<MasinaPeDrum> makeParkedCar(b2World* world, double scale,
                                            const std::shared_ptr<platform::Container>& c, b2Vec2 position,
                                            double angle) {
    auto car = std::make_shared<MasinaPeDrum>(world, scale, c);
    // The 28 only repeats the default engine speed, to reach the last argument that marks the car
    // as parked.
    car->setProperties(MasinaPeDrum::drawParkedType(), position, angle, false, 28, true);
    return car;
}

std::shared_ptr<MasinaPeDrum> makeCyclist(b2World* world, double scale, const std::shared_ptr<platform::Container>& c,
                                          b2Vec2 position, double angle) {
    auto cyclist = std::make_shared<MasinaPeDrum>(world, scale, c);
    cyclist->setProperties(MasinaPeDrum::drawCyclistType(), position, angle);
    // Has to follow setProperties, since the record belongs to the body and the constructor does
    // not build one.
    cyclist->info()->name = "biciclist";
    return cyclist;
}

void createFromMarkers(const std::shared_ptr<platform::Clip>& levelGraphics, b2World* world, double scale,
                       const std::shared_ptr<platform::Container>& container, const std::string& levelName,
                       Vehicles& boti, Vehicles& cyclists, Barriers& barriers) {
    // Collected first because stateDrawing adds children to the same level graphic while barriers
    // are being created.
    std::vector<std::shared_ptr<platform::DisplayObject>> markers;
    for (int i = 0; i < levelGraphics->numChildren(); ++i) {
        auto m = levelGraphics->getChildAt(i);
        if (!m) continue;
        if (isTrafficMarker(m->name) || m->name == "biciclist" || isBarrierMarker(m->name)) markers.push_back(m);
        if (isBarrierMarker(m->name) && !(m->width() > 0 && m->height() > 0))
            throw platform::ArtError(levelName + ": barrier marker '" + m->name + "' at (" + num(m->x()) + ", " +
                                     num(m->y()) + ") has no size; a barrier is a box of the marker's size");
    }
    // Marker coordinates are relative to the level graphic; this matrix carries them into the
    // container's coordinates before the division by the scale.
    const platform::Matrix toContainer = levelGraphics->localMatrix();
    for (const auto& m : markers) {
        const platform::Point p = toContainer.apply({m->x(), m->y()});
        const b2Vec2 at(static_cast<float>(p.x / scale), static_cast<float>(p.y / scale));
        // Display rotation is in degrees and Box2D angles are in radians: 90 becomes about 1.571.
        const double angle = m->rotation() * DEG;
        if (m->name == "pozitieBot") {
            boti.push_back(makeCar(world, scale, container, at, angle, false));
        } else if (m->name == "pozitieBotD") {
            boti.push_back(makeCar(world, scale, container, at, angle, true));
        } else if (m->name == "pozitieBotS") {
            boti.push_back(makeParkedCar(world, scale, container, at, angle));
        } else if (m->name == "biciclist") {
            cyclists.push_back(makeCyclist(world, scale, container, at, angle));
        } else {
            barriers.push_back(std::make_shared<Senzor>(world, scale, m, Senzor::periodOf(m->name),
                                                        stateDrawing(*levelGraphics, *m)));
        }
    }
}

void trafficLoop(Vehicles& boti) { loop(boti, TRAFFIC_BORDERS, false); }
void cyclistLoop(Vehicles& cyclists) { loop(cyclists, CYCLIST_BORDERS, true); }

void barrierTicks(Barriers& barriers) {
    for (auto& b : barriers)
        if (b) b->update();
}

// The list keeps its entries, so the caller decides when the objects themselves are released.
void retire(Vehicles& vehicles) {
    for (auto& v : vehicles)
        if (v) v->kill();
}

}  // namespace traffic
