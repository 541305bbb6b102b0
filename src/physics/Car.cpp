// The player's four-wheel car: building it from the art, and its per-frame drive update.
#include "physics/Car.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "app/Main.h"
#include "physics/Outline.h"
#include "physics/PhysicsWorld.h"
#include "platform/display/Stage.h"
#include "platform/display/SymbolLibrary.h"

namespace {

// A value stored into a 32-bit integer: truncated toward zero. Out-of-range values are clamped.
int32_t toInt32(double v) {
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// A child's size as shown in its parent, from its own transform without the translation
// (which would only add rounding).
platform::Point shownSize(const platform::DisplayObject& m) {
    platform::Matrix t = m.localMatrix();
    t.tx = t.ty = 0;
    platform::Rect r = t.applyBounds(m.localBounds());
    return {r.width, r.height};
}

// Bodies stand inside a yard of a few thousand pixels; far beyond it, the engine's float arithmetic
// overflows. These bound the place and the half size of every box the game creates.
constexpr double MAX_BODY_PLACE = 50000;
constexpr double MAX_BODY_HALF_SIZE = 5000;

// Whoever handles the error reports it (the runtimes print it once, on stderr).
[[noreturn]] void fail(const std::string& message) { throw platform::ArtError(message); }

}  // namespace

Car::Car(b2World* world, double scale, std::shared_ptr<platform::Container> container)
    : _world(world), world_scale(scale), levelContainer(std::move(container)) {}

Car::~Car() { platform::stage().frameHandlers.remove(this, DRIVE_HANDLER); }

void Car::setProperties(int type, b2Vec2 position, double angle, double maxSteerAngle, double steerSpeed,
                        double horsepowers) {
    TYPE = type;
    POSITION = position;
    ANGLE = angle;
    MAX_STEER_ANGLE = maxSteerAngle;
    STEER_SPEED = steerSpeed;
    HORSEPOWERS = horsepowers;
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(angle) ||
        std::fabs(position.x * world_scale) > MAX_BODY_PLACE || std::fabs(position.y * world_scale) > MAX_BODY_PLACE)
        fail("the vehicle's start (" + num(position.x * world_scale) + ", " + num(position.y * world_scale) +
             ") px lies outside any yard");
    setupCar();
}

void Car::artError(const std::string& what) const {
    auto d = platform::SymbolLibrary::instance().def("Masina");
    fail("bad vehicle art" + (d ? " in " + d->file : std::string()) + ": symbol \"Masina\", actor frame " +
         std::to_string(TYPE) + ": " + what);
}

platform::Clip& Car::actor() const {
    auto a = newCar ? newCar->clip("actor") : nullptr;
    if (!a) artError("no child clip 'actor'");
    return *a;
}

platform::DisplayObject& Car::marker(const platform::Container& parent, const std::string& name) const {
    auto m = parent.getChildByName(name);
    if (!m) artError("no child '" + name + "'");
    return *m;
}

std::vector<b2Vec2> Car::outline(const std::string& prefix) const {
    const platform::Clip& a = actor();
    std::vector<platform::Point> px;
    for (int i = 1; i <= 8; ++i) {
        auto& m = marker(a, prefix + std::to_string(i));
        px.push_back({m.x(), m.y()});
    }
    return checkedOutline(px, world_scale, prefix, [this](const std::string& what) { artError(what); });
}

platform::Point Car::placed(const platform::DisplayObject& m) const {
    platform::Point global = m.localToGlobal({0, 0});
    platform::Point inContainer = levelContainer->globalToLocal(global);
    return levelContainer->localMatrix().apply(inContainer);
}

void Car::checkBoxMarker(const platform::DisplayObject& m) const {
    const platform::Point size = shownSize(m);
    if (!std::isfinite(m.x()) || !std::isfinite(m.y()) || !std::isfinite(size.x) || !std::isfinite(size.y))
        artError("marker '" + m.name + "' is not at a finite place");
    if (std::fabs(m.x()) > MAX_OUTLINE_REACH || std::fabs(m.y()) > MAX_OUTLINE_REACH ||
        size.x > MAX_OUTLINE_REACH || size.y > MAX_OUTLINE_REACH)
        artError("marker '" + m.name + "' reaches more than " + num(MAX_OUTLINE_REACH) + " px from the vehicle's origin");
    if (toInt32(size.x / 2) < 1 || toInt32(size.y / 2) < 1)
        artError("marker '" + m.name + "' is too small for a body (" + num(size.x) + " x " + num(size.y) + " px)");
}

void Car::checkSymbol(const std::string& symbol) const {
    if (!platform::SymbolLibrary::instance().has(symbol)) artError("the art library has no symbol '" + symbol + "'");
}

void Car::checkArt() const {
    const platform::Clip& a = actor();
    outline("p");
    for (const char* w : {"roataFataDr", "roataFataSt", "roataSpateSt", "roataSpateDr"}) checkBoxMarker(marker(a, w));
    checkSymbol("Roata");
}

b2Body* Car::bodyFromMarker(const platform::DisplayObject& m, const std::string& symbol, double density,
                            double friction, int groupIndex) {
    checkBoxMarker(m);
    const platform::Point p = placed(m);
    const platform::Point size = shownSize(m);
    b2Body* body = createObject(symbol, p.x, p.y, size.x / 2, size.y / 2, density, friction, groupIndex);
    body->SetTransform(body->GetPosition(), bodyB->GetAngle());
    return body;
}

b2Body* Car::createObject(const std::string& symbol, double x, double y, double halfWidth, double halfHeight,
                          double density, double friction, int groupIndex, double linearDamping,
                          double angularDamping, bool sensor) {
    for (double v : {x, y, halfWidth, halfHeight})
        if (!std::isfinite(v)) fail("createObject(\"" + symbol + "\"): a place or size is not a finite number");
    if (std::fabs(x) > MAX_BODY_PLACE || std::fabs(y) > MAX_BODY_PLACE || halfWidth > MAX_BODY_HALF_SIZE ||
        halfHeight > MAX_BODY_HALF_SIZE)
        fail("createObject(\"" + symbol + "\"): a box at (" + num(x) + ", " + num(y) + ") of half size " +
             num(halfWidth) + " x " + num(halfHeight) + " px lies outside any yard");
    const int32_t ix = toInt32(x), iy = toInt32(y), ihw = toInt32(halfWidth), ihh = toInt32(halfHeight);
    if (ihw < 1 || ihh < 1)
        fail("createObject(\"" + symbol + "\"): a box of half size " + num(ihw) + " x " + num(ihh) +
             " px has no area");

    // The graphic, directly above the level graphic.
    platform::ClipPtr graphic = platform::SymbolLibrary::instance().create(symbol);
    levelContainer->addChildAt(graphic, 1);

    // The body, in the container's own coordinates.
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.linearDamping = static_cast<float>(linearDamping);
    def.angularDamping = static_cast<float>(angularDamping);
    def.position.Set(static_cast<float>((ix - levelContainer->x()) / world_scale),
                     static_cast<float>((iy - levelContainer->y()) / world_scale));
    b2Body* body = _world->CreateBody(&def);

    // Its record.
    BodyInfo info;
    info.graphic = graphic;
    info.name = symbol;
    attachBodyInfo(body, std::move(info));

    // The graphic at the body's place.
    graphic->setX(body->GetPosition().x * world_scale);
    graphic->setY(body->GetPosition().y * world_scale);
    graphic->setRotation(body->GetAngle() * 180.0 / M_PI);

    // One centred box; restitution keeps the engine's default.
    b2PolygonShape box;
    box.SetAsBox(static_cast<float>(ihw / world_scale), static_cast<float>(ihh / world_scale));
    b2FixtureDef fd;
    fd.shape = &box;
    fd.density = static_cast<float>(density);
    fd.friction = static_cast<float>(friction);
    fd.isSensor = sensor;
    fd.filter.groupIndex = static_cast<int16>(groupIndex);
    body->CreateFixture(&fd);
    return body;
}

void Car::setupCar() {
    // The chassis graphic, on top of everything in the container.
    newCar = platform::SymbolLibrary::instance().create("Masina");
    platform::Clip& a = actor();
    if (TYPE < 1 || TYPE > a.totalFrames()) artError("actor has no such frame");
    a.gotoAndStop(TYPE);
    // Everything the build reads is checked before Box2D sees any of it.
    checkArt();
    std::vector<b2Vec2> hull = outline("p");
    levelContainer->addChild(newCar);

    // The chassis body and its record.
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.linearDamping = 2;
    def.angularDamping = 2;
    bodyB = _world->CreateBody(&def);
    BodyInfo info;
    info.graphic = newCar;
    info.name = "Masina";
    info.nume = "Masina";
    attachBodyInfo(bodyB, std::move(info));
    stamp_ = worldStamp(_world);

    // The chassis outline.
    b2PolygonShape shape;
    shape.Set(hull.data(), static_cast<int32>(hull.size()));
    b2FixtureDef fd;
    fd.shape = &shape;
    fd.density = 1.5f;
    fd.friction = 0.1f;
    fd.filter.groupIndex = -1;
    bodyB->CreateFixture(&fd);

    // Place it, and the graphic with it.
    bodyB->SetTransform(POSITION, static_cast<float>(ANGLE));
    newCar->setX(bodyB->GetPosition().x * world_scale);
    newCar->setY(bodyB->GetPosition().y * world_scale);
    newCar->setRotation(bodyB->GetAngle() * 180.0 / M_PI);

    // The wheels, through the chassis graphic that now stands where the chassis is.
    rightWheel.body = bodyFromMarker(marker(a, "roataFataDr"), "Roata", 1, 0.1, -1);
    leftWheel.body = bodyFromMarker(marker(a, "roataFataSt"), "Roata", 1, 0.1, -1);
    leftRearWheel.body = bodyFromMarker(marker(a, "roataSpateSt"), "Roata", 1, 0.1, -1);
    rightRearWheel.body = bodyFromMarker(marker(a, "roataSpateDr"), "Roata", 1, 0.1, -1);

    // Steered front wheels, locked rear wheels.
    auto steer = [&](SteeredWheel& wheel) {
        b2RevoluteJointDef jd;
        jd.Initialize(bodyB, wheel, wheel->GetWorldCenter());
        jd.enableMotor = true;
        jd.maxMotorTorque = 1;
        wheel.joint = static_cast<b2RevoluteJoint*>(_world->CreateJoint(&jd));
    };
    steer(leftWheel);
    steer(rightWheel);
    lockWheel(bodyB, leftRearWheel);
    lockWheel(bodyB, rightRearWheel);
}

bool Car::bodiesAlive() const { return bodyB && stamp_.serial != 0 && worldStamp(_world) == stamp_; }

void Car::startCar() {
    platform::stage().frameHandlers.add(this, DRIVE_HANDLER, [this] { driveCar(); });
}

void Car::killOrthogonalVelocity(b2Body* wheel) {
    b2Vec2 velocity = wheel->GetLinearVelocityFromLocalPoint(b2Vec2(0, 0));
    b2Vec2 axis = wheel->GetTransform().q.GetYAxis();
    wheel->SetLinearVelocity(b2Dot(velocity, axis) * axis);
}

void Car::driveCar() {
    // Paused or asking to exit: nothing moves.
    if (Main::pauzaOn || Main::exitScreenPop) return;
    if (!bodiesAlive()) return;
    // Inputs into force and steering target.
    updateKeys();
    // Wheels roll rather than slide.
    for (b2Body* w : std::initializer_list<b2Body*>{leftWheel, rightWheel, leftRearWheel, rightRearWheel})
        killOrthogonalVelocity(w);
    // Wheel damping.
    leftRearWheel->SetLinearDamping(20);
    leftRearWheel->SetAngularDamping(10);
    rightRearWheel->SetLinearDamping(20);
    rightRearWheel->SetAngularDamping(10);
    leftWheel->SetLinearDamping(15);
    leftWheel->SetAngularDamping(15);
    rightWheel->SetLinearDamping(15);
    rightWheel->SetAngularDamping(15);
    // Drive force along each front wheel's own y axis; it acts in the next step.
    for (const SteeredWheel& w : {leftWheel, rightWheel}) {
        b2Vec2 axis = w->GetTransform().q.GetYAxis();
        w->ApplyForce(static_cast<float>(engineSpeed) * axis, w->GetWorldCenter(), true);
    }
    // Steering motors toward the target.
    for (const SteeredWheel& w : {leftWheel, rightWheel})
        w.joint->SetMotorSpeed(static_cast<float>((steeringAngle - w.joint->GetJointAngle()) * STEER_SPEED));
}

void Car::updateKeys() {
    if (accelerate) engineSpeed = -HORSEPOWERS;
    if (brake) engineSpeed = 0.7 * HORSEPOWERS;
    if (frana && bodiesAlive()) bodyB->SetLinearVelocity(0.9f * bodyB->GetLinearVelocity());
    if (!accelerate && !brake) engineSpeed = 0;
    steeringAngle = Main::steeringWheel;
    if (turnRight) steeringAngle = MAX_STEER_ANGLE;
    if (turnLeft) steeringAngle = -MAX_STEER_ANGLE;
}

void Car::getKeys(bool acc, bool brk, bool left, bool right, bool handbrake) {
    accelerate = acc;
    brake = brk;
    turnLeft = left;
    turnRight = right;
    frana = handbrake;
}

void Car::lockWheel(b2Body* body, LockedWheel& wheel) {
    // A prismatic joint along (1, 0) whose limits are both 0 holds the wheel rigidly to its body.
    b2PrismaticJointDef jd;
    jd.Initialize(body, wheel, wheel->GetWorldCenter(), b2Vec2(1, 0));
    jd.enableLimit = true;
    jd.lowerTranslation = 0;
    jd.upperTranslation = 0;
    wheel.joint = static_cast<b2PrismaticJoint*>(_world->CreateJoint(&jd));
}

void Car::kill() {
    engineSpeed = 0;
    steeringAngle = 0;
    if (bodiesAlive()) {
        leftWheel.joint->SetMotorSpeed(0);
        rightWheel.joint->SetMotorSpeed(0);
    }
    platform::stage().frameHandlers.remove(this, DRIVE_HANDLER);
}

void Car::makeItStatic() {
    if (bodiesAlive()) bodyB->SetType(b2_staticBody);
}

void Car::makeItDinamic() {
    if (bodiesAlive()) bodyB->SetType(b2_dynamicBody);
}
