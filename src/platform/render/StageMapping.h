// Show-all mapping of the 700 x 525 logical stage onto a target of some pixel size, through a virtual screen.
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/display/Geometry.h"
#include "platform/display/Stage.h"

namespace platform {

// The target shows a virtual screen of screenW x screenH (the full-screen size the game was laid out
// for), scaled uniformly to fit and centred, with bands where the shapes differ. Inside it the whole
// logical stage is fitted the same way, and content beside the stage shows as far as the screen reaches.
// Without a virtual screen the target itself is the screen.
struct StageMapping {
    double scale = 1;
    double offsetX = 0;
    double offsetY = 0;
    // The virtual screen's area on the target, in pixels; nothing is drawn outside it.
    Rect screen;

    StageMapping() = default;
    StageMapping(int pixelWidth, int pixelHeight, int screenW = 0, int screenH = 0) {
        if (pixelWidth <= 0 || pixelHeight <= 0) return;
        screen = {0, 0, double(pixelWidth), double(pixelHeight)};
        if (screenW > 0 && screenH > 0) {
            double f = std::min(double(pixelWidth) / screenW, double(pixelHeight) / screenH);
            // Whole pixels, so the bands and the picture meet on a pixel edge.
            double w = std::max(1.0, std::round(screenW * f)), h = std::max(1.0, std::round(screenH * f));
            screen = {std::floor((pixelWidth - w) / 2), std::floor((pixelHeight - h) / 2), w, h};
        }
        scale = std::min(screen.width / Stage::WIDTH, screen.height / Stage::HEIGHT);
        offsetX = screen.x + (screen.width - Stage::WIDTH * scale) / 2;
        offsetY = screen.y + (screen.height - Stage::HEIGHT * scale) / 2;
    }

    Point stageToPixel(Point p) const { return {offsetX + p.x * scale, offsetY + p.y * scale}; }
    Point pixelToStage(Point p) const { return {(p.x - offsetX) / scale, (p.y - offsetY) / scale}; }
    // Stage coordinates to pixels, as a matrix to put above the display tree.
    Matrix matrix() const { return {scale, 0, 0, scale, offsetX, offsetY}; }
};

}  // namespace platform
