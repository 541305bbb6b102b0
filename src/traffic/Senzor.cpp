// Barriers: the box that stops traffic, and its closed and open countdowns.
#include "traffic/Senzor.h"

#include "physics/BodyInfo.h"

// Places a static sensor box on a level marker and alternates it between a closed and an open
// state by counting frames. Pixels are divided by the scale to get metres, and SetAsBox takes half
// extents, hence the halved size. After that, update runs once per frame and works on two
// counters, and the sign of time alone tells open from closed for isOpen and showState.
Senzor::Senzor(b2World* world, double scale, std::shared_ptr<platform::DisplayObject> marker, double period,
               std::shared_ptr<platform::Clip> stateDrawing)
    : maxtime(period), time(period), state(std::move(stateDrawing)) {
    position.Set(static_cast<float>(marker->x() / scale), static_cast<float>(marker->y() / scale));
    b2BodyDef def;
    def.type = b2_staticBody;
    def.position = position;
    def.angle = 0;
    bodyB = world->CreateBody(&def);
    BodyInfo record;
    record.graphic = marker;
    record.name = marker->name;
    record.nume = "Bot";
    attachBodyInfo(bodyB, std::move(record));
    b2PolygonShape box;
    box.SetAsBox(static_cast<float>(marker->width() / 2 / scale), static_cast<float>(marker->height() / 2 / scale));
    b2FixtureDef fd;
    fd.shape = &box;
    fd.density = 1;
    fd.friction = 1;
    fd.isSensor = true;
    bodyB->CreateFixture(&fd);
    showState();
}

void Senzor::update() {
    time -= 1;
    if (time < 0) {
        // This repeats on each open frame while time sinks further below zero. With a period of
        // 150, the 151st update is the first open one.
        bodyB->SetTransform(b2Vec2(0, 0), 0);
        passTime -= 1;
        if (passTime < 0) {
            time = maxtime;
            passTime = 30;
            bodyB->SetTransform(position, 0);
        }
    }
    // Runs after both moves, so the drawing already matches a box that closed in this same frame.
    showState();
}

bool Senzor::isOpen() const { return time < 0; }

void Senzor::showState() {
    if (state) state->gotoAndStop(isOpen() ? 2 : 1);
}

// The 0 for unknown names also serves isBarrierMarker as its test.
double Senzor::periodOf(const std::string& name) {
    if (name == "bariera0") return 390;
    if (name == "bariera1") return 300;
    if (name == "bariera2") return 250;
    if (name == "bariera3") return 150;
    return 0;
}
