// The shipped truck art: every vehicle type builds, drives forward, turns, and never collides with itself.
#include "PhysicsFixture.h"
#include "physics/MasinaCuRemorca.h"
#include "physics/custom_contact_listener.h"

namespace {

class ShippedTruck : public PhysicsTest {
protected:
    void SetUp() override { SetUpWorld(&rules, HAULERBAY_ASSET_DIR); }
    custom_contact_listener rules;
};

}  // namespace

TEST_F(ShippedTruck, EveryTypeDrivesAndTurnsWithoutTouchingItself) {
    for (int type = 1; type <= 3; ++type) {
        SCOPED_TRACE(type);
        world = PhysicsWorld::create(&rules);
        MasinaCuRemorca::life = 70;
        custom_contact_listener::hit = false;
        MasinaCuRemorca truck(world, 30, container);
        ASSERT_NO_THROW(truck.setProperties(type, b2Vec2(15, 15), 0));
        ASSERT_EQ(world->GetBodyCount(), 8);
        for (b2Body* b : std::initializer_list<b2Body*>{truck.bodyB, truck.rightWheel, truck.rightRearWheel,
                                                        truck.leftRearWheel, truck.leftWheel})
            Main::dinamicObjects.push_back(b);
        truck.startCar();
        bool right = false;
        // As a level frame: the flags handed over, the step, then the drive update.
        auto frame = [&] {
            truck.getKeys(true, false, false, right, false);
            PhysicsWorld::step();
            platform::stage().tick();
        };

        const b2Vec2 start = truck.bodyB->GetPosition(), trailerStart = truck.trailer()->GetPosition();
        for (int i = 0; i < 45; ++i) frame();
        EXPECT_LT(truck.bodyB->GetPosition().y, start.y - 1.0f);  // forward is up the screen
        EXPECT_NEAR(truck.bodyB->GetPosition().x, start.x, 0.05);
        EXPECT_LT(truck.trailer()->GetPosition().y, trailerStart.y - 1.0f);
        EXPECT_NEAR(truck.trailer()->GetAngle() - truck.bodyB->GetAngle(), 0, 0.02);
        EXPECT_NEAR(truck.newCar->y(), truck.bodyB->GetPosition().y * 30, 1e-3);

        right = true;
        double mostFold = 0;
        for (int i = 0; i < 150; ++i) {
            frame();
            mostFold = std::max(mostFold, std::fabs(double(truck.trailer()->GetAngle() - truck.bodyB->GetAngle())));
        }
        EXPECT_GT(truck.bodyB->GetAngle(), 0.5);  // a right turn is clockwise
        EXPECT_LT(mostFold, 2.0 + b2_angularSlop);
        // The cab outline never met the trailer's wheels.
        EXPECT_EQ(MasinaCuRemorca::life, 70);
        EXPECT_FALSE(custom_contact_listener::hit);
        truck.kill();
        PhysicsWorld::destroyAllBodies(world);
        while (container->numChildren() > 1) container->removeChildAt(1);
    }
}
