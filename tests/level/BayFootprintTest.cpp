// The bay's footprint of the rig: placed on the current spot for the truck type, green part by part
// exactly when the parking check's test for that part passes, and the parked rig inside its outline.
#include <cmath>

#include "../flows/FlowFixture.h"

namespace {

class BayFootprint : public FlowFixture {
protected:
    void start(int level, int car) {
        Main::currentCar = car;
        std::string why;
        ASSERT_TRUE(startLevel(m(), level, why)) << why;
        frames(2);
    }
    platform::Clip& footprint() { return *m().bayFootprint; }
    int crosshair() { return footprint().clip("crosshair")->currentFrame(); }
    int outline() { return footprint().clip("outline")->currentFrame(); }
    std::shared_ptr<platform::DisplayObject> spot(int n) {
        return m().levelGraphics->getChildByName("parcare" + std::to_string(n));
    }
    // The rig at rest on spot n, then the chassis moved by (dx, dy) px and turned by dt degrees, the
    // trailer by dr degrees; the graphics follow as after a world step.
    void pose(int n, double dx, double dy, double dt, double dr) {
        placeOnSpot(n);
        b2Body* chassis = m().masina->bodyB;
        const float k = static_cast<float>(M_PI / 180);
        const float heading = static_cast<float>(spot(n)->rotation()) * k;
        chassis->SetTransform(chassis->GetPosition() + b2Vec2(static_cast<float>(dx / 30), static_cast<float>(dy / 30)),
                              heading + static_cast<float>(dt) * k);
        b2Body* trailer = MasinaCuRemorca::remorcaMasina;
        trailer->SetTransform(trailer->GetPosition(), heading + static_cast<float>(dr) * k);
        PhysicsWorld::sync();
        m().showFootprint();
    }
};

// Green means exactly that the check's test passes: the crosshair for the 15 px box, the outline for the
// chassis heading within 6 degrees with the trailer within 10, across +-180 degrees too.
TEST_F(BayFootprint, EachPartTurnsGreenExactlyWhenItsTestPasses) {
    start(1, 1);
    struct Case {
        const char* what;
        int spot;
        double dx, dy, dt, dr;
        bool place, heading;
    };
    const Case cases[] = {
        {"right on", 1, 0, 0, 0, 0, true, true},
        {"14.9 px off along x", 1, 14.9, 0, 0, 0, true, true},
        {"15.1 px off along x", 1, 15.1, 0, 0, 0, false, true},
        {"15.1 px off along y", 1, 0, -15.1, 0, 0, false, true},
        {"5.9 degrees off, trailer 9 off", 1, 0, 0, 5.9, 9, true, true},
        {"6.1 degrees off", 1, 0, 0, 6.1, 6.1, true, false},
        {"trailer 12 degrees off", 1, 0, 0, 0, 12, true, false},
        {"off in both", 1, 20, 20, 8, 8, false, false},
        {"spot 2 (heading -90), right on", 2, 0, 0, 0, 0, true, true},
        {"spot 2, 7 degrees off", 2, 3, 3, -7, -7, true, false},
        // A bay turned to 180 degrees (the last cases): chassis at -178, trailer at 176 passes across the
        // bound; the trailer at -165 does not.
        {"bay at 180, chassis -178, trailer 176", 1, 0, 0, 2, -4, true, true},
        {"bay at 180, chassis -178, trailer -165", 1, 0, 0, 2, 15, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what).rfind("bay at 180", 0) == 0) spot(1)->setRotation(180);
        m().parkingNumber = c.spot;
        m().placeFootprint(c.spot);
        pose(c.spot, c.dx, c.dy, c.dt, c.dr);
        const auto t = m().parkingTests(c.spot);
        EXPECT_EQ(t.place, c.place);
        EXPECT_EQ(t.heading, c.heading);
        EXPECT_EQ(crosshair(), c.place ? 2 : 1);
        EXPECT_EQ(outline(), c.heading ? 2 : 1);
        EXPECT_EQ(m().checkParking(c.spot), c.place && c.heading) << "the rig is at rest: the check agrees with the bay";
    }
}

// The footprint stands on the current spot for the current truck type, moves on with the spots, and
// every corner of the parked cab and trailer lies inside its outline.
TEST_F(BayFootprint, ShowsTheParkedRigOfTheTruckTypeOnTheCurrentSpot) {
    for (int car = 1; car <= 3; ++car) {
        SCOPED_TRACE(car);
        start(1, car);
        ASSERT_TRUE(m().bayFootprint);
        std::string symbol = "BayFootprint";
        symbol += std::to_string(car);
        EXPECT_EQ(footprint().symbolName(), symbol);
        EXPECT_TRUE(footprint().visible());
        EXPECT_EQ(footprint().x(), spot(1)->x());
        EXPECT_EQ(footprint().y(), spot(1)->y());
        EXPECT_EQ(footprint().rotation(), spot(1)->rotation());
        EXPECT_EQ(m().levelContainer->getChildIndex(&footprint()), m().levelContainer->numChildren() - 1)
            << "drawn over the truck";
        EXPECT_EQ(crosshair(), 1);

        pose(1, 0, 0, 0, 0);
        auto box = footprint().clip("outline")->getBounds(&footprint());
        auto inside = [&](const platform::DisplayObject& part, double x, double y) {
            platform::Point p = footprint().globalToLocal(part.localToGlobal({x, y}));
            return box.contains(p);
        };
        auto& actor = *m().masina->newCar;
        auto markers = std::static_pointer_cast<platform::Container>(actor.getChildByName("actor"));
        for (const char* name : {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"}) {
            auto pm = markers->getChildByName(name);
            ASSERT_TRUE(pm);
            EXPECT_TRUE(inside(*pm->parent(), pm->x(), pm->y())) << "cab corner " << name;
        }
        auto& trailer = *bodyInfo(MasinaCuRemorca::remorcaMasina)->graphic;
        auto tb = trailer.getBounds(&trailer);
        for (auto [x, y] : {std::pair{tb.x + 4, tb.y + 4}, {tb.x + tb.width - 4, tb.y + 4}, {tb.x + 4, tb.y + tb.height - 4},
                            {tb.x + tb.width - 4, tb.y + tb.height - 4}})
            EXPECT_TRUE(inside(trailer, x, y)) << "trailer corner " << x << "," << y;

        // Spot 1 taken: the footprint moves to spot 2 in the same frame.
        m().parkingNumber = 1;
        parkOn(1);
        EXPECT_EQ(footprint().x(), spot(2)->x());
        EXPECT_EQ(footprint().rotation(), spot(2)->rotation());
        EXPECT_TRUE(footprint().visible());
    }
}

}  // namespace
