// Road users: building them from the `Bot` art, their per-frame drive, and the parked cars' alarm.
#include "traffic/MasinaPeDrum.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/Main.h"
#include "physics/Outline.h"
#include "physics/PhysicsWorld.h"
#include "platform/display/SymbolLibrary.h"

namespace {

// A parked car's art must hold a clip under each of these names; setupCar refuses it otherwise.
constexpr const char* LIGHTS[] = {"sLight1", "sLight2", "sLight3", "sLight4"};

// How far ahead of the near sensor the far one looks, in pixels.
constexpr double FAR_SENSOR_AHEAD = 250;

}  // namespace

// self_ holds this object's address, and timer and sound callbacks keep only weak references to
// it, so resetting it turns late callbacks into no-ops.
MasinaPeDrum::MasinaPeDrum(b2World* world, double scale, std::shared_ptr<platform::Container> container)
    : _world(world), world_scale(scale), levelContainer(std::move(container)),
      self_(std::make_shared<MasinaPeDrum*>(this)) {}

// Cuts off the callbacks and the timer only; the graphic, the body and playing sounds are taken
// down by kill.
MasinaPeDrum::~MasinaPeDrum() {
    self_.reset();
    resetTimer();
}

// The fields are stored first because setupCar reads them. It creates a body, which Box2D does not
// allow during a world step.
void MasinaPeDrum::setProperties(double type, b2Vec2 position, double angle, bool distance, double speed, bool parked) {
    TYPE = type;
    POSITION = position;
    ANGLE = angle;
    hasDistance = distance;
    engineSpeed = speed;
    Sp = parked;
    isAlarmaSnd = false;
    isHit = false;
    setupCar();
}

void MasinaPeDrum::setupCar() {
    auto& lib = platform::SymbolLibrary::instance();
    // A fraction is cut off and anything below 1 shows frame 1, so a drawn type of 0 is still
    // valid.
    const int frame = std::max(1, static_cast<int>(TYPE));
    // Throws, so the code below can use whatever passed its check, and a failed build leaves
    // nothing in the container or the world.
    auto artError = [&](const std::string& what) {
        throw platform::ArtError(std::string("bad traffic art: symbol \"Bot\", frame ") + std::to_string(frame) +
                                 ": " + what);
    };
    if (!lib.has("Bot")) artError("the art library has no symbol 'Bot'");
    auto g = lib.create("Bot");
    if (frame > g->totalFrames()) artError(std::string("the clip has ") + std::to_string(g->totalFrames()) + " frames");
    g->gotoAndStop(frame);

    // Everything the body is built from is checked first.
    std::vector<platform::Point> px;
    // Eight points is also Box2D's default limit for one polygon.
    for (int i = 1; i <= 8; ++i) {
        const std::string point = std::string("p") += std::to_string(i);
        auto p = g->getChildByName(point);
        if (!p) artError(std::string("no outline point '") + point + "'");
        px.push_back({p->x(), p->y()});
    }
    std::vector<b2Vec2> hull = checkedOutline(px, world_scale, "p", artError);
    auto senzor = g->getChildByName("senzor");
    if (!senzor) artError("no sensor box 'senzor'");
    const double sw = senzor->width(), sh = senzor->height();
    // Written as a negated condition so that a NaN size fails too.
    if (!(sw > 0 && sh > 0 && std::isfinite(sw) && std::isfinite(sh) && std::isfinite(senzor->x()) &&
          std::isfinite(senzor->y())))
        artError("the sensor box 'senzor' has no size");
    if (Sp)
        for (const char* light : LIGHTS)
            if (!g->clip(light)) artError(std::string("a parked car needs the light clip '") + light + "'");

    // The graphic goes just below the container's topmost child; the sync places it after the next step.
    graphic = g;
    // An empty container gives index 0 instead of -1.
    levelContainer->addChildAt(graphic, std::max(0, levelContainer->numChildren() - 1));

    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.linearDamping = 1;
    def.angularDamping = 10;
    def.allowSleep = false;
    bodyB = _world->CreateBody(&def);
    BodyInfo record;
    record.graphic = graphic;
    record.nume = "Bot";
    record.nume2 = Sp ? "SBot" : "DBot";
    attachBodyInfo(bodyB, std::move(record));
    // Taken while the world is known to be good; bodyAlive compares against it later.
    stamp_ = worldStamp(_world);

    b2PolygonShape shape;
    shape.Set(hull.data(), static_cast<int32>(hull.size()));
    b2FixtureDef hullDef;
    hullDef.shape = &shape;
    hullDef.density = 2;
    hullDef.friction = 1;
    attachFixtureInfo(bodyB->CreateFixture(&hullDef), "");

    // Sensor boxes stay aligned with the car: forward is the graphic's negative y.
    auto sensor = [&](double aheadPx) {
        // SetAsBox takes half sizes. At 30 pixels per unit, a box 60 px wide at y = -60 gets
        // half-width 1 and centre y -2; the far one is centred at (-60 - 250) / 30, about -10.3.
        b2PolygonShape box;
        box.SetAsBox(static_cast<float>(sw / 2 / world_scale), static_cast<float>(sh / 2 / world_scale),
                     b2Vec2(static_cast<float>(senzor->x() / world_scale),
                            static_cast<float>((senzor->y() - aheadPx) / world_scale)),
                     0);
        b2FixtureDef fd;
        fd.shape = &box;
        fd.isSensor = true;
        // Zero density keeps the sensors from adding to the car's mass.
        fd.density = 0;
        attachFixtureInfo(bodyB->CreateFixture(&fd), "senzor");
    };
    // Both boxes carry the same label, so a contact cannot tell far from near by it.
    if (hasDistance) sensor(FAR_SENSOR_AHEAD);
    sensor(0);

    bodyB->SetTransform(POSITION, static_cast<float>(ANGLE));
    Main::dinamicObjects.push_back(bodyB);
}

// Tests only for null; ask bodyAlive first, as moveCar does.
BodyInfo* MasinaPeDrum::info() const { return bodyB ? bodyInfo(bodyB) : nullptr; }

// bodyB stays set if the world goes away by itself, so the pointer alone proves nothing; the stamp
// must match too.
bool MasinaPeDrum::bodyAlive() const { return bodyB && stamp_.serial != 0 && worldStamp(_world) == stamp_; }

void MasinaPeDrum::moveCar() {
    if (!bodyAlive()) return;
    BodyInfo* record = info();
    if (!Sp) {
        if (!record->hit) {
            // Keep only the speed along the car's own axis, then push it forward.
            b2Vec2 velocity = bodyB->GetLinearVelocityFromLocalPoint(b2Vec2(0, 0));
            b2Vec2 axis = bodyB->GetTransform().q.GetYAxis();
            // At angle 0 the axis is (0, 1): a velocity of (3, -4) becomes (0, -4), dropping the
            // sideways drift.
            bodyB->SetLinearVelocity(b2Dot(velocity, axis) * axis);
            // engineSpeed is a force, negated because forward is negative y. Against the linear
            // damping of 1, free driving levels off near engineSpeed divided by the mass.
            bodyB->ApplyForce(static_cast<float>(-engineSpeed) * axis, bodyB->GetWorldPoint(b2Vec2(0, 0)), true);
        } else {
            bodyB->SetLinearVelocity(b2Vec2(0, 0));
        }
        // A road user never turns: whatever pushed it, its heading comes back.
        bodyB->SetTransform(bodyB->GetPosition(), static_cast<float>(ANGLE));
    } else if (record->alarma) {
        // Cleared before the call so one request is handled once; a request during a running alarm
        // is used up without effect.
        record->alarma = false;
        alarma();
    }
}

void MasinaPeDrum::lightsPlay(bool on) {
    if (!graphic) return;
    for (const char* name : LIGHTS) {
        auto light = graphic->clip(name);
        if (!light) continue;
        if (on)
            light->play();
        else
            light->gotoAndStop(1);
    }
}

// isHit blocks another alarm until the timer or the end of the sound clears it, whichever comes
// first.
void MasinaPeDrum::alarma() {
    if (isHit) return;
    isHit = true;
    lightsPlay(true);
    startTimer();
    if (Main::soundOn) {
        isAlarmaSnd = true;
        std::weak_ptr<MasinaPeDrum*> self = self_;
        // The end callback is built before play returns the id, so both share it through this
        // pointer.
        auto id = std::make_shared<SoundCues::Playback>(0);
        *id = SoundCues::play("Alarma", 0, 0, 1, [self, id] {
            if (auto me = self.lock()) {
                (*me)->playbacks_.erase(*id);
                (*me)->isFinished();
            }
        });
        if (*id) playbacks_.insert(*id);
    }
}

void MasinaPeDrum::isFinished() {
    isAlarmaSnd = false;
    lightsPlay(false);
    resetTimer();
    isHit = false;
}

// Runs from the timeout itself, so the id is just forgotten. The sound may play on; its id stays
// in playbacks_ for kill.
void MasinaPeDrum::alarmaStop() {
    myTimer = 0;
    lightsPlay(false);
    isHit = false;
}

bool MasinaPeDrum::timerRunning() const { return myTimer && platform::Timers::instance().active(myTimer); }

// Cancelling first keeps at most one timeout pending per car.
void MasinaPeDrum::startTimer() {
    resetTimer();
    std::weak_ptr<MasinaPeDrum*> self = self_;
    myTimer = platform::Timers::instance().setTimeout(ALARM_MS, [self] {
        if (auto me = self.lock()) (*me)->alarmaStop();
    });
}

void MasinaPeDrum::resetTimer() {
    if (myTimer) platform::Timers::instance().cancel(myTimer);
    myTimer = 0;
}

void MasinaPeDrum::kill() {
    // Every alarm sound of this car stops, also one that an earlier alarm left playing.
    for (SoundCues::Playback id : playbacks_) SoundCues::stopPlayback(id);
    playbacks_.clear();
    isAlarmaSnd = false;
    resetTimer();
    if (graphic && levelContainer) levelContainer->removeChild(graphic.get());
    // If the world has changed since the build, the body pointer is only dropped, not destroyed.
    if (bodyAlive()) PhysicsWorld::destroyBody(bodyB);
    bodyB = nullptr;
    // Timers and sound ends still on their way find nobody.
    self_.reset();
}

// Rounds to the nearest whole number: with nrcars = 10, a draw of 0.04 gives 0 and 0.97 gives 10.
// For even draws between 0 and 1, both end values come up half as often as the others.
double MasinaPeDrum::drawCarType() { return std::floor(platform::Random::next() * nrcars + 0.5); }
double MasinaPeDrum::drawParkedType() { return std::floor(platform::Random::next() * 8 + 0.5); }
// Cyclist types follow the cars: a draw of 0.3 gives nrcars + 1 and 0.7 gives nrcars + 2.
double MasinaPeDrum::drawCyclistType() { return nrcars + std::ceil(platform::Random::next() * 2); }
