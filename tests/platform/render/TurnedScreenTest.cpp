// A portrait target showing the landscape screen turned a quarter clockwise: the mapping, its inverse
// for input, the virtual screen's area, and where the renderer puts a picture.
#include <gtest/gtest.h>

#include <memory>

#include "platform/display/DisplayObject.h"
#include "platform/display/Stage.h"
#include "platform/render/OffscreenRenderer.h"
#include "platform/render/StageMapping.h"

using namespace platform;

TEST(TurnedScreen, MappingFillsThePortraitTargetSidewaysAndRoundTrips) {
    // 390 x 844 turned is an 844 x 390 landscape: scale 390/525, bands of 162 px along its length.
    StageMapping m(390, 844, 0, 0, true);
    const double s = 390.0 / 525.0;
    EXPECT_NEAR(m.scale, s, 1e-12);
    EXPECT_EQ(m.screen.width, 390);
    EXPECT_EQ(m.screen.height, 844);
    Point tl = m.stageToPixel({0, 0}), br = m.stageToPixel({700, 525});
    EXPECT_NEAR(tl.x, 390, 1e-9);  // the stage's top-left corner is on the target's right edge, 162 px down
    EXPECT_NEAR(tl.y, 162, 1e-9);
    EXPECT_NEAR(br.x, 0, 1e-9);
    EXPECT_NEAR(br.y, 162 + 700 * s, 1e-9);
    const Matrix mm = m.matrix();
    for (Point p : {Point{0, 0}, Point{123.25, 400.5}, Point{-200, 600}, Point{900, -3}}) {
        Point a = m.stageToPixel(p), b = mm.apply(p);
        EXPECT_NEAR(a.x, b.x, 1e-9);
        EXPECT_NEAR(a.y, b.y, 1e-9);
        Point back = m.pixelToStage(a);
        EXPECT_NEAR(back.x, p.x, 1e-9);
        EXPECT_NEAR(back.y, p.y, 1e-9);
    }
    // A 1280 x 720 virtual screen on the sideways 844 x 390: 693 x 390 from x 75, which on the
    // portrait target is the band from y 75, 693 px long, across its whole width.
    StageMapping v(390, 844, 1280, 720, true);
    EXPECT_EQ(v.screen.x, 0);
    EXPECT_EQ(v.screen.y, 75);
    EXPECT_EQ(v.screen.width, 390);
    EXPECT_EQ(v.screen.height, 693);
    Point c = v.stageToPixel({350, 262.5});
    EXPECT_NEAR(c.x, 195, 1e-9);
    EXPECT_NEAR(c.y, 75 + 693 / 2.0, 1e-9);
}

TEST(TurnedScreen, TheRendererDrawsThroughTheTurnOnlyWhenAskedAndOnlyOnPortrait) {
    struct Case {
        const char* name;
        int w, h;
        bool turn;
        int redX, redY;    // a pixel inside the red box at stage (100, 50), 10 x 10
        int bandX, bandY;  // a pixel that stays band colour
    };
    // Turned: stage (105, 55) is landscape (240, 40.9), which is (349.1, 240) on the portrait target.
    // Upright: scale 390/700 with bands above and below, so the box is about (55.7..61.3, 303.6..309.2).
    const Case cases[] = {
        {"portrait turned", 390, 844, true, 349, 240, 349, 100},
        {"portrait upright", 390, 844, false, 58, 306, 349, 240},
        {"landscape ignores the turn", 1400, 1050, true, 210, 110, 224, 110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stage().reset();
        auto box = std::make_shared<RectShape>();
        box->w = box->h = 10;
        box->color = 0xff0000ff;
        box->setX(100);
        box->setY(50);
        stage().addChild(box);
        OffscreenRenderer r(c.w, c.h);
        r.turnPortrait = c.turn;
        r.render(stage());
        EXPECT_EQ(r.pixel(c.redX, c.redY), 0xff0000ffu);
        EXPECT_EQ(r.pixel(c.bandX, c.bandY), r.bandColor);
    }
    stage().reset();
}
