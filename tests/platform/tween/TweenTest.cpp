// Slides: the three curves, start at once, report the end, and a new slide taking over.
#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/display/Stage.h"
#include "platform/tween/Tween.h"

using namespace platform;

// The clock, the tweener and the stage are shared by the whole process, so each test starts from a
// reset virtual clock and leaves no slide or child for the next one.
class TweenTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useVirtual(true);
        Clock::reset();
        Tweener::instance().clear();
    }
    void TearDown() override {
        Tweener::instance().clear();
        Stage::instance().reset();
    }
};

TEST_F(TweenTest, Curves) {
    // At 0.25, QuadOut gives 1 - 0.75 * 0.75 = 0.4375 and QuadInOut gives 2 * 0.25 * 0.25 = 0.125.
    struct Case { Ease e; double t, v; } cases[] = {
        {Ease::Linear, 0.25, 0.25},  {Ease::Linear, 1, 1},        {Ease::QuadOut, 0.5, 0.75},
        {Ease::QuadOut, 0.25, 0.4375}, {Ease::QuadInOut, 0.25, 0.125}, {Ease::QuadInOut, 0.75, 0.875},
        {Ease::QuadInOut, 0.5, 0.5}, {Ease::QuadOut, 0, 0}};
    for (auto c : cases) EXPECT_NEAR(easeValue(c.e, c.t), c.v, 1e-4) << int(c.e) << " at " << c.t;
}

TEST_F(TweenTest, StartsAtOnceAndReportsItsEnd) {
    auto o = std::make_shared<Marker>();
    o->setY(42);
    int ended = 0;
    Tweener::instance().slide(o, TweenProperty::Y, 0, -100, 1.0, Ease::Linear, [&] { ++ended; });
    // The start value replaces the 42 before any update runs.
    EXPECT_EQ(o->y(), 0);
    Clock::advance(500);
    Tweener::instance().update();
    EXPECT_NEAR(o->y(), -50, 1e-3);
    EXPECT_EQ(ended, 0);
    // The total is now 1100 ms of a 1000 ms slide, so the value must stop at -100 and not run on
    // to -110.
    Clock::advance(600);
    Tweener::instance().update();
    EXPECT_EQ(o->y(), -100);
    EXPECT_EQ(ended, 1);
    Tweener::instance().update();
    EXPECT_EQ(ended, 1);
}

TEST_F(TweenTest, NewSlideOnTheSamePropertyTakesOver) {
    auto o = std::make_shared<Marker>();
    int firstEnded = 0, secondEnded = 0;
    Tweener::instance().slide(o, TweenProperty::Y, 0, -100, 1.0, Ease::Linear, [&] { ++firstEnded; });
    Clock::advance(300);
    Tweener::instance().update();
    Tweener::instance().slide(o, TweenProperty::Y, -100, 0, 1.0, Ease::Linear, [&] { ++secondEnded; });
    // The first slide had reached about -30; the new one jumps to its own start value instead of
    // continuing from there.
    EXPECT_EQ(o->y(), -100);
    // A slide of another property runs beside it.
    Tweener::instance().slide(o, TweenProperty::X, 0, 10, 0.5, Ease::QuadOut);
    Clock::advance(1000);
    Tweener::instance().update();
    EXPECT_EQ(o->y(), 0);
    EXPECT_EQ(o->x(), 10);
    // A slide that is replaced never reports an end.
    EXPECT_EQ(firstEnded, 0);
    EXPECT_EQ(secondEnded, 1);
}

TEST_F(TweenTest, SlideStopsSilentlyWhenItsObjectLeavesTheStage) {
    auto o = std::make_shared<Marker>();
    Stage::instance().addChild(o);
    int ended = 0;
    Tweener::instance().slide(o, TweenProperty::Alpha, 1, 0, 1.0, Ease::Linear, [&] { ++ended; });
    Clock::advance(200);
    Tweener::instance().update();
    // The test still holds the object, so it is leaving the stage, not being destroyed, that ends
    // the slide.
    Stage::instance().removeChild(o.get());
    Clock::advance(2000);
    Tweener::instance().update();
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(Tweener::instance().size(), 0u);
}
