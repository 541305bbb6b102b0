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
// A portrait target may show all of it turned a quarter clockwise instead, laid out as on a landscape
// target: a phone held sideways with its screen locked upright shows the game the right way up.
struct StageMapping {
    double scale = 1;
    double offsetX = 0;
    double offsetY = 0;
    // The virtual screen's area on the target, in pixels; nothing is drawn outside it.
    Rect screen;
    bool turned = false;
    double targetWidth = 0;  // of the (portrait) target, in pixels, when turned

    StageMapping() = default;
    StageMapping(int pixelWidth, int pixelHeight, int screenW = 0, int screenH = 0, bool turn = false) {
        if (pixelWidth <= 0 || pixelHeight <= 0) return;
        turned = turn;
        targetWidth = pixelWidth;
        // Turned, everything is laid out on the landscape picture that the target shows sideways.
        const double tw = turn ? pixelHeight : pixelWidth, th = turn ? pixelWidth : pixelHeight;
        Rect area = {0, 0, tw, th};
        if (screenW > 0 && screenH > 0) {
            double f = std::min(tw / screenW, th / screenH);
            // Whole pixels, so the bands and the picture meet on a pixel edge.
            double w = std::max(1.0, std::round(screenW * f)), h = std::max(1.0, std::round(screenH * f));
            area = {std::floor((tw - w) / 2), std::floor((th - h) / 2), w, h};
        }
        scale = std::min(area.width / Stage::WIDTH, area.height / Stage::HEIGHT);
        offsetX = area.x + (area.width - Stage::WIDTH * scale) / 2;
        offsetY = area.y + (area.height - Stage::HEIGHT * scale) / 2;
        screen = turn ? Rect{targetWidth - (area.y + area.height), area.x, area.height, area.width} : area;
    }

    // The landscape picture's (u, v) is the turned target's (targetWidth - v, u).
    Point stageToPixel(Point p) const {
        Point q{offsetX + p.x * scale, offsetY + p.y * scale};
        return turned ? Point{targetWidth - q.y, q.x} : q;
    }
    Point pixelToStage(Point p) const {
        Point q = turned ? Point{p.y, targetWidth - p.x} : p;
        return {(q.x - offsetX) / scale, (q.y - offsetY) / scale};
    }
    // Stage coordinates to pixels, as a matrix to put above the display tree.
    Matrix matrix() const {
        Matrix m{scale, 0, 0, scale, offsetX, offsetY};
        return turned ? Matrix{0, 1, -1, 0, targetWidth, 0} * m : m;
    }
};

}  // namespace platform
