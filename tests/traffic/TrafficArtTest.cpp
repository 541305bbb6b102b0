// The traffic art in the built library: every `Bot` frame builds a body, the alarm lights blink, the barrier.
#include "TrafficFixture.h"

namespace {

// Bounding box of the outline points of the Bot clip on `frame`, in pixels.
platform::Rect outlineBox(int frame) {
    auto g = platform::SymbolLibrary::instance().create("Bot");
    g->gotoAndStop(frame);
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (int i = 1; i <= 8; ++i) {
        auto p = g->getChildByName(std::string("p") += std::to_string(i));
        if (!p) return {};
        x0 = std::min(x0, p->x()), x1 = std::max(x1, p->x());
        y0 = std::min(y0, p->y()), y1 = std::max(y1, p->y());
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

TEST_F(TrafficTest, EveryBotFrameBuildsAVehicle) {
    auto& lib = platform::SymbolLibrary::instance();
    ASSERT_TRUE(lib.has("Bot"));
    auto g = lib.create("Bot");
    EXPECT_EQ(g->totalFrames(), 16);
    EXPECT_FALSE(g->isPlaying());
    for (int frame = 1; frame <= 16; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const bool parked = frame <= 8;
        auto v = vehicle(frame, 100 + 40 * frame, 300, 0, true, parked);
        ASSERT_TRUE(v->bodyB);
        auto senzor = v->graphic->getChildByName("senzor");
        ASSERT_TRUE(senzor);
        const platform::Rect hull = outlineBox(frame);
        // The sensor box lies ahead of the hull, and no wider than it.
        EXPECT_LT(senzor->y() + senzor->height() / 2, hull.y);
        EXPECT_LE(senzor->width(), hull.width);
        for (int n = 1; n <= 4; ++n) {
            auto light = v->graphic->clip("sLight" + std::to_string(n));
            ASSERT_EQ(static_cast<bool>(light), parked) << "sLight" << n;
            if (!light) continue;
            EXPECT_EQ(light->currentFrame(), 1);
            EXPECT_FALSE(light->isPlaying());
        }
    }
}

TEST_F(TrafficTest, CarsAreClearlySmallerThanTheTruckAndCyclistsSmallerStill) {
    // The smallest truck cab is about 34 x 80 px, and it tows a trailer.
    for (int frame = 1; frame <= 14; ++frame) {
        const platform::Rect r = outlineBox(frame);
        EXPECT_LE(r.width, 34) << frame;
        EXPECT_LE(r.height, 70) << frame;
        EXPECT_GE(r.height, 45) << frame;
    }
    for (int frame = 15; frame <= 16; ++frame) {
        const platform::Rect r = outlineBox(frame);
        EXPECT_LT(r.width, outlineBox(1).width) << frame;
    }
}

TEST_F(TrafficTest, AlarmLightsBlinkWhenPlayedAndRestOnFrameOne) {
    auto car = vehicle(1, 300, 300, 0, false, true);
    auto light = car->graphic->clip("sLight1");
    ASSERT_TRUE(light);
    light->play();
    std::set<int> seen;
    for (int i = 0; i < 40; ++i) {
        light->advance();
        seen.insert(light->currentFrame());
    }
    EXPECT_TRUE(light->isPlaying()) << "it keeps blinking until it is sent back";
    EXPECT_GT(seen.size(), 8u);
    // Lit and unlit frames show different drawings.
    light->gotoAndStop(1);
    const auto unlit = light->getChildAt(0);
    light->gotoAndStop(light->totalFrames());
    EXPECT_NE(light->getChildAt(0), unlit);
}

TEST_F(TrafficTest, BarrierDrawingShowsClosedAndOpen) {
    auto& lib = platform::SymbolLibrary::instance();
    ASSERT_TRUE(lib.has("Bariera"));
    auto b = lib.create("Bariera");
    EXPECT_EQ(b->totalFrames(), 2);
    EXPECT_FALSE(b->isPlaying());
    // Centred on its origin, as the box is.
    const platform::Rect r = b->localBounds();
    EXPECT_NEAR(r.x + r.width / 2, 0, 0.5);
    EXPECT_NEAR(r.y + r.height / 2, 0, 0.5);
    const auto closed = b->getChildAt(0);
    b->gotoAndStop(2);
    EXPECT_NE(b->getChildAt(0), closed);
}
