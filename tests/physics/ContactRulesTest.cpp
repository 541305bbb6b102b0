// The contact rules, case by case, through real contacts of a stepped world and in both fixture orders.
#include <algorithm>

#include "PhysicsFixture.h"
#include "physics/MasinaCuRemorca.h"
#include "physics/custom_contact_listener.h"

namespace {

// One body of a case: its record, its fixture and how it moves.
struct Side {
    // A null string leaves that field of the record unset, because make() copies a string only
    // when its pointer is not null.
    const char* name = nullptr;
    const char* nume = nullptr;
    const char* nume2 = nullptr;
    const char* tag = nullptr;  // the fixture's FixtureInfo; nullptr: none
    bool sensor = false;
    bool dynamic = true;
    b2Vec2 v{0, 0};
    bool record = true;  // false: no BodyInfo at all (terrain)
    // Each further fixture is the same box moved 0.2 m along y, so a single pair of bodies can
    // open several contacts in one step.
    int fixtures = 1;
};

const Side truck(float vx, float vy = 0) { return {"Masina", "Masina", nullptr, nullptr, false, true, {vx, vy}}; }
const Side wall{nullptr, nullptr, nullptr, nullptr, false, false, {0, 0}, false};

// The table fills these fields by position, so their order must stay in step with its rows. A run
// starts from life 70, hit false and the sound latch set, so the expected values read as changes:
// life 65 is a cost of 5, and latch false means that the contact cleared it.
struct Case {
    const char* what;
    Side first, second;
    bool sound;
    // After the contact begins:
    double life;
    bool hit, latch;
    int horns;
    // These flags are read from the records of the two bodies; a side without a record counts as
    // false.
    bool secondAlarma, firstHit, secondHit;
    // After it ends (hit set to true just before):
    bool hitAfterEnd, firstHitAfterEnd, secondHitAfterEnd;
};

// Passes every notification on, noting which body came as fixture A.
struct OrderRecorder : custom_contact_listener {
    // Must be set before the step, since BeginContact compares against it while the step runs.
    b2Body* first = nullptr;
    int firstAsA = 0, firstAsB = 0;
    // Only the begin is intercepted, and it is forwarded after counting. End notifications go
    // straight to custom_contact_listener, so the rules tested are the real ones.
    void BeginContact(b2Contact* c) override {
        (c->GetFixtureA()->GetBody() == first ? firstAsA : firstAsB)++;
        custom_contact_listener::BeginContact(c);
    }
};

class ContactRules : public PhysicsTest {
protected:
    void SetUp() override { SetUpWorld(&rules); }

    // Builds one body of a case. Records and tags are attached before the world is stepped, so the
    // listener finds them at the first contact.
    b2Body* make(const Side& s, b2Vec2 at) {
        b2BodyDef def;
        def.type = s.dynamic ? b2_dynamicBody : b2_staticBody;
        def.position = at;
        b2Body* b = world->CreateBody(&def);
        for (int i = 0; i < s.fixtures; ++i) {
            b2PolygonShape shape;
            shape.SetAsBox(1, 1, {0, 0.2f * i}, 0);
            b2FixtureDef fd;
            fd.shape = &shape;
            fd.density = 1;
            fd.isSensor = s.sensor;
            b2Fixture* f = b->CreateFixture(&fd);
            // The pointer is tested, not the text: a tag that is not null attaches a FixtureInfo
            // even when it is empty.
            if (s.tag) attachFixtureInfo(f, s.tag);
        }
        if (s.record) {
            BodyInfo info;
            if (s.name) info.name = s.name;
            if (s.nume) info.nume = s.nume;
            if (s.nume2) info.nume2 = s.nume2;
            attachBodyInfo(b, info);
        }
        // Box2D ignores a velocity set on a static body, so this needs no check of the type.
        b->SetLinearVelocity(s.v);
        return b;
    }

    // Counts whole event strings, so a horn with any other numbers is not counted. Taking the
    // events empties the list, which means a second call for the same contact would return 0.
    static int horns() {
        auto events = Main::takeEvents();
        return static_cast<int>(std::count(events.begin(), events.end(), "sound Claxon 0 0 0.1"));
    }
    static bool hitOf(b2Body* b) { return bodyInfo(b) && bodyInfo(b)->hit; }

    // The world keeps a bare pointer to this listener, so it has to outlive the world. TearDown
    // releases the world while the members of the fixture still exist.
    OrderRecorder rules;
};

}  // namespace

TEST_F(ContactRules, EachCaseInBothFixtureOrders) {
    const Side drivingHull{nullptr, "Bot", "DBot", ""};
    const Side parkedHull{nullptr, "Bot", "SBot", ""};
    const Side cyclistHull{"biciclist", "Bot", "DBot", ""};
    const Side barrier{"bariera1", "Bot", nullptr, nullptr, true, false};
    const Side trafficSensor{nullptr, "Bot", "DBot", "senzor", true};
    const Side wheel{"Roata", nullptr, nullptr, nullptr, false, true, {3, 0}};
    // At 1 m/s against a parked car one outline costs 2. The row expects 66, so both contacts are
    // charged, one by one and not once per pair of bodies.
    Side twoOutlines = truck(1);
    twoOutlines.fixtures = 2;

    // Both helpers take the Side by value, so a row can change its copy without altering the
    // shared templates above.
    auto with = [](Side s, b2Vec2 v) {
        s.v = v;
        return s;
    };
    auto tagged = [](Side s, const char* tag, bool sensor) {
        s.tag = tag;
        s.sensor = sensor;
        return s;
    };

    // The costs follow the relative velocity, its two components added without sign. Against a
    // wall, a sensor box, a barrier or a trailer wheel the sum counts once: (3, -2) costs 5 and
    // leaves 65. Against the solid hull of a car it counts twice: a standing truck and a car at
    // (-2, 1) give 3, so 6 is lost and 64 is left. The cyclist's hull costs 74 at a closing speed
    // of 4, which leaves -4. The rows with a truck wheel or traffic alone cost nothing.
    const Case cases[] = {
        {"truck against a wall", truck(3, -2), wall, true, 65, true, false, 0, false, false, false, false, false, false},
        {"trailer scrapes a wall", {"graficaRemorca", nullptr, nullptr, "remorca", false, true, {4, 0}}, wall, true,
         66, true, false, 0, false, false, false, true, false, false},
        {"standing truck struck by a driving car", truck(0), with(drivingHull, {-2, 1}), true, 64, true, false, 1,
         false, false, false, false, false, false},
        {"the same with sound off", truck(0), with(drivingHull, {-2, 1}), false, 64, true, false, 0, false, false,
         false, false, false, false},
        {"trailer strikes a parked car and leaves it", {"graficaRemorca", nullptr, nullptr, "remorca", false, true, {4, 0}},
         parkedHull, true, 62, true, false, 0, true, false, false, false, false, false},
        {"parked car's hull", truck(2), parkedHull, true, 66, true, false, 0, true, false, false, false, false, false},
        {"both outlines strike a parked car", twoOutlines, parkedHull, true, 66, true, false, 0, true, false, false,
         false, false, false},
        {"cyclist's hull", truck(1), with(cyclistHull, {-3, 0}), true, -4, true, false, 1, false, false, false, false,
         false, false},
        {"driving car's sensor box", truck(1), with(tagged(drivingHull, "senzor", true), {0, 2}), true, 67, true, true,
         1, false, false, false, false, false, false},
        {"parked car's sensor box", truck(1), tagged(parkedHull, "senzor", true), true, 69, true, true, 0, false, false,
         false, false, false, false},
        {"cyclist's sensor box", truck(1), with(tagged(cyclistHull, "senzor", true), {0, 1}), true, 68, true, true, 1,
         false, false, false, false, false, false},
        {"barrier", truck(2), barrier, true, 68, true, true, 0, false, false, false, false, false, false},
        {"cab outline meets a trailer wheel", truck(1), {"RoataRemorcaSt", nullptr, nullptr, nullptr, true, true, {0, 1}},
         true, 68, true, true, 0, false, false, false, false, false, false},
        {"truck wheel against a wall", wheel, wall, true, 70, false, true, 0, false, false, false, true, false, false},
        {"truck wheel against a driving car", wheel, drivingHull, true, 70, false, true, 0, false, false, false, true,
         false, false},
        {"truck wheel against a cyclist", wheel, cyclistHull, true, 70, false, true, 0, false, false, false, true,
         false, false},
        {"traffic sensor finds a barrier", with(trafficSensor, {1, 0}), {"bariera0", "Bot", nullptr, nullptr, true, false},
         true, 70, false, true, 0, false, true, false, true, false, false},
        {"traffic sensor finds a parked car", with(trafficSensor, {1, 0}), parkedHull, true, 70, false, true, 0, false,
         true, false, true, false, false},
        {"two traffic sensors overlap", with(trafficSensor, {1, 0}), with(trafficSensor, {-1, 0}), true, 70, false, true,
         0, false, true, true, true, false, false},
        {"traffic hull against a wall", drivingHull, wall, true, 70, false, true, 0, false, false, false, true, false,
         false},
    };

    for (const auto& c : cases) {
        // Reset per case and not per run, so that the two runs add up and the check after them can
        // ask for both orders.
        rules.firstAsA = rules.firstAsB = 0;
        // Box2D picks fixture A by the broad-phase ids, which follow the order of creation in a
        // fresh world. Creating the pair the other way round therefore swaps A and B.
        for (bool firstCreatedFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (firstCreatedFirst ? "" : ", reversed"));
            world = PhysicsWorld::create(&rules);
            MasinaCuRemorca::life = 70;
            custom_contact_listener::hit = false;
            // Starts set, because a contact that counts as a hit shows itself by clearing it.
            Main::hitIsPlaying = true;
            Main::soundOn = c.sound;
            Main::takeEvents();

            b2Body* first;
            b2Body* second;
            if (firstCreatedFirst) {
                // Boxes with half widths of 1 m placed 1.5 m apart overlap by 0.5 m, so the
                // contact begins in the first step.
                first = make(c.first, {0, 0});
                second = make(c.second, {1.5f, 0});
            } else {
                second = make(c.second, {1.5f, 0});
                first = make(c.first, {0, 0});
            }
            rules.first = first;
            // Box2D reports a new contact before its solver changes the velocities, so the
            // listener sees exactly the speeds given by the case.
            PhysicsWorld::step();

            EXPECT_NEAR(MasinaCuRemorca::life, c.life, 1e-5);
            EXPECT_EQ(custom_contact_listener::hit, c.hit);
            EXPECT_EQ(Main::hitIsPlaying, c.latch);
            // When the truck meets them, a driving car or the cyclist sounds the horn, while the
            // hull of a parked car sets its alarma instead. With sound off the horn is missing but
            // the life is still lost.
            EXPECT_EQ(horns(), c.horns);
            EXPECT_EQ(bodyInfo(second) && bodyInfo(second)->alarma, c.secondAlarma);
            EXPECT_EQ(hitOf(first), c.firstHit);
            EXPECT_EQ(hitOf(second), c.secondHit);

            // They part.
            custom_contact_listener::hit = true;
            second->SetTransform({40, 0}, 0);
            second->SetAwake(true);
            // Box2D updates a contact only if one of its bodies is awake and not static. When the
            // second body is a wall, waking the first is what lets the contact end in the next
            // step.
            first->SetAwake(true);
            PhysicsWorld::step();
            // hit was forced to true, so this tells which partings clear it: the truck leaving a
            // wall does, the trailer leaving a wall does not, and the trailer leaving a parked car
            // does.
            EXPECT_EQ(custom_contact_listener::hit, c.hitAfterEnd);
            EXPECT_EQ(hitOf(first), c.firstHitAfterEnd);
            EXPECT_EQ(hitOf(second), c.secondHitAfterEnd);
        }
        // The engine did hand the fixtures over in both orders.
        EXPECT_GT(rules.firstAsA, 0) << c.what;
        EXPECT_GT(rules.firstAsB, 0) << c.what;
    }
    Main::soundOn = true;
}

// The truck starts between a wall and a parked car, overlapping each by 0.5 m. hit is one flag
// shared by the contacts, not a count of them, so the end of the wall contact is enough to clear
// it.
TEST_F(ContactRules, LeavingTheWallClearsHitWhileACarStillTouches) {
    MasinaCuRemorca::life = 70;
    b2Body* truckBody = make(truck(0), {0, 0});
    b2Body* wallBody = make(wall, {-1.5f, 0});
    make({nullptr, "Bot", "SBot", ""}, {1.5f, 0});
    PhysicsWorld::step();
    ASSERT_TRUE(custom_contact_listener::hit);
    wallBody->SetTransform({-40, 0}, 0);
    truckBody->SetAwake(true);
    PhysicsWorld::step();
    EXPECT_FALSE(custom_contact_listener::hit);
}

// Destroying a body in Box2D ends its touching contacts at once. The flag of the held car must
// therefore drop without another step, or the car would wait for a vehicle that no longer exists.
TEST_F(ContactRules, ARetiredVehicleReleasesTheOneItHeld) {
    const Side sensorCar{nullptr, "Bot", "DBot", "senzor", true, true, {0, 0}};
    b2Body* held = make(sensorCar, {0, 0});
    b2Body* ahead = make({nullptr, "Bot", "DBot", ""}, {1.5f, 0});
    PhysicsWorld::step();
    ASSERT_TRUE(bodyInfo(held)->hit);
    PhysicsWorld::destroyBody(ahead);
    EXPECT_FALSE(bodyInfo(held)->hit);
}

// The engine's re-report of a contact that goes on: the chassis parts from a wall (or a car's sensor box
// from a car) by a hair and touches again. Within 3 steps and less than a pixel of movement it is the
// same contact, free of cost and flags; later or farther it is a new hit. A traffic sensor stops its car
// again either way.
TEST_F(ContactRules, AContactReportedAgainAtOnceIsTheSameContact) {
    struct Case {
        const char* what;
        Side mover, other;
        int stepsApart;  // steps the pair stays parted
        float drift;     // metres the mover slides along between parting and touching again (the parting
                         // itself is 0.45 px across)
        double lifeAfter;  // 70 less 3 for the first touch, and 3 again when the second one is a new hit
        bool hitAfter;
    };
    const Side sensorCar{nullptr, "Bot", "DBot", "senzor", true, true, {0, 3}};
    // The rows sit on both sides of each limit. Three steps apart is still the same contact and
    // four is a new hit; at 30 px per metre, 0.8 / 30 m is under one pixel and 1.2 / 30 m is over
    // it.
    const Case cases[] = {
        {"touches again the next step", truck(0, 3), wall, 1, 0, 67, false},
        {"touches again 3 steps on", truck(0, 3), wall, 3, 0, 67, false},
        {"touches again 4 steps on", truck(0, 3), wall, 4, 0, 64, true},
        {"slid 0.8 px meanwhile", truck(0, 3), wall, 1, 0.8f / 30, 67, false},
        {"slid 1.2 px meanwhile", truck(0, 3), wall, 1, 1.2f / 30, 64, true},
        {"a sensor box finds its car again", sensorCar, {nullptr, "Bot", "SBot", ""}, 1, 0, 70, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case ended with its pair still touching. create() ends that contact through
        // the same listener, so it has to run before the statics below are set.
        world = PhysicsWorld::create(&rules);
        MasinaCuRemorca::life = 70;
        custom_contact_listener::hit = false;
        Main::hitIsPlaying = true;
        b2Body* mover = make(c.mover, {0, 0});
        // Within the engine's contact skin (2 cm), then 1.5 cm farther (0.45 px): touching, then not.
        b2Body* other = make(c.other, {2.01f, 0});
        b2Vec2 at{0, 0};
        // The mover slides along the wall at 3 m/s, put back in place before every step.
        auto stepAt = [&](float otherX) {
            // A step lasts 1/30 s, so at 3 m/s the mover would slide 0.1 m, or 3 px, in each one.
            // That alone exceeds the pixel limit and would hide the effect of drift.
            mover->SetTransform(at, 0);
            // Restored each time because the solver may have changed it; a second hit must again
            // cost |0| + |3| = 3.
            mover->SetLinearVelocity(c.mover.v);
            mover->SetAwake(true);
            other->SetTransform({otherX, 0}, 0);
            PhysicsWorld::step();
        };
        stepAt(2.01f);
        // Only the truck has a name here, so the name tells the truck rows from the sensor row,
        // whose life stays at 70.
        ASSERT_NEAR(MasinaCuRemorca::life, c.mover.name ? 67 : 70, 1e-4);
        if (!c.mover.name) {
            ASSERT_TRUE(bodyInfo(mover)->hit);
        }
        // At 2.025 m the gap between the boxes is 2.5 cm, just outside the 2 cm skin, so each of
        // these steps counts as parted.
        for (int i = 0; i < c.stepsApart; ++i) stepAt(2.025f);
        EXPECT_EQ(custom_contact_listener::hit, false) << "the chassis left the wall";
        if (!c.mover.name) {
            EXPECT_FALSE(bodyInfo(mover)->hit) << "the car ahead is gone";
        }
        // The first touch cleared the latch. It is set again so that the second touch can show
        // whether it counts as new.
        Main::hitIsPlaying = true;
        at.y += c.drift;
        stepAt(2.01f);
        EXPECT_NEAR(MasinaCuRemorca::life, c.lifeAfter, 1e-4);
        EXPECT_EQ(custom_contact_listener::hit, c.hitAfter);
        EXPECT_EQ(Main::hitIsPlaying, !c.hitAfter) << "a new hit clears the sound latch, the same contact leaves it";
        if (!c.mover.name) {
            EXPECT_TRUE(bodyInfo(mover)->hit) << "the sensor stops its car again";
        }
    }
}
