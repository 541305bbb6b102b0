// The renderer interface: draws the stage's display tree into a window or an offscreen picture.
#pragma once

#include <algorithm>
#include <filesystem>

#include "platform/render/StageMapping.h"

namespace platform {

class Stage;

class Renderer {
public:
    virtual ~Renderer() = default;

    // Makes the display tree under `stage` the current picture. Returns false when it would look exactly
    // like the last one, which the target still holds: nothing is drawn then, and nothing needs showing.
    virtual bool render(Stage& stage) = 0;
    // Shows the current picture (windows); offscreen targets have nothing to do.
    virtual void present() {}
    // Writes the current picture as PNG; call it after render() and before present().
    // Returns false (and leaves no partial file) when it cannot be written.
    virtual bool saveScreenshot(const std::filesystem::path& file) = 0;

    // Size of the drawing target in device pixels.
    virtual int pixelWidth() const = 0;
    virtual int pixelHeight() const = 0;
    // A window passes its new size in window coordinates; an offscreen target takes it as pixels.
    virtual void resize(int width, int height) = 0;
    // Hand cursor over buttons; only windows have a cursor.
    virtual void setHandCursor(bool) {}

    // The virtual screen the target shows whole, scaled to fit with bands: the full-screen size the game
    // was laid out for. 0 x 0 (the default) makes the target itself the screen.
    void setScreenSize(int w, int h) {
        screenW_ = std::max(w, 0);
        screenH_ = std::max(h, 0);
    }
    int screenWidth() const { return screenW_; }
    int screenHeight() const { return screenH_; }

    // Show-all mapping between stage coordinates and target pixels, for drawing and for input.
    StageMapping mapping() const {
        return StageMapping(pixelWidth(), pixelHeight(), screenW_, screenH_, turnPortrait && pixelHeight() > pixelWidth());
    }
    // A portrait target shows the screen turned a quarter clockwise (the web page on a phone held
    // sideways); otherwise a portrait target shows it upright between bands.
    bool turnPortrait = false;
    Point stageToPixel(Point p) const { return mapping().stageToPixel(p); }
    Point pixelToStage(Point p) const { return mapping().pixelToStage(p); }

private:
    int screenW_ = 0, screenH_ = 0;
};

}  // namespace platform
