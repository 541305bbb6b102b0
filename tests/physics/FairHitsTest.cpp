// Fair hits in a real level: a trailer pushed against a wall loses life once, not every frame, and a
// new blow after backing off costs again.
#include "../flows/FlowFixture.h"

namespace {

class FairHits : public FlowFixture {
protected:
    void SetUp() override {
        FlowFixture::SetUp();
        std::string why;
        ASSERT_TRUE(startLevel(m(), 1, why)) << why;
        frames(5);
        Main::takeEvents();
    }
    double trailerY() { return bodyInfo(MasinaCuRemorca::remorcaMasina)->graphic->y(); }
    // Impact sounds since the last call.
    int impacts() {
        int n = 0;
        for (const auto& e : Main::takeEvents()) n += e.rfind("sound hit ", 0) == 0;
        return n;
    }
    // Reverses until the trailer rests against the bottom wall, then keeps pushing for `more` frames.
    void reverseIntoTheWall(int more) {
        sendKeyDown(platform::Key::Down);
        double before = MasinaCuRemorca::life;
        int f = 0;
        while (MasinaCuRemorca::life == before && f++ < 120) frame();
        ASSERT_LT(MasinaCuRemorca::life, before) << "the trailer never reached the wall";
        frames(more);
        sendKeyUp(platform::Key::Down);
    }
};

// Level 1 with Down held from the start: the bottom wall costs about 3 life once, over three seconds of pushing.
TEST_F(FairHits, ReversingIntoAWallCostsOnce) {
    reverseIntoTheWall(1);
    const double afterFirst = MasinaCuRemorca::life;
    EXPECT_GT(afterFirst, 70 - 5);
    EXPECT_LT(afterFirst, 70 - 1.5);
    sendKeyDown(platform::Key::Down);
    frames(90);
    sendKeyUp(platform::Key::Down);
    EXPECT_EQ(MasinaCuRemorca::life, afterFirst) << "pushing on against the wall costs nothing more";
    EXPECT_GT(MasinaCuRemorca::life, 60);
    EXPECT_EQ(impacts(), 1) << "one impact sound";
}

// Driving away 20 px and reversing into the wall again is a new blow, and costs again.
TEST_F(FairHits, ASecondBlowAfterBackingOffCostsAgain) {
    reverseIntoTheWall(10);
    const double afterFirst = MasinaCuRemorca::life;
    const double atWall = trailerY();
    impacts();
    sendKeyDown(platform::Key::Up);
    int f = 0;
    while (atWall - trailerY() < 20 && f++ < 120) frame();
    sendKeyUp(platform::Key::Up);
    ASSERT_GE(atWall - trailerY(), 20) << "the rig did not back off";
    EXPECT_EQ(MasinaCuRemorca::life, afterFirst) << "driving off costs nothing";
    reverseIntoTheWall(5);
    EXPECT_LT(MasinaCuRemorca::life, afterFirst - 1) << "the second blow costs";
    EXPECT_GE(impacts(), 1);
}

}  // namespace
