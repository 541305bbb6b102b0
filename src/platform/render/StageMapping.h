// Show-all mapping of the 700 x 525 logical stage onto a target of some pixel size.
#pragma once

#include <algorithm>

#include "platform/display/Geometry.h"
#include "platform/display/Stage.h"

namespace platform {

// Uniform scale that fits the whole logical stage, centred; the bands beside it stay visible.
struct StageMapping {
    double scale = 1;
    double offsetX = 0;
    double offsetY = 0;

    StageMapping() = default;
    StageMapping(int pixelWidth, int pixelHeight) {
        if (pixelWidth <= 0 || pixelHeight <= 0) return;
        scale = std::min(pixelWidth / Stage::WIDTH, pixelHeight / Stage::HEIGHT);
        offsetX = (pixelWidth - Stage::WIDTH * scale) / 2;
        offsetY = (pixelHeight - Stage::HEIGHT * scale) / 2;
    }

    Point stageToPixel(Point p) const { return {offsetX + p.x * scale, offsetY + p.y * scale}; }
    Point pixelToStage(Point p) const { return {(p.x - offsetX) / scale, (p.y - offsetY) / scale}; }
    // Stage coordinates to pixels, as a matrix to put above the display tree.
    Matrix matrix() const { return {scale, 0, 0, scale, offsetX, offsetY}; }
};

}  // namespace platform
