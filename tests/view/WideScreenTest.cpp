// Wide screens: display values, the enlarged level container, the camera's anchor band and no empty side bands.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/RunGame.h"
#include "app/Main.h"
#include "physics/MasinaCuRemorca.h"
#include "platform/core/Clock.h"
#include "runtime/GameHost.h"
#include "runtime/Input.h"
#include "view/Viewport.h"

using namespace rungame;

namespace {

// The game in-process exactly as the headless runtime runs it, on a 1920 x 1080 screen.
class WideLevel : public ::testing::Test {
protected:
    void SetUp() override {
        Options o;
        o.headless = true;
        o.screenW = 1920;
        o.screenH = 1080;
        o.dataDir = (dir_ / "data").string();
        platform::Clock::useVirtual(true);
        platform::Clock::reset();
        host_ = std::make_unique<GameHost>(o);
        std::string err;
        ASSERT_TRUE(host_->start(err)) << err;
        std::string why;
        ASSERT_TRUE(startLevel(*host_->main(), 1, why)) << why;
    }
    void TearDown() override {
        for (auto k : {platform::Key::Up, platform::Key::Left, platform::Key::Right}) sendKeyUp(k);
        host_.reset();
    }
    void frame() {
        platform::Clock::advance(1000.0 / 30.0);
        host_->frame();
    }
    Main& m() { return *host_->main(); }

    TempDir dir_;
    std::unique_ptr<GameHost> host_;
};

}  // namespace

TEST(WideScreenDisplay, DumpShowsTheMeasuredValues) {
    struct Case {
        std::string screen;
        int widthScale, offset;
    };
    const std::vector<Case> cases = {
        {"1920x1080", 933, -116}, {"1080x1920", 933, -116}, {"2160x1080", 1050, -175},
        {"1024x768", 700, 0},     {"1280x1024", 656, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        TempDir dir;
        Result r = runScript("dump\n", dir, {"--screen", c.screen});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(r.dumps.size(), 1u);
        EXPECT_EQ(r.dumps[0]["display"]["STAGEWIDTHScale"], c.widthScale);
        EXPECT_EQ(r.dumps[0]["display"]["STAGEOFFSETTO0"], c.offset);
    }
}

TEST_F(WideLevel, ContainerIsEnlargedAndStartsAtTheOffset) {
    ASSERT_EQ(Main::STAGEWIDTHScale, 933);
    ASSERT_EQ(Main::STAGEOFFSETTO0, -116);
    auto& c = *m().levelContainer;
    EXPECT_DOUBLE_EQ(c.scaleX(), 933.0 / 700.0);
    EXPECT_DOUBLE_EQ(c.scaleY(), 933.0 / 700.0);
    // Level 1's truck starts left of the anchor with no background beyond the left margin, so the
    // setup's follow step leaves x alone: the opening framing then saw the background at x -116,
    // and its own scroll is all that moved the container since.
    auto& vp = *m().viewport;
    EXPECT_EQ(vp.graphicsPosition.x, -116);
    EXPECT_EQ(c.x(), vp.graphicsPosition.x + vp.x);
    // That framing puts the background's left edge 2 px outside the visible left edge.
    EXPECT_EQ(c.x(), -118);
}

// Driving up the left lane and then east across the yard, the camera holds the truck's stage position
// in the anchor band (x 350 to 351, y 262 to 263 after truncation) on every axis where the background
// still reaches beyond both visible edges by the margins.
TEST_F(WideLevel, CameraHoldsTheTruckInTheAnchorBand) {
    const double scale = 933.0 / 700.0;
    auto bg = m().levelGraphics->getChildByName("bg");
    ASSERT_TRUE(bg);
    const double gh = bg->width() * scale, ge = bg->height() * scale;
    const double left = -116, right = 933 - 116, bottom = 525;
    auto truck = m().masina->newCar;
    auto& c = *m().levelContainer;

    sendKeyDown(platform::Key::Up);
    bool right_ = false, left_ = false;
    int heldX = 0, heldY = 0, scrollsX = 0, scrollsY = 0;
    for (int f = 0; f < 400 && m().levelRunning && truck->x() < 840; ++f) {
        // North until y 330, then east: a bang-bang on the heading with the arrow keys.
        double want = truck->y() > 330 && truck->x() < 300 ? 0 : 90;
        bool r = truck->rotation() < want - 4, l = truck->rotation() > want + 4;
        if (r != right_) (r ? sendKeyDown : sendKeyUp)(platform::Key::Right), right_ = r;
        if (l != left_) (l ? sendKeyDown : sendKeyUp)(platform::Key::Left), left_ = l;

        const double tx = truck->x(), ty = truck->y(), cx = c.x(), cy = c.y();
        frame();
        if (!m().levelRunning) break;
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_EQ(c.x(), std::trunc(c.x()));
        EXPECT_EQ(c.y(), std::trunc(c.y()));
        if (c.x() != cx) ++scrollsX;
        if (c.y() != cy) ++scrollsY;
        // Where the follow step left the truck, which it saw before this frame's world step.
        const double sx = c.x() + tx * scale, sy = c.y() + ty * scale;
        if (cx < left - 10 && cx + gh > right + 20) {
            ++heldX;
            EXPECT_GE(sx, 350 - 1e-6);
            EXPECT_LT(sx, 352 + 1e-6);
        }
        if (cy < -10 && cy + ge > bottom + 20) {
            ++heldY;
            EXPECT_GE(sy, 262 - 1e-6);
            EXPECT_LT(sy, 264 + 1e-6);
        }
    }
    EXPECT_GT(truck->x(), 700) << "the truck did not cross the yard";
    EXPECT_GT(MasinaCuRemorca::life, 0);
    // The drive went through both kinds of frame on both axes.
    EXPECT_GT(heldX, 30);
    EXPECT_GT(heldY, 30);
    EXPECT_GT(scrollsX, 30);
    EXPECT_GT(scrollsY, 30);
}

// A level on 4:3, 16:9 and 2:1 screens: at the start and after driving east, the picture's edges show level
// art, never the empty band colour of the window. A screen given in portrait order (as a phone reports it) is
// the same screen turned to landscape, not a tall picture with the controls beyond its sides.
TEST(WideScreenPictures, LevelFillsTheWholeScreen) {
    const uint32_t band = 0x101418;
    for (const char* screen : {"1024x768", "1920x1080", "2160x1080", "1080x1920", "360x720"}) {
        SCOPED_TRACE(screen);
        TempDir dir;
        Result r = runScriptFile(testScript("runtime/scripts/level1_east.script"), dir, {"--screen", screen});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(r.dumps.size(), 1u);
        EXPECT_GT(r.dumps[0]["level"]["truck"]["x"].get<double>(), 700) << "the truck did not get east";
        for (const char* shot : {"start.png", "east.png"}) {
            SCOPED_TRACE(shot);
            Picture pic = loadPicture(dir / shot);
            ASSERT_GT(pic.w, 0);
            EXPECT_GT(pic.w, pic.h) << "the level is not shown in landscape";
            int empty = 0, samples = 0;
            for (int y = 0; y < pic.h; y += 3)
                for (int x : {0, 1, pic.w - 2, pic.w - 1}) empty += pic.at(x, y) == band, ++samples;
            for (int x = 0; x < pic.w; x += 3)
                for (int y : {0, 1, pic.h - 2, pic.h - 1}) empty += pic.at(x, y) == band, ++samples;
            EXPECT_EQ(empty, 0) << empty << " of " << samples << " edge pixels show the empty band";
        }
    }
}
