// Only the level being played keeps its background in memory: none is decoded at start-up, a level's
// is decoded when it starts (on the desktop by a worker while the level is set up) and released when
// its run ends; the screens' full-screen pictures likewise live only while their screen is shown.
#include "../support/GameFixture.h"
#include "runtime/Input.h"

#include <SDL.h>

namespace {

class LevelPictures : public GameFixture, public ::testing::WithParamInterface<bool> {
protected:
    // A game started as a runtime starts it, past the loading of its art.
    Main& startGame(bool backgroundDecoding) {
        Options o;
        o.headless = !backgroundDecoding;
        o.dataDir = (dir_ / "data").string();
        host_ = std::make_unique<GameHost>(o, backgroundDecoding);
        std::string err;
        EXPECT_TRUE(host_->start(err)) << err;
        auto& lib = platform::SymbolLibrary::instance();
        // A worker decodes in real time: give it up to ten seconds.
        for (int i = 0; i < 10000 && lib.bytesLoaded() < lib.bytesTotal(); ++i) {
            frame();
            if (backgroundDecoding) SDL_Delay(1);
        }
        withoutPromotion(*host_->main());
        return *host_->main();
    }
    void frame() {
        platform::Clock::advance(1000.0 / 30.0);
        host_->frame();
    }
    static std::vector<std::string> decodedBackgrounds() {
        std::vector<std::string> out;
        for (int n = 1; n <= 15; ++n)
            for (const auto& k : Main::levelPictures(n))
                if (platform::SymbolLibrary::instance().isDecoded(k)) out.push_back(k);
        return out;
    }
};

TEST_P(LevelPictures, DecodedWhenTheLevelStartsAndReleasedWhenItsRunEnds) {
    const bool worker = GetParam();
    Main& m = startGame(worker);
    auto& lib = platform::SymbolLibrary::instance();
    for (int n = 1; n <= 15; ++n) EXPECT_FALSE(Main::levelPictures(n).empty()) << "level " << n;
    // The title is up and every other picture is decoded, but no level background.
    EXPECT_GE(lib.bytesLoaded(), lib.bytesTotal());
    EXPECT_TRUE(decodedBackgrounds().empty());
    // The title shows its yard; the loading screen's picture went with the loading screen.
    ASSERT_TRUE(lib.isOnDemand("screens/yard_bg"));
    EXPECT_TRUE(lib.surface("screens/yard_bg"));
    EXPECT_FALSE(lib.isDecoded("screens/preloader_bg"));

    for (int level : {4, 9, 4}) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::string why;
        ASSERT_TRUE(startLevel(m, level, why)) << why;
        // The first frame draws the background; a worker's result is taken over by then at the latest.
        frame();
        for (const auto& k : Main::levelPictures(level)) ASSERT_TRUE(lib.surface(k)) << k;
        EXPECT_EQ(decodedBackgrounds(), Main::levelPictures(level));
        // No screen is shown under the level, so no screen's large picture is kept.
        for (const auto& k : lib.onDemandPictures()) {
            if (lib.isDecoded(k)) {
                EXPECT_EQ(Main::levelPictures(level).front(), k);
            }
        }
        m.resetLevel();
        EXPECT_TRUE(decodedBackgrounds().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Decoding, LevelPictures, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Worker" : "InStep"; });

}  // namespace

namespace {

// Level 10's background is the clip `lvlbg10`, drawn cached as a bitmap; the other levels keep a plain picture.
TEST_F(LevelPictures, LevelTenHasItsBackgroundClipCachedAsABitmap) {
    Main& m = startGame(false);
    for (int level : {9, 10}) {
        std::string why;
        ASSERT_TRUE(startLevel(m, level, why)) << why;
        auto bg = m.levelGraphics->getChildByName("bg");
        ASSERT_TRUE(bg);
        auto clip = std::dynamic_pointer_cast<platform::Clip>(bg);
        if (level == 10) {
            ASSERT_TRUE(clip) << "the background of level 10 is no clip";
            EXPECT_EQ(clip->symbolName(), "lvlbg10");
            EXPECT_TRUE(clip->cacheAsBitmap);
            // The camera reads the level's size from it.
            platform::Rect b = bg->getBounds(bg.get());
            EXPECT_NEAR(b.width, 1000, 0.5);
            EXPECT_NEAR(b.height, 1000, 0.5);
        } else {
            EXPECT_FALSE(clip);
        }
        m.resetLevel();
    }
}

}  // namespace
