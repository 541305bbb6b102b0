// Shared set-up for the menu screen tests: the shipped art, a Main on the stage, the virtual clock.
#pragma once

#include "../support/GameFixture.h"

class ScreenFixture : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        platform::SymbolLibrary::instance().load(HAULERBAY_ASSET_DIR);
        platform::Application::instance().dataDir = dir_;
        putMainOnStage();
    }
    static platform::Point centre(const platform::DisplayObject& o) {
        platform::Rect b = o.getBounds(nullptr);
        return {b.x + b.width / 2, b.y + b.height / 2};
    }
    // A finger down and up at the centre of `o`.
    static void tap(const platform::DisplayObject& o) {
        platform::Point p = centre(o);
        platform::stage().pointerDown(p.x, p.y);
        platform::stage().pointerUp(p.x, p.y);
    }
    // Lets `ms` of game time pass for the running slides.
    static void later(double ms) {
        platform::Clock::advance(ms);
        platform::Tweener::instance().update();
    }
};
