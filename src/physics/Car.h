// The player's four-wheel car: a chassis with two steered, driven front wheels and two locked rear wheels.
#pragma once

#include <box2d/box2d.h>

#include <memory>
#include <string>
#include <vector>

#include "physics/BodyInfo.h"
#include "platform/display/DisplayObject.h"

// A wheel: its body and the joint that holds it (a steering motor for a front wheel, a rigid lock
// for a rear or trailer wheel). Where a body is wanted, a wheel stands for its body.
template <class Joint>
struct Wheel {
    b2Body* body = nullptr;
    Joint* joint = nullptr;
    operator b2Body*() const { return body; }
    b2Body* operator->() const { return body; }
};
using SteeredWheel = Wheel<b2RevoluteJoint>;
using LockedWheel = Wheel<b2PrismaticJoint>;

class Car {
public:
    // Stores the world, the pixels-per-metre scale and the container; builds nothing yet.
    Car(b2World* world, double world_scale, std::shared_ptr<platform::Container> levelContainer);
    virtual ~Car();
    Car(const Car&) = delete;
    Car& operator=(const Car&) = delete;

    b2World* _world;
    double world_scale;
    std::shared_ptr<platform::Container> levelContainer;

    int TYPE = 1;
    b2Vec2 POSITION{0.0f, 0.0f};
    double ANGLE = 0;
    double MAX_STEER_ANGLE = 0.5235987755982988;
    double STEER_SPEED = 3;
    double HORSEPOWERS = 60;

    std::shared_ptr<platform::Clip> newCar;
    b2Body* bodyB = nullptr;
    SteeredWheel leftWheel;
    SteeredWheel rightWheel;
    LockedWheel leftRearWheel;
    LockedWheel rightRearWheel;

    bool accelerate = false;
    bool brake = false;
    bool turnLeft = false;
    bool turnRight = false;
    bool frana = false;
    double engineSpeed = 0;
    double steeringAngle = 0;

    // Stores the parameters and builds the car (setupCar). Bad art throws platform::ArtError naming
    // the symbol and the frame, before Box2D could see it.
    void setProperties(int type, b2Vec2 position, double angle = 0, double maxSteerAngle = 0.5235987755982988,
                       double steerSpeed = 3, double horsepowers = 60);
    virtual void setupCar();
    // Registers driveCar as a per-frame handler of the stage; a second call keeps one registration.
    void startCar();
    virtual void driveCar();
    void updateKeys();
    void getKeys(bool accelerate, bool brake, bool turnLeft, bool turnRight, bool frana);
    // A dynamic box body with a graphic: x, y and the half sizes are whole pixels (truncated toward
    // zero) in the coordinates in which levelContainer is placed. The graphic goes to index 1 of
    // levelContainer, the body gets a BodyInfo named after the symbol, the fixture no FixtureInfo.
    b2Body* createObject(const std::string& symbol, double x, double y, double halfWidth, double halfHeight,
                         double density, double friction, int groupIndex, double linearDamping = 0,
                         double angularDamping = 0, bool sensor = false);
    // Stops driving: no force, no steering, motors at rest, drive update unregistered. Bodies stay.
    void kill();
    virtual void makeItStatic();
    virtual void makeItDinamic();

    // The key under which driveCar is registered on the stage's frame handlers.
    static constexpr const char* DRIVE_HANDLER = "driveCar";

protected:
    // False once the world's bodies have been torn down (or the world released): then nothing
    // touches the dangling bodies and joints.
    bool bodiesAlive() const;
    // The chassis graphic's `actor`, on frame TYPE.
    platform::Clip& actor() const;
    // A named marker of `parent`, or ArtError.
    platform::DisplayObject& marker(const platform::Container& parent, const std::string& name) const;
    // The convex outline prefix1..prefix8 of `actor`, in metres, checked as Box2D needs it.
    std::vector<b2Vec2> outline(const std::string& prefix) const;
    // Checks everything that setupCar will read from the art, before any body exists.
    virtual void checkArt() const;
    void checkBoxMarker(const platform::DisplayObject& m) const;
    void checkSymbol(const std::string& symbol) const;
    // A marker's origin in the coordinates in which levelContainer is placed.
    platform::Point placed(const platform::DisplayObject& m) const;
    // A box body from a marker (its place and half its size as shown in its parent), at the chassis's angle.
    b2Body* bodyFromMarker(const platform::DisplayObject& m, const std::string& symbol, double density,
                           double friction, int groupIndex);
    // Locks a wheel rigidly to a body (the rear wheels of the car and of the trailer).
    void lockWheel(b2Body* body, LockedWheel& wheel);
    // Keeps only the velocity along the body's own y axis.
    static void killOrthogonalVelocity(b2Body* wheel);
    [[noreturn]] void artError(const std::string& what) const;

    WorldStamp stamp_;
};
