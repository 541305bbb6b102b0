// Base of the in-process game fixtures: a temp dir per test, the process-wide state a new process has, a frame helper.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Main.h"
#include "audio/SoundCues.h"
#include "input/Gamepad.h"
#include "level/LevelStore.h"
#include "physics/MasinaCuRemorca.h"
#include "physics/PhysicsWorld.h"
#include "physics/custom_contact_listener.h"
#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "platform/display/Stage.h"
#include "platform/display/SymbolLibrary.h"
#include "platform/tween/Tween.h"
#include "platform/ads/AdService.h"
#include "platform/net/Http.h"
#include "platform/net/LinkOpener.h"
#include "platform/net/PictureLoader.h"
#include "promo/AddCoins.h"
#include "promo/BigAdContainerHolder.h"
#include "promo/PromoSettings.h"
#include "runtime/GameHost.h"
#include "runtime/Options.h"
#include "view/DisplayScaling.h"

namespace gamefixture {

// The game-wide values as the process started with them. Read during static initialisation, after
// the statics above (every file that defines this one includes their headers first), so before any
// test could change them.
struct StartValues {
    std::string typeDevice = Main::TYPE_DEVICE;
    std::string typeCategory = Main::TYPE_CATEGORY;
    std::string gameName = Main::gameName;
    double nrmasina = Main::nrmasina;
    std::array<double, 3> carAvailability = Main::carAvailability;
    int stageWidthScale = Main::STAGEWIDTHScale;
    int stageOffset = Main::STAGEOFFSETTO0;
    double currentLevel = Main::currentLevel;
    double currentCar = Main::currentCar;
    double selectableCar = Main::selectableCar;
    double visibleCar = Main::visibleCar;
    bool soundOn = Main::soundOn;
    bool pauzaOn = Main::pauzaOn;
    bool exitScreenPop = Main::exitScreenPop;
    double steeringWheel = Main::steeringWheel;
    bool isUp = Main::isUp, isDown = Main::isDown, isLeft = Main::isLeft, isRight = Main::isRight;
    bool spacePress = Main::spacePress, directionPedal = Main::directionPedal;
    bool hitIsPlaying = Main::hitIsPlaying;
    double life = MasinaCuRemorca::life;
    bool contactHit = custom_contact_listener::hit;
    int stageHeightScale = DisplayScaling::STAGEHEIGHTScale;
    double rescaleRatio = DisplayScaling::rescaleRatio;
    int fullScreenWidth = platform::Application::instance().fullScreenWidth;
    int fullScreenHeight = platform::Application::instance().fullScreenHeight;
    std::filesystem::path levelAssets = LevelStore::assetDir();
    std::string feedBase = PromoSettings::feedBase;
};
inline const StartValues startValues;

}  // namespace gamefixture

class GameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        // Parameterised names carry slashes.
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = std::filesystem::temp_directory_path() / ("hbg-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        resetProcessState();
        // A host that was never started runs the frames of a Main built here; fixtures that start
        // the game replace it with their own.
        host_ = std::make_unique<GameHost>(Options{});
    }
    void TearDown() override {
        host_.reset();
        main_.reset();
        resetProcessState();
        platform::SymbolLibrary::instance().clear();
        std::filesystem::remove_all(dir_);
    }

    // Everything of the process that only a relaunch would give back: the stage (and with it the Main
    // it holds), slides, timers, the lifecycle handlers, the clock, the physics world and the
    // game-wide statics. A Main the fixture holds must be let go first.
    static void resetProcessState() {
        const auto& s = gamefixture::startValues;
        platform::Tweener::instance().clear();
        platform::Timers::instance().clear();
        SoundCues::reset();
        platform::Stage::instance().reset();
        PhysicsWorld::release();
        Main::dinamicObjects.clear();
        auto& app = platform::Application::instance();
        app.reset();
        app.fullScreenWidth = s.fullScreenWidth;
        app.fullScreenHeight = s.fullScreenHeight;
        platform::Clock::useVirtual(true);
        platform::Clock::reset();
        // The runtimes seed the random source on every start; a Main built here gets the same stream.
        platform::Random::seed(Options{}.seed);
        if (LevelStore::assetDir() != s.levelAssets) LevelStore::setAssetDir(s.levelAssets);
        platform::SymbolLibrary::setBackgroundDecoding(false);

        Main::TYPE_DEVICE = s.typeDevice;
        Main::TYPE_CATEGORY = s.typeCategory;
        Main::gameName = s.gameName;
        Main::nrmasina = s.nrmasina;
        Main::carAvailability = s.carAvailability;
        Main::STAGEWIDTHScale = s.stageWidthScale;
        Main::STAGEOFFSETTO0 = s.stageOffset;
        Main::currentLevel = s.currentLevel;
        Main::currentCar = s.currentCar;
        Main::selectableCar = s.selectableCar;
        Main::visibleCar = s.visibleCar;
        Main::soundOn = s.soundOn;
        Main::pauzaOn = s.pauzaOn;
        Main::exitScreenPop = s.exitScreenPop;
        Main::steeringWheel = s.steeringWheel;
        Main::isUp = s.isUp;
        Main::isDown = s.isDown;
        Main::isLeft = s.isLeft;
        Main::isRight = s.isRight;
        Main::spacePress = s.spacePress;
        Main::directionPedal = s.directionPedal;
        Main::hitIsPlaying = s.hitIsPlaying;
        GamepadInput::leftStickX = 0;
        Main::interfata.reset();
        Main::bigAdContainer.reset();
        BigAdContainerHolder::discardAll();
        platform::PictureLoader::instance().cancelAll();
        platform::Http::instance().cancelAll();
        platform::Http::instance().onRequest = nullptr;
        platform::AdService::install(nullptr);
        platform::LinkOpener::setOpener(nullptr);
        Main::adsExiste = false;
        PromoSettings::feedBase = s.feedBase;
        AddCoins::newURL.clear();
        MasinaCuRemorca::life = s.life;
        MasinaCuRemorca::remorcaMasina = nullptr;
        custom_contact_listener::hit = s.contactHit;
        DisplayScaling::STAGEHEIGHTScale = s.stageHeightScale;
        DisplayScaling::rescaleRatio = s.rescaleRatio;
        (void)Main::takeEvents();
    }

    // A new Main as the stage root; its first frame runs on the next stage tick.
    void putMainOnStage() {
        main_ = std::make_shared<Main>();
        platform::stage().addChild(main_);
    }

    // Frames as the runtimes run them: the clock moves on 1/30 s, then the host's frame.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            platform::Clock::advance(1000.0 / 30.0);
            host_->frame();
        }
    }
    void frame() { frames(1); }

    std::filesystem::path dir_;
    std::unique_ptr<GameHost> host_;
    // The Main built by putMainOnStage (fixtures with a game host use the host's).
    std::shared_ptr<Main> main_;
};
