// The renderer interface: draws the stage's display tree into a window or an offscreen picture.
#pragma once

#include <filesystem>

#include "platform/render/StageMapping.h"

namespace platform {

class Stage;

class Renderer {
public:
    virtual ~Renderer() = default;

    // Draws the whole display tree under `stage` as the current picture.
    virtual void render(Stage& stage) = 0;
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

    // Show-all mapping between stage coordinates and target pixels, for drawing and for input.
    StageMapping mapping() const { return StageMapping(pixelWidth(), pixelHeight()); }
    Point stageToPixel(Point p) const { return mapping().stageToPixel(p); }
    Point pixelToStage(Point p) const { return mapping().pixelToStage(p); }
};

}  // namespace platform
