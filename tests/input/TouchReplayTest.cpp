// Level 1 driven to its first spot through the touch controls alone, replayed by the headless runtime.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "../support/RunGame.h"

using namespace rungame;
using nlohmann::json;

TEST(TouchReplay, Level1SpotOneWithTheWheelAndPedals) {
    fs::path script = testScript("input/touch_level1.script");
    // Only touches drive: no keys, clicks or taps in the replay.
    std::ifstream in(script);
    ASSERT_TRUE(in) << script;
    std::set<std::string> used;
    int touches = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line.substr(0, line.find('#')));
        std::string cmd;
        if (!(w >> cmd)) continue;
        used.insert(cmd);
        touches += cmd == "touch";
    }
    EXPECT_EQ(used, (std::set<std::string>{"level", "frames", "touch", "dump"}));
    EXPECT_GT(touches, 20);

    TempDir dir;
    Result r = runScriptFile(script, dir);  // the default 1280x720 screen: controls 116 px outward
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.dumps.size(), 2u) << r.out;
    const json& parked = r.dumps[0];
    ASSERT_TRUE(parked["level"].is_object());
    EXPECT_EQ(parked["level"]["parkingNumber"], 2);
    EXPECT_EQ(parked["level"]["gamePhase"], "parcheazaTir");
    EXPECT_GT(parked["level"]["life"].get<double>(), 0);

    // It stands on spot 1 as the level art places it.
    json art = json::parse(slurp(fs::path(HAULERBAY_ASSET_DIR) / "art" / "symbols" / "level1.json"));
    json spot;
    for (auto& c : art["symbols"]["Level1"]["children"])
        if (c.value("name", "") == "parcare1") spot = c;
    ASSERT_TRUE(spot.is_object());
    const json& truck = parked["level"]["truck"];
    EXPECT_LT(std::fabs(truck["x"].get<double>() - spot["x"].get<double>()), 15);
    EXPECT_LT(std::fabs(truck["y"].get<double>() - spot["y"].get<double>()), 15);
    EXPECT_LT(std::fabs(truck["rotation"].get<double>() - spot.value("rotation", 0.0)), 6);

    // Once every finger has lifted, the pedals have let go of their flags.
    const json& input = r.dumps[1]["input"];
    EXPECT_FALSE(input["isUp"].get<bool>());
    EXPECT_FALSE(input["isDown"].get<bool>());
    EXPECT_FALSE(input["spacePress"].get<bool>());
    EXPECT_TRUE(input["directionPedal"].get<bool>());
}
