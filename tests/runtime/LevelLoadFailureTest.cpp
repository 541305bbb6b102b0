// A level whose art or map is missing or broken never closes the game: the player gets a message
// screen and the level select back, stderr names the problem, and the saved progress stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "../support/RunGame.h"
#include "../support/TestHttpServer.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A copy of the built art library that the test may change.
fs::path linkedAssets(const fs::path& to) {
    const fs::path from = fs::absolute(HAULERBAY_ASSET_DIR);
    fs::create_directories(to);
    for (const auto& e : fs::recursive_directory_iterator(from)) {
        fs::path target = to / fs::relative(e.path(), from);
        if (e.is_directory()) fs::create_directories(target);
        else fs::copy_file(e.path(), target);
    }
    return to;
}

TEST(LevelLoadFailure, PlayIntoABrokenLevelShowsAMessageAndReturnsToTheLevelSelect) {
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> breakIt;
        std::string named;  // what stderr must mention
    } cases[] = {
        {"art removed", [](const fs::path& a) { fs::remove(a / "art" / "symbols" / "level4.json"); }, "Level4"},
        {"map removed", [](const fs::path& a) { fs::remove(a / "levels" / "level4.tmj"); }, "level4.tmj"},
        {"map broken",
         [](const fs::path& a) {
             fs::remove(a / "levels" / "level4.tmj");
             std::ofstream(a / "levels" / "level4.tmj") << "{ \"layers\": [";
         },
         "level4.tmj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rungame::TempDir dir;
        fs::path assets = linkedAssets(dir / "assets");
        c.breakIt(assets);
        fs::create_directories(dir / "data");
        // A player who has reached level 4; Play starts it.
        std::ofstream(dir / "data" / "HaulerBayGalaProgress.json")
            << R"({"currentLevel": 4, "selectableLevel": 4, "currentCar": 1, "selectableCar": 1})";
        // Level 4 needs the promotion feed: a server of the test's own delivers one.
        TestHttpServer feed([](const std::string&) {
            TestHttpServer::Reply reply;
            reply.body = "<mobilegames/>";
            return reply;
        });
        rungame::Result r = rungame::runScript(
            "frames 345\nwait-net\nclick playTitle\nframes 1\nclick playInstr\nframes 1\nclick select\nframes 1\n"
            "click playLevelSelect\nframes 2\ndump\nclick playMenuLevelError\nframes 1\ndump\nlevel 4\nframes 1\ndump\n",
            dir, {"--assets", assets.string(), "--feed-base", feed.base()});
        ASSERT_EQ(r.signal, 0);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(r.dumps.size(), 3u) << r.err;
        // The message screen lies over the level select; nothing of a level run exists.
        EXPECT_EQ(r.dumps[0]["screens"].back(), "LevelErrorScreen");
        EXPECT_TRUE(r.dumps[0]["level"].is_null());
        EXPECT_EQ(r.dumps[0]["currentLevel"], 4);
        EXPECT_EQ(r.dumps[0]["selectableLevel"], 4);
        // Its button leads back to the level select, and the game goes on.
        EXPECT_EQ(r.dumps[1]["screens"], json::array({"LevelSelect"}));
        // The script's own level start is refused the same way.
        EXPECT_EQ(r.dumps[2]["screens"].back(), "LevelErrorScreen");
        EXPECT_NE(r.err.find("level 4 cannot be played"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // The progress on disk is untouched.
        std::ifstream in(dir / "data" / "HaulerBayGalaProgress.json");
        json stored = json::parse(in);
        EXPECT_EQ(stored["currentLevel"], 4);
        EXPECT_EQ(stored["selectableLevel"], 4);
    }
}

}  // namespace
