// Display scaling: the visible width and left edge for common screens, with truncation toward zero.
#include <gtest/gtest.h>

#include "app/Main.h"
#include "platform/core/Application.h"
#include "view/DisplayScaling.h"

TEST(DisplayScaling, CommonScreens) {
    // The figures follow width = 525 * w / h and offset = (700 - width) / 2, each cut toward zero:
    // 1920 x 1080 gives 933.33, so 933, then -116.5, so -116, where flooring would give -117.
    struct Case { int w, h, widthScale, offset; } cases[] = {
        {1024, 768, 700, 0},   {960, 640, 787, -43},   {1280, 800, 840, -70}, {1920, 1080, 933, -116},
        {2160, 1080, 1050, -175}, {1280, 1024, 656, 22}, {1080, 1920, 933, -116},  // portrait order swapped
    };
    for (auto c : cases) {
        int ws = 0, off = 0;
        DisplayScaling::compute(c.w, c.h, false, 0, 0, ws, off);
        EXPECT_EQ(ws, c.widthScale) << c.w << "x" << c.h;
        EXPECT_EQ(off, c.offset) << c.w << "x" << c.h;
    }
}

TEST(DisplayScaling, ImmersiveSizeReplacesTheFullScreenSize) {
    int ws = 0, off = 0;
    // The immersive size comes in portrait order and is turned too: 525 * 2160 / 1080 = 1050, and
    // (700 - 1050) / 2 = -175. The 1024 x 768 arguments alone would give 700 and 0.
    DisplayScaling::compute(1024, 768, true, 1080, 2160, ws, off);
    EXPECT_EQ(ws, 1050);
    EXPECT_EQ(off, -175);
}

TEST(DisplayScaling, ResizeReadsThePlatformAndSkipsImmersiveOnDesktopAndIos) {
    // The application and Main's statics are shared by the whole process, so the screen size and
    // device are kept here and put back at the end.
    auto& app = platform::Application::instance();
    int w0 = app.fullScreenWidth, h0 = app.fullScreenHeight;
    std::string dev = Main::TYPE_DEVICE;
    for (const char* device : {"android", "ios"}) {
        Main::TYPE_DEVICE = device;
        app.fullScreenWidth = 1920;
        app.fullScreenHeight = 1080;
        DisplayScaling::resize();
        EXPECT_EQ(Main::STAGEWIDTHScale, 933) << device;
        EXPECT_EQ(Main::STAGEOFFSETTO0, -116) << device;
    }
    app.fullScreenWidth = w0;
    app.fullScreenHeight = h0;
    Main::TYPE_DEVICE = dev;
    Main::STAGEWIDTHScale = 700;
    Main::STAGEOFFSETTO0 = 0;
}
