// One computer-driven road user of the yard: a driving car, a parked car with an alarm, or a cyclist.
#pragma once

#include <box2d/box2d.h>

#include <memory>
#include <set>
#include <string>

#include "audio/SoundCues.h"
#include "physics/BodyInfo.h"
#include "platform/core/Clock.h"
#include "platform/display/DisplayObject.h"

class MasinaPeDrum {
public:
    // Appearances of the `Bot` clip: frames 1 to 14 are cars (1 to 8 carry the alarm lights),
    // 15 and 16 cyclists. Appearance 0 shows frame 1.
    static constexpr double nrcars = 14;
    static constexpr double ALARM_MS = 8000;

    // Stores the world, the pixels-per-metre scale and the level container; no body exists yet.
    MasinaPeDrum(b2World* world, double world_scale, std::shared_ptr<platform::Container> levelContainer);
    ~MasinaPeDrum();
    MasinaPeDrum(const MasinaPeDrum&) = delete;
    MasinaPeDrum& operator=(const MasinaPeDrum&) = delete;

    b2World* _world;
    double world_scale;
    std::shared_ptr<platform::Container> levelContainer;

    b2Body* bodyB = nullptr;
    std::shared_ptr<platform::Clip> graphic;
    double TYPE = 0;
    b2Vec2 POSITION{0.0f, 0.0f};
    double ANGLE = 0;
    double engineSpeed = 28;
    bool hasDistance = false;
    bool Sp = false;
    bool isHit = false;
    bool isAlarmaSnd = false;

    // Stores the arguments, clears the alarm state and builds the vehicle (setupCar). Bad `Bot` art
    // throws platform::ArtError naming the frame, before Box2D sees any of it.
    void setProperties(double type, b2Vec2 position, double angle = 0, bool hasDistance = false,
                       double engineSpeed = 28, bool Sp = false);
    void setupCar();
    // Once per frame: drive straight on (or stand while something is ahead), or for a parked car
    // start the alarm the contact rules asked for.
    void moveCar();
    void alarma();
    // The alarm sound has ended.
    void isFinished();
    // The alarm's timer has run out; a sound still playing goes on.
    void alarmaStop();
    // Retires the vehicle: its sound, its graphic and its body go. A second call does nothing.
    void kill();

    BodyInfo* info() const;
    // Whether the alarm's timer is running.
    bool timerRunning() const;

    // The appearance draws of the seeded random source.
    static double drawCarType();     // a driving car: 0 to 14, the ends half as likely
    static double drawParkedType();  // a parked car: 0 to 8
    static double drawCyclistType(); // 15 or 16 (14 only for a draw of exactly 0)

private:
    // False once the vehicle was retired or its world torn down: nothing then touches the body.
    bool bodyAlive() const;
    void lightsPlay(bool on);
    void startTimer();
    void resetTimer();

    WorldStamp stamp_;
    platform::Timers::Id myTimer = 0;
    // The playbacks of the alarm sound that are still going; kill silences every one of them.
    std::set<SoundCues::Playback> playbacks_;
    // Handed to the timer and the sound ends as a weak reference: after kill (or destruction) they do nothing.
    std::shared_ptr<MasinaPeDrum*> self_;
};
