// The touch panel on the shipped art: the angle approximation, wheel motion, fingers, pedals, switch and lifetime.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/Main.h"
#include "input/ScreenControl.h"
#include "platform/display/Stage.h"
#include "platform/display/SymbolLibrary.h"

using namespace platform;

namespace {

class ScreenControlTest : public ::testing::Test {
protected:
    std::shared_ptr<Clip> art;
    std::shared_ptr<ScreenControl> sc;

    void SetUp() override {
        stage().reset();
        SymbolLibrary::instance().load(HAULERBAY_ASSET_DIR);
        Main::STAGEOFFSETTO0 = 0;
        Main::isUp = Main::isDown = Main::spacePress = false;
        Main::directionPedal = true;
        Main::steeringWheel = 0;
    }
    void TearDown() override {
        sc.reset();
        art.reset();
        stage().reset();
        SymbolLibrary::instance().clear();
        Main::STAGEOFFSETTO0 = 0;
        Main::isUp = Main::isDown = Main::spacePress = false;
        Main::directionPedal = false;
        Main::steeringWheel = 0;
    }

    // The panel as the screen factory places it, attached and through its first frame.
    void start() {
        art = SymbolLibrary::instance().create("ScreenControl");
        art->name = "ScreenControl";
        art->setY(525);
        stage().addChild(art);
        sc = ScreenControl::attach(art);
        stage().tick();
        ASSERT_TRUE(sc->started());
    }

    static Point centreOf(const DisplayObject& o) {
        Rect b = o.getBounds(nullptr);
        return {b.x + b.width / 2, b.y + b.height / 2};
    }
    static void touch(TouchPhase phase, int id, Point p) {
        TouchEvent e;
        e.phase = phase;
        e.touchPointID = id;
        e.stageX = p.x;
        e.stageY = p.y;
        stage().touch(e);
    }
    static void press(int id, const DisplayObject& o) { touch(TouchPhase::Begin, id, centreOf(o)); }
    static void lift(int id, const DisplayObject& o) { touch(TouchPhase::End, id, centreOf(o)); }
    // A point at `deg` degrees clockwise from straight right of the wheel's centre.
    Point onCircle(double deg, double radius) const {
        double a = deg * M_PI / 180;
        return {sc->initx + radius * std::cos(a), sc->inity + radius * std::sin(a)};
    }
};

TEST(ScreenControlAngle, ExactOnTheDiagonalsAndAxes) {
    const double q = M_PI / 4;
    struct Case {
        double y, x, expected;
    } cases[] = {
        {0, 1, 0},       {1, 1, q},       {1, 0, 2 * q},   {1, -1, 3 * q},
        {0, -1, -M_PI},  {-1, -1, -3 * q}, {-1, 0, -2 * q}, {-1, 1, -q},
        {0, 5, 0},       {7, 7, q},       {-3, -3, -3 * q},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << " x " << c.x);
        EXPECT_NEAR(ScreenControl::arctan2(c.y, c.x), c.expected, 1e-15);
    }
    EXPECT_TRUE(std::isnan(ScreenControl::arctan2(0, 0)));
}

TEST(ScreenControlAngle, StaysWithinItsKnownErrorAllAround) {
    double worst = 0;
    for (int i = 0; i < 36000; ++i) {
        double a = -M_PI + i * (2 * M_PI / 36000);
        double y = std::sin(a) * 80, x = std::cos(a) * 80;
        double err = std::abs(ScreenControl::arctan2(y, x) - std::atan2(y, x));
        err = std::min(err, 2 * M_PI - err);  // -pi and pi are the same direction
        worst = std::max(worst, err);
    }
    // An approximation, not the real arctangent: off by about 0.071 rad midway between the diagonals.
    EXPECT_GT(worst, 0.070);
    EXPECT_LT(worst, 0.0715);
}

TEST_F(ScreenControlTest, DragFollowsTheWorkedExampleThenHoldsAndSnapsBack) {
    start();
    touch(TouchPhase::Begin, 7, onCircle(0, 50));
    ASSERT_TRUE(sc->dragging);
    EXPECT_DOUBLE_EQ(sc->oldRot, 0);

    struct Row {
        double finger, accr, angle;
    } rows[] = {{10, 6.75, 6.75},  {20, 8.64, 15.38}, {30, 8.78, 24.16}, {40, 8.45, 32.61},
                {40, 4.23, 36.84}, {40, 2.11, 38.95}, {40, 1.06, 40.01}};
    int frame = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "frame " << ++frame);
        touch(TouchPhase::Move, 7, onCircle(r.finger, 100));  // off the wheel's box: still steering
        stage().tick();
        EXPECT_NEAR(sc->accr, r.accr, 0.006);
        EXPECT_NEAR(sc->continuousAngle, r.angle, 0.006);
        EXPECT_DOUBLE_EQ(Main::steeringWheel, sc->continuousAngle * 0.001);
        EXPECT_NEAR(sc->RotaryDial->rotation(), sc->continuousAngle, 1e-9);
    }

    touch(TouchPhase::End, 7, onCircle(40, 100));
    EXPECT_FALSE(sc->dragging);
    EXPECT_EQ(sc->touchIDV, 0);
    const double held = sc->continuousAngle;
    for (int i = 0; i < 5; ++i) {
        stage().tick();
        EXPECT_DOUBLE_EQ(sc->continuousAngle, held) << "hold frame " << i + 1;
    }
    std::vector<double> back;
    for (int i = 0; i < 3; ++i) {
        stage().tick();
        back.push_back(sc->continuousAngle);
    }
    EXPECT_NEAR(back[0], held - 20, 1e-9);
    EXPECT_NEAR(back[1], held - 40, 1e-9);
    EXPECT_EQ(back[2], 0);
    EXPECT_EQ(sc->RotaryDial->rotation(), 0);
    EXPECT_EQ(Main::steeringWheel, 0);
    EXPECT_NEAR(sc->accr, 1.06, 0.006);  // kept for the next drag
}

TEST_F(ScreenControlTest, SnapBackIsFasterFromTheLeft) {
    start();
    struct Case {
        double from;
        std::vector<double> path;
    } cases[] = {
        {-100, {-60, -20, 0}},
        {100, {80, 60, 40, 20, 0}},
        {-30, {0}},
        {30, {10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from);
        sc->continuousAngle = c.from;
        sc->time = 5;
        for (double expected : c.path) {
            stage().tick();
            EXPECT_EQ(sc->continuousAngle, expected);
            EXPECT_DOUBLE_EQ(Main::steeringWheel, expected * 0.001);
            EXPECT_DOUBLE_EQ(sc->RotaryDial->rotation(), expected);
        }
        stage().tick();
        EXPECT_EQ(sc->continuousAngle, 0);
    }
}

TEST_F(ScreenControlTest, WheelStepRules) {
    start();
    // A step that would reach the limit is dropped whole, the next smaller one goes through.
    sc->continuousAngle = 615;
    sc->accr = 10;
    touch(TouchPhase::Begin, 3, onCircle(0, 50));
    stage().tick();  // accr 5: 620 is not below the limit
    EXPECT_DOUBLE_EQ(sc->continuousAngle, 615);
    stage().tick();  // accr 2.5
    EXPECT_DOUBLE_EQ(sc->continuousAngle, 617.5);
    touch(TouchPhase::End, 3, onCircle(0, 50));

    // Crossing straight left is a jump of about 360 degrees: not averaged, the last step applies.
    sc->continuousAngle = 0;
    sc->accr = 0;
    touch(TouchPhase::Begin, 4, onCircle(170, 50));
    touch(TouchPhase::Move, 4, onCircle(175, 50));
    stage().tick();
    const double smoothed = sc->accr;
    ASSERT_GT(smoothed, 0);
    touch(TouchPhase::Move, 4, onCircle(-175, 50));
    stage().tick();
    EXPECT_DOUBLE_EQ(sc->accr, smoothed);
    EXPECT_NEAR(sc->continuousAngle, 2 * smoothed, 1e-9);

    // A finger on the very centre gives no angle: two frames without a new step.
    touch(TouchPhase::Move, 4, {sc->initx, sc->inity});
    stage().tick();
    stage().tick();
    EXPECT_DOUBLE_EQ(sc->accr, smoothed);
    EXPECT_NEAR(sc->continuousAngle, 4 * smoothed, 1e-9);
}

TEST_F(ScreenControlTest, ASecondFingerOnAHeldControlIsIgnored) {
    start();
    press(1, *sc->accPedal);
    press(2, *sc->accPedal);
    EXPECT_EQ(sc->touchIDA, 1);
    lift(2, *sc->accPedal);
    EXPECT_TRUE(Main::isUp);
    EXPECT_EQ(sc->accPedal->currentFrame(), 2);
    lift(1, *sc->accPedal);
    EXPECT_FALSE(Main::isUp);
    EXPECT_EQ(sc->accPedal->currentFrame(), 1);

    touch(TouchPhase::Begin, 5, onCircle(0, 50));
    touch(TouchPhase::Begin, 6, onCircle(90, 50));
    touch(TouchPhase::Move, 6, onCircle(120, 50));
    EXPECT_EQ(sc->touchIDV, 5);
    stage().tick();
    EXPECT_EQ(sc->continuousAngle, 0);  // finger 5 has not moved
    touch(TouchPhase::End, 6, onCircle(120, 50));
    EXPECT_TRUE(sc->dragging);
}

TEST_F(ScreenControlTest, FingerSlidingOffTheWheelKeepsSteeringAndPressesNothing) {
    start();
    touch(TouchPhase::Begin, 9, onCircle(-90, 40));
    // Onto the accelerator: a move is not a press.
    touch(TouchPhase::Move, 9, centreOf(*sc->accPedal));
    stage().tick();
    EXPECT_FALSE(sc->RotaryDial->hitTestPoint(centreOf(*sc->accPedal).x, centreOf(*sc->accPedal).y));
    EXPECT_GT(sc->continuousAngle, 0);  // from straight up towards the right: clockwise
    EXPECT_FALSE(Main::isUp);
    EXPECT_EQ(sc->touchIDA, 0);
}

TEST_F(ScreenControlTest, PedalsSetAndClearTheFlags) {
    start();
    press(1, *sc->accPedal);
    press(2, *sc->backPedal);
    EXPECT_TRUE(Main::isUp);
    EXPECT_FALSE(Main::isDown);
    EXPECT_TRUE(Main::spacePress);
    EXPECT_EQ(sc->backPedal->currentFrame(), 2);

    // Switching to reverse while the pedal is held leaves the drive flag as it was.
    press(3, *sc->switchBtn);
    lift(3, *sc->switchBtn);
    EXPECT_FALSE(Main::directionPedal);
    EXPECT_TRUE(Main::isUp);

    Main::isDown = true;  // as if the Down arrow were held too
    lift(1, *sc->accPedal);
    EXPECT_FALSE(Main::isUp);
    EXPECT_FALSE(Main::isDown);
    EXPECT_TRUE(Main::spacePress);
    lift(2, *sc->backPedal);
    EXPECT_FALSE(Main::spacePress);
    EXPECT_EQ(sc->backPedal->currentFrame(), 1);

    // In reverse the pedal drives backwards.
    press(4, *sc->accPedal);
    EXPECT_TRUE(Main::isDown);
    EXPECT_FALSE(Main::isUp);
    lift(4, *sc->accPedal);
    EXPECT_FALSE(Main::isDown);
}

TEST_F(ScreenControlTest, SwitchTogglesDirectionAndAnimates) {
    start();
    EXPECT_EQ(sc->switchBtn->currentFrame(), 1);  // forward as created
    press(1, *sc->switchBtn);
    EXPECT_FALSE(Main::directionPedal);
    EXPECT_EQ(sc->switchBtn->currentFrame(), 2);
    press(2, *sc->switchBtn);  // a second finger does not toggle back
    EXPECT_FALSE(Main::directionPedal);
    for (int i = 0; i < 10; ++i) stage().tick();
    EXPECT_EQ(sc->switchBtn->currentFrame(), 8);
    lift(2, *sc->switchBtn);
    lift(1, *sc->switchBtn);

    press(3, *sc->switchBtn);
    EXPECT_TRUE(Main::directionPedal);
    EXPECT_EQ(sc->switchBtn->currentFrame(), 9);
    for (int i = 0; i < 10; ++i) stage().tick();
    EXPECT_EQ(sc->switchBtn->currentFrame(), 15);
}

TEST_F(ScreenControlTest, WideScreenMovesTheControlsOutward) {
    start();
    Rect wheel43 = sc->RotaryDial->getBounds(nullptr), acc43 = sc->accPedal->getBounds(nullptr),
         brake43 = sc->backPedal->getBounds(nullptr), switch43 = sc->switchBtn->getBounds(nullptr);
    double initx43 = sc->initx;
    TearDown();
    SetUp();

    Main::STAGEOFFSETTO0 = -116;
    start();
    EXPECT_DOUBLE_EQ(sc->RotaryDial->getBounds(nullptr).x, wheel43.x - 116);
    EXPECT_DOUBLE_EQ(sc->initx, initx43 - 116);
    EXPECT_DOUBLE_EQ(sc->accPedal->getBounds(nullptr).x, acc43.x + 116);
    EXPECT_DOUBLE_EQ(sc->backPedal->getBounds(nullptr).x, brake43.x + 116);
    EXPECT_DOUBLE_EQ(sc->switchBtn->getBounds(nullptr).x, switch43.x + 116);

    // Touches find the controls where they are now shown.
    touch(TouchPhase::Begin, 1, {acc43.x + 5, acc43.y + acc43.height / 2});
    EXPECT_FALSE(Main::isUp);
    press(2, *sc->accPedal);
    EXPECT_TRUE(Main::isUp);
    touch(TouchPhase::Begin, 3, {sc->initx + 50, sc->inity});
    EXPECT_EQ(sc->touchIDV, 3);
}

TEST_F(ScreenControlTest, StartsOnItsFirstFrameAndStopsWhenItLeavesTheStage) {
    art = SymbolLibrary::instance().create("ScreenControl");
    art->setY(525);
    stage().addChild(art);
    std::weak_ptr<ScreenControl> weak = ScreenControl::attach(art);  // kept alive by the art alone
    Point gas = centreOf(*art->getChildByName("accPedal"));

    Main::steeringWheel = 0.3;
    touch(TouchPhase::Begin, 1, gas);
    EXPECT_FALSE(Main::isUp);  // not started before its first frame
    stage().tick();
    ASSERT_FALSE(weak.expired());
    EXPECT_DOUBLE_EQ(Main::steeringWheel, 0.3);
    touch(TouchPhase::Begin, 2, gas);
    EXPECT_TRUE(Main::isUp);
    stage().tick();
    EXPECT_EQ(Main::steeringWheel, 0);
    touch(TouchPhase::End, 2, gas);

    // Held elsewhere too, it still lets go of every handler.
    std::shared_ptr<ScreenControl> held = weak.lock();
    stage().removeChild(art.get());
    EXPECT_EQ(stage().touchHandlers.size(), 0u);
    EXPECT_EQ(stage().frameHandlers.size(), 0u);
    Main::steeringWheel = 0.3;
    touch(TouchPhase::Begin, 3, gas);
    stage().tick();
    EXPECT_FALSE(Main::isUp);
    EXPECT_DOUBLE_EQ(Main::steeringWheel, 0.3);
    held.reset();
    EXPECT_TRUE(weak.expired());

    // Back on the stage it stays stopped.
    stage().addChild(art);
    stage().tick();
    EXPECT_EQ(stage().touchHandlers.size(), 0u);
}

TEST_F(ScreenControlTest, ArtWithoutItsControlsIsRefused) {
    EXPECT_THROW(ScreenControl::attach(nullptr), ArtError);
    auto bare = SymbolLibrary::instance().create("CtrlWheel");
    EXPECT_THROW(ScreenControl::attach(bare), ArtError);
}

}  // namespace
