// The shipped replays: each drives its level through the headless binary onto every spot and wins.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "../support/RunGame.h"
#include "../support/TestHttpServer.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const fs::path SOURCE = HAULERBAY_SOURCE_DIR;

struct Spot {
    double x, y, rotation;
};

// The spots of a shipped map, parcare1, parcare2, ... in order.
std::vector<Spot> spotsOf(int level) {
    std::ifstream in(SOURCE / "assets" / "levels" / ("level" + std::to_string(level) + ".tmj"));
    json map = json::parse(in);
    std::vector<Spot> spots;
    for (int n = 1;; ++n) {
        bool found = false;
        for (auto& layer : map["layers"])
            for (auto& o : layer.value("objects", json::array()))
                if (o.value("name", "") == "parcare" + std::to_string(n)) {
                    spots.push_back({o["x"], o["y"], o.value("rotation", 0.0)});
                    found = true;
                }
        if (!found) return spots;
    }
}

double angleGap(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

class Replay : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { fs::create_directories(dir_ / "data"); }
    rungame::TempDir dir_;
};

TEST_P(Replay, ParksOnEverySpotInTurnAndWins) {
    const int level = GetParam();
    const fs::path script = SOURCE / "tests" / "replays" / ("level" + std::to_string(level) + ".script");
    std::ifstream in(script);
    ASSERT_TRUE(in) << script;
    // The replay fixes the random source first, so the traffic it meets is the traffic it was driven through.
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_TRUE(std::regex_match(first, std::regex("seed \\d+"))) << first;
    EXPECT_EQ(second, "level " + std::to_string(level));

    const auto spots = spotsOf(level);
    ASSERT_GE(spots.size(), 2u);

    // Levels above the third need the promotion feed: a server of the test's own delivers one.
    TestHttpServer feed([](const std::string&) {
        TestHttpServer::Reply r;
        r.body = "<mobilegames/>";
        return r;
    });
    rungame::Result run = rungame::runScriptFile(script, dir_, {"--feed-base", feed.base()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto stray = run.strayLines();
    ASSERT_TRUE(stray.empty()) << "not a dump: " << stray.front();
    const std::vector<json>& dumps = run.dumps;
    // One dump after each parking, one on the result screen.
    ASSERT_EQ(dumps.size(), spots.size() + 1);

    for (size_t i = 0; i < spots.size(); ++i) {
        SCOPED_TRACE("after spot " + std::to_string(i + 1));
        const json& lv = dumps[i]["level"];
        ASSERT_TRUE(lv.is_object());
        EXPECT_EQ(lv["parkingNumber"], static_cast<int>(i) + 2);
        EXPECT_EQ(lv["gamePhase"], i + 1 < spots.size() ? "parcheazaTir" : "finishLevel");
        EXPECT_GT(lv["life"].get<double>(), 0);
        // The truck stands where the map's spot is, as the parking check demands.
        const json& t = lv["truck"];
        EXPECT_LT(std::fabs(t["x"].get<double>() - spots[i].x), 15);
        EXPECT_LT(std::fabs(t["y"].get<double>() - spots[i].y), 15);
        EXPECT_LT(angleGap(t["rotation"], spots[i].rotation), 6);
        EXPECT_LT(angleGap(lv["trailer"]["rotation"], spots[i].rotation), 10);
    }
    // The HUD of the last parking shows the life left and the time the drive took.
    const json& hud = dumps[spots.size() - 1]["level"]["hud"];
    std::smatch t;
    const std::string timeText = hud["time"].get<std::string>();
    ASSERT_TRUE(std::regex_match(timeText, t, std::regex("Time: (\\d\\d):(\\d\\d)"))) << timeText;
    EXPECT_GT(std::stoi(t[1]) * 60 + std::stoi(t[2]), 0);
    std::smatch l;
    const std::string lifeText = hud["life"].get<std::string>();
    ASSERT_TRUE(std::regex_match(lifeText, l, std::regex("Life: (\\d+)"))) << lifeText;
    EXPECT_GT(std::stoi(l[1]), 0);

    const json& last = dumps.back();
    EXPECT_TRUE(last["level"].is_null());
    if (level < 15) {
        EXPECT_EQ(last["screens"], json::array({"Win"}));
        EXPECT_EQ(last["currentLevel"], level + 1);
    } else {
        // The last level ends the game.
        EXPECT_EQ(last["screens"], json::array({"Congratulations"}));
        EXPECT_EQ(last["currentLevel"], 15);
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedLevels, Replay, ::testing::Range(1, 16),
                         [](const ::testing::TestParamInfo<int>& p) { return "level" + std::to_string(p.param); });

}  // namespace
