// Start-up: the timed preloader, the start frame and the first-time defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Main.h"
#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "platform/display/SymbolLibrary.h"
#include "platform/store/KeyValueStore.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Boots Main against a tiny art library written to a temporary folder and steps the stage tick by
// tick, checking when the preloader gives way to the title and which defaults the game starts
// with. SetUp prepares the library, stage, application and virtual clock, but leaves boot() to the
// test, so that a test can store progress first. The stage, application, clock and symbol library
// are singletons, which is why they are reset or cleared around each test.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep runs that go on at the same time out of each
        // other's folders.
        dir_ = fs::temp_directory_path() / ("hbg-startup-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "art" / "symbols");
        fs::create_directories(dir_ / "png");
        fs::create_directories(dir_ / "data");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before load() reads the folder.
        std::ofstream(dir_ / "art" / "symbols" / "s.json") << R"({"symbols": {
          "preloaderScreen": {"children": [
            {"type": "marker", "name": "loadingLogo", "w": 10, "h": 10},
            {"type": "symbol", "symbol": "Bar", "name": "preloaderBar"}]},
          "Bar": {"frames": 100, "stopAll": true},
          "TitleScreen": {"children": [
            {"type": "symbol", "symbol": "B", "name": "playTitle"},
            {"type": "symbol", "symbol": "B", "name": "moreg", "x": 50}]},
          "B": {"kind": "button", "children": [{"type": "rect", "w": 40, "h": 20}]}
        }})";
        SymbolLibrary::instance().load(dir_);
        Stage::instance().reset();
        Application::instance().reset();
        Application::instance().dataDir = dir_ / "data";
        Clock::useVirtual(true);
        Clock::reset();
    }
    void TearDown() override {
        Stage::instance().reset();
        main_.reset();
        SymbolLibrary::instance().clear();
        fs::remove_all(dir_);
    }
    void boot() {
        main_ = std::make_shared<Main>();
        Stage::instance().addChild(main_);
        // Runs the script of frame 1 at once, so the preloader screen is there before the first
        // tick.
        main_->runCurrentFrameScript();
    }
    bool titleShown() const { return main_->getChildByName("TitleScreen") != nullptr; }
    fs::path dir_;
    std::shared_ptr<Main> main_;
};

}  // namespace

TEST_F(StartUp, TitleAfterThe345thFrameWithoutProgress) {
    boot();
    ASSERT_TRUE(main_->getChildByName("preloaderScreen"));
    EXPECT_FALSE(main_->container("preloaderScreen")->clip("preloaderBar")->visible());
    // Checks both sides of the boundary: no title after 344 ticks, title after one more.
    for (int i = 0; i < 344; ++i) Stage::instance().tick();
    EXPECT_FALSE(titleShown());
    Stage::instance().tick();
    EXPECT_TRUE(titleShown());
    EXPECT_FALSE(main_->getChildByName("preloaderScreen"));
    EXPECT_EQ(main_->currentFrame(), 3);
    EXPECT_FALSE(main_->isPlaying());
}

// The preloader's art belongs to the timeline's frame 1: it shows through the frame update that ends
// the preloader, goes when the timeline passes frame 2, and the title comes on frame 3.
TEST_F(StartUp, PreloaderArtStaysUntilTheTimelineLeavesFrameOne) {
    boot();
    auto screens = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < main_->numChildren(); ++i) names.push_back(main_->getChildAt(i)->name);
        return names;
    };
    // The four ticks that follow are numbers 342 to 345: two with the preloader, one with no child
    // at all, and then the title, in step with the 345 ticks of the test above.
    for (int i = 0; i < 341; ++i) Stage::instance().tick();
    const std::vector<std::vector<std::string>> expected = {
        {"preloaderScreen"}, {"preloaderScreen"}, {}, {"TitleScreen"}};
    for (size_t k = 0; k < expected.size(); ++k) {
        Stage::instance().tick();
        EXPECT_EQ(screens(), expected[k]) << "after frame update " << 342 + k;
    }
    EXPECT_EQ(main_->currentFrame(), 3);
}

TEST_F(StartUp, CompleteDownloadBeforeTheFirstFrameChangesNothing) {
    boot();
    // A full download reported before any tick must not shorten the timed part, so the count is
    // still 345.
    LoadProgress::notify(500, 500);
    for (int i = 0; i < 344; ++i) Stage::instance().tick();
    EXPECT_FALSE(titleShown());
    Stage::instance().tick();
    EXPECT_TRUE(titleShown());
}

TEST_F(StartUp, SlowDownloadHoldsTheBar) {
    boot();
    // 40 of 100 bytes is 40 percent, and the bar has 100 frames, so it waits on frame 40 however
    // many ticks pass.
    LoadProgress::notify(40, 100);
    for (int i = 0; i < 600; ++i) Stage::instance().tick();
    EXPECT_FALSE(titleShown());
    EXPECT_EQ(main_->container("preloaderScreen")->clip("preloaderBar")->currentFrame(), 40);
    // Three ticks are enough from here, so the bar does not play its remaining 60 frames one by
    // one.
    LoadProgress::notify(100, 100);
    for (int i = 0; i < 3; ++i) Stage::instance().tick();
    EXPECT_TRUE(titleShown());
}

TEST_F(StartUp, DefaultsAndSavedProgress) {
    {
        // The store goes out of scope before boot(), so Main can get these values only from the
        // flushed file. The two keys left out must keep their defaults.
        auto store = KeyValueStore::open(dir_ / "data", "HaulerBayGalaProgress");
        store->setNumber("selectableLevel", 6);
        store->setNumber("currentCar", 3);
        ASSERT_TRUE(store->flush());
    }
    boot();
    for (int i = 0; i < 345; ++i) Stage::instance().tick();
    ASSERT_TRUE(titleShown());
    EXPECT_EQ(Main::currentLevel, 1);
    EXPECT_EQ(main_->selectableLevel, 6);
    EXPECT_EQ(Main::currentCar, 3);
    EXPECT_EQ(Main::selectableCar, 1);
    EXPECT_EQ(Main::visibleCar, 1);  // taken before the saved progress is loaded
    EXPECT_TRUE(Main::soundOn);
    EXPECT_EQ(main_->nointernetscreenStartLevel, 3);
    // Sixteen entries let levels 1 to 15 be used as the index directly, so entry 6 is the count
    // for level 6.
    EXPECT_EQ(main_->nrParcari.size(), 16u);
    EXPECT_EQ(main_->nrParcari[6], 3);
}
