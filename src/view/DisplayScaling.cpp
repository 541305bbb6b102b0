// Display scaling: the longer side is the width, the ratio fixes the visible width at height 525.
#include "view/DisplayScaling.h"

#include "app/Main.h"
#include "platform/core/Application.h"

// Works out how many logical pixels of width the screen shows and where the visible area begins.
// resize gathers the platform's sizes and passes them to compute, which does the arithmetic and
// sorts the sides so that orientation does not matter. An immersive size, when in use, replaces
// the ordinary one entirely.
void DisplayScaling::compute(int width, int height, bool immersive, int immersiveW, int immersiveH,
                             int& widthScale, int& offset) {
    int w = width > height ? width : height;
    int h = width > height ? height : width;
    if (immersive) {
        w = immersiveW > immersiveH ? immersiveW : immersiveH;
        h = immersiveW > immersiveH ? immersiveH : immersiveW;
    }
    STAGEHEIGHTScale = h;
    // A height of zero or less falls back to 4:3 instead of dividing by it.
    rescaleRatio = h > 0 ? static_cast<double>(w) / static_cast<double>(h) : 4.0 / 3.0;
    // Stores into 32-bit integers truncate toward zero.
    widthScale = static_cast<int>(Main::STAGEHEIGHT * rescaleRatio);
    // Half the surplus width lies left of zero: with a STAGEWIDTH of 700, a width of 933 gives
    // -116.5, stored as -116.
    offset = static_cast<int>(-((widthScale - Main::STAGEWIDTH) / 2.0));
}

void DisplayScaling::resize() {
    auto& app = platform::Application::instance();
    bool immersive = false;
    if (platform::Immersive::isSupported() && Main::TYPE_DEVICE == Main::ANDROID_DEVICE &&
        platform::Immersive::isImmersiveSupported()) {
        platform::Immersive::setImmersiveMode();
        immersive = true;
    }
    int ws = 700, off = 0;
    compute(app.fullScreenWidth, app.fullScreenHeight, immersive,
            immersive ? platform::Immersive::immersiveWidth() : 0,
            immersive ? platform::Immersive::immersiveHeight() : 0, ws, off);
    Main::STAGEWIDTHScale = ws;
    Main::STAGEOFFSETTO0 = off;
}
