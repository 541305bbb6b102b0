// Shared set-up for the menu screen tests: the shipped art, a Main on the stage, the virtual clock.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "app/Main.h"
#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "platform/display/Stage.h"
#include "platform/display/SymbolLibrary.h"
#include "platform/tween/Tween.h"

class ScreenFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("hbg-screens-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        platform::SymbolLibrary::instance().load(HAULERBAY_ASSET_DIR);
        platform::Stage::instance().reset();
        platform::Application::instance().reset();
        platform::Application::instance().dataDir = dir_;
        platform::Clock::useVirtual(true);
        platform::Clock::reset();
        platform::Tweener::instance().clear();
        main_ = std::make_shared<Main>();
        platform::stage().addChild(main_);
    }
    void TearDown() override {
        platform::Tweener::instance().clear();
        platform::Stage::instance().reset();
        main_.reset();
        platform::SymbolLibrary::instance().clear();
        std::filesystem::remove_all(dir_);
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

    std::filesystem::path dir_;
    std::shared_ptr<Main> main_;
};
