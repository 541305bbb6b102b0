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

}  // namespace
