// The camera: the worked examples on 4:3 and 16:9, the anchor band, and the far-right settling.
#include <gtest/gtest.h>

#include "app/Main.h"
#include "platform/display/Stage.h"
#include "view/Viewport.h"

using namespace platform;

namespace {

// A level container with a "graphics" child holding a background `bg` of the given size, and a truck.
struct Fixture {
    std::shared_ptr<Container> container = std::make_shared<Container>();
    std::shared_ptr<Marker> truck = std::make_shared<Marker>();
    // Scrolls in the order they were sent, so a test can check the amounts and also that nothing
    // was sent.
    std::vector<std::pair<int, int>> reports;
    std::shared_ptr<Viewport> vp;

    Fixture(int widthScale, int offset, double bgW, double bgH, double tx, double ty) {
        Main::STAGEWIDTHScale = widthScale;
        Main::STAGEOFFSETTO0 = offset;
        auto graphics = std::make_shared<Container>();
        graphics->name = "graphics";
        auto bg = std::make_shared<RectShape>();
        bg->name = "bg";
        bg->w = bgW;
        bg->h = bgH;
        graphics->addChild(bg);
        container->addChild(graphics);
        truck->w = truck->h = 10;
        truck->setX(tx);
        truck->setY(ty);
        container->addChild(truck);
        // The cast keeps the fraction: as integers 933 / 700 would be 1 instead of about 1.3329.
        double scale = double(widthScale) / 700;
        container->setScaleX(scale);
        container->setScaleY(scale);
        container->setX(offset);
        Stage::instance().addChild(container);
        vp = std::make_shared<Viewport>(Rect{350, 262, 1, 1}, container, truck, widthScale, 525);
        // The viewport only sends the scroll; this handler moves the container, so the next update
        // starts from the moved picture. It captures this, so the fixture must stay in place while
        // subscribed.
        vp->subscribe([this](const ViewportScroll& e) {
            reports.emplace_back(e.x, e.y);
            container->setX(container->x() + e.x);
            container->setY(container->y() + e.y);
        });
    }
    // The stage and Main's statics outlive the fixture, so they are reset for the next one, which
    // may be the next pass of a loop.
    ~Fixture() {
        Stage::instance().reset();
        Main::STAGEWIDTHScale = 700;
        Main::STAGEOFFSETTO0 = 0;
    }
};

using Reports = std::vector<std::pair<int, int>>;

}  // namespace

TEST(Viewport, WorkedExampleOn4x3) {
    Fixture f(700, 0, 1200, 900, 600, 450);
    EXPECT_DOUBLE_EQ(f.vp->_gh, 1200);
    EXPECT_DOUBLE_EQ(f.vp->_wh, 700);
    f.vp->updateViewport();
    f.vp->updateViewportFirst();
    f.vp->updateViewport();
    // The first scroll brings the truck to 600 - 249 = 351 and 450 - 187 = 263, inside the band;
    // the second leaves it at x 350.
    EXPECT_EQ(f.reports, (Reports{{-249, -187}, {-1, 0}}));
    EXPECT_EQ(f.container->x(), -250);
    EXPECT_EQ(f.container->y(), -187);
}

TEST(Viewport, WorkedExampleOn16x9) {
    Fixture f(933, -116, 1200, 900, 600, 450);
    // 1200 * 933 / 700 is the enlarged background width; 933 - 116 = 817 below is the right
    // visible edge.
    EXPECT_NEAR(f.vp->_gh, 1599.43, 0.01);
    EXPECT_DOUBLE_EQ(f.vp->_wh, 817);
    f.vp->updateViewport();
    f.vp->updateViewportFirst();
    f.vp->updateViewport();
    f.vp->updateViewport();
    // Unscrolled, the truck stands at x 600 * 933 / 700 - 116 = 683.71, and -332 takes it to
    // 351.71. The swing of 114 is undone by -114, so the container ends at -116 - 332 = -448.
    EXPECT_EQ(f.reports, (Reports{{-332, -336}, {114, -1}, {-114, 0}}));
    EXPECT_EQ(f.container->x(), -448);
    EXPECT_EQ(f.container->y(), -337);
}

TEST(Viewport, BackgroundExactlyTheVisibleSize) {
    Fixture f(700, 0, 700, 525, 300, 400);
    f.vp->updateViewport();
    // The truck at (300, 400) is outside the band, but a 700 x 525 background has nothing beyond
    // the edges to bring in, so no scroll is sent.
    EXPECT_TRUE(f.reports.empty());
    f.vp->updateViewportFirst();
    f.vp->updateViewport();
    EXPECT_EQ(f.reports, (Reports{{-2, 2}}));
}

TEST(Viewport, TruckFarRightSettlesAfterOneSwing) {
    Fixture f(700, 0, 1200, 900, 1100, 100);
    f.vp->updateViewport();
    f.vp->updateViewportFirst();
    f.vp->updateViewport();
    f.vp->updateViewport();
    // In x, 1100 - 749 = 351 is in the band at once; 499 swings away and -499 returns to it. In y
    // the truck is above the band, but the background's top is already at the edge, so the first
    // scroll is 0.
    EXPECT_EQ(f.reports, (Reports{{-749, 0}, {499, -2}, {-499, 0}}));
}

TEST(Viewport, AnchorBandIsStrictAndNothingIsSentForNoScroll) {
    // These are stage positions, compared after truncation: 350.9 counts as 350 and stays in the
    // band, while 352 is already outside.
    struct Case { double x, y; bool scrolls; } cases[] = {
        {350, 262, false}, {351, 263, false}, {350.9, 263.9, false}, {349, 262, true}, {352, 262, true}, {350, 264, true}, {350, 261, true}};
    for (auto c : cases) {
        // The container sits at (-250, -187) so the background reaches past every edge.
        Fixture f(700, 0, 1200, 900, c.x + 250, c.y + 187);
        f.container->setX(-250);
        f.container->setY(-187);
        f.vp->updateViewport();
        EXPECT_EQ(!f.reports.empty(), c.scrolls) << c.x << "," << c.y;
    }
}

TEST(ViewportScrollEvent, CopyAndTextForm) {
    ViewportScroll e(ViewportScroll::ON_SCROLL, false, false, -3, 7);
    ViewportScroll c = e.clone();
    EXPECT_EQ(c.type, "on_scroll");
    EXPECT_FALSE(c.bubbles);
    EXPECT_FALSE(c.cancelable);
    EXPECT_EQ(c.x, -3);
    EXPECT_EQ(c.y, 7);
    std::string s = e.toString();
    EXPECT_NE(s.find("ViewportScroll"), std::string::npos);
    EXPECT_NE(s.find("on_scroll"), std::string::npos);
    EXPECT_NE(s.find("bubbles=false"), std::string::npos);
    EXPECT_NE(s.find("cancelable=false"), std::string::npos);
    EXPECT_NE(s.find("eventPhase"), std::string::npos);
}
