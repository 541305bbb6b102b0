// The pause button and focus changes in a real headless run: no sequence of taps and focus
// changes may leave the game frozen.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../support/RunGame.h"

using namespace rungame;
using nlohmann::json;

namespace {

double moved(const json& from, const json& to) {
    const json &a = from["level"]["truck"], &b = to["level"]["truck"];
    return std::hypot(b["x"].get<double>() - a["x"].get<double>(), b["y"].get<double>() - a["y"].get<double>());
}

// 614,33 is the HUD's pause button: with the focus, a tap there pauses.
TEST(Focus, ThePauseButtonIsAtTheTappedPlace) {
    TempDir dir;
    Result r = runScript("level 1\nframes 30\ntap 614 33\ndump\n", dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.dumps.size(), 1u);
    EXPECT_TRUE(r.dumps[0]["pauzaOn"].get<bool>());
    EXPECT_EQ(r.dumps[0]["screens"].back(), "Pauza");
}

// Taps on the pause button while the game has no focus do nothing; focus regain resumes play and
// the truck drives.
TEST(Focus, PauseTapsWithoutFocusCannotFreezeTheGame) {
    TempDir dir;
    Result r = runScript(
        "level 1\nframes 30\nfocus lost\ntap 614 33\ndump\ntap 614 33\ntap 614 33\nfocus gained\ndump\n"
        "key down Up\nframes 90\ndump\n",
        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.dumps.size(), 3u);
    const json &away = r.dumps[0], &back = r.dumps[1], &end = r.dumps[2];
    EXPECT_FALSE(away["stageFocus"].get<bool>());
    EXPECT_TRUE(away["pauzaOn"].get<bool>()) << "focus loss suspends";
    EXPECT_EQ(away["frameRate"], 0);
    EXPECT_EQ(away["screens"], json::array({"levelContainer", "Interfata", "ScreenControl"})) << "no pause screen";

    EXPECT_TRUE(back["stageFocus"].get<bool>());
    EXPECT_FALSE(back["pauzaOn"].get<bool>());
    EXPECT_EQ(back["frameRate"], 30);
    EXPECT_EQ(back["screens"], away["screens"]);

    EXPECT_TRUE(end["stageFocus"].get<bool>());
    EXPECT_FALSE(end["pauzaOn"].get<bool>());
    EXPECT_EQ(end["frameRate"], 30);
    EXPECT_EQ(end["screens"], away["screens"]);
    EXPECT_GT(moved(back, end), 30) << "the truck drives after the focus came back";
}

// A level started by the script command over the exit popup or the pause screen leaves neither
// behind: no popup flag, no pause flag, and the new level drives.
TEST(Focus, LevelCommandDropsThePopupAndThePause) {
    for (const std::string& overlay : {std::string("key down Back\nkey up Back"), std::string("tap 614 33")}) {
        SCOPED_TRACE(overlay);
        TempDir dir;
        Result r = runScript("level 2\nframes 10\n" + overlay + "\ndump\nlevel 1\ndump\nkey down Up\nframes 90\ndump\n", dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(r.dumps.size(), 3u);
        const json &over = r.dumps[0], &start = r.dumps[1], &end = r.dumps[2];
        EXPECT_TRUE(over["exitScreenPop"].get<bool>() || over["pauzaOn"].get<bool>()) << over;
        for (const json* d : {&start, &end}) {
            EXPECT_FALSE((*d)["exitScreenPop"].get<bool>()) << *d;
            EXPECT_FALSE((*d)["pauzaOn"].get<bool>()) << *d;
            EXPECT_EQ((*d)["screens"], json::array({"levelContainer", "Interfata", "ScreenControl"}));
            EXPECT_EQ((*d)["currentLevel"], 1);
        }
        EXPECT_GT(moved(start, end), 30) << "the level started over the overlay is not frozen";
    }
}

}  // namespace
