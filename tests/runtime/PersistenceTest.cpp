// Saved progress across processes: a win carried into the next launch, and damaged or wrong stores in a real launch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../support/RunGame.h"
#include "app/ProgressStore.h"

static void PrintTo(const ProgressFields& f, std::ostream* os) {
    *os << "{" << f.currentLevel << ", " << f.selectableLevel << ", " << f.currentCar << ", " << f.selectableCar << "}";
}

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

ProgressFields progressOf(const json& dump) {
    return {dump["currentLevel"].get<int>(), dump["selectableLevel"].get<int>(), dump["currentCar"].get<int>(),
            dump["selectableCar"].get<int>()};
}

class PersistenceTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dataDir()); }
    fs::path dataDir() const { return dir_ / "data"; }
    fs::path storeFile() const { return dataDir() / "HaulerBayGalaProgress.json"; }

    // A launch that stops on the title screen and reports what it loaded.
    rungame::Result launch() { return rungame::runScript("frames 345\ndump\n", dir_); }
    static void expectTitleWith(const rungame::Result& r, ProgressFields f) {
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(r.dumps.size(), 1u);
        EXPECT_EQ(r.dumps[0]["screens"], json::array({"TitleScreen"}));
        EXPECT_EQ(progressOf(r.dumps[0]), f);
    }

    rungame::TempDir dir_;
};

TEST_F(PersistenceTest, AWinComesBackInTheNextProcess) {
    // The first process wins level 1 with the shipped replay.
    fs::path win = dir_ / "win.script";
    {
        std::ifstream in(rungame::testScript("replays/level1.script"));
        ASSERT_TRUE(in);
        std::ofstream(win) << in.rdbuf() << "\ndump\n";
    }
    rungame::Result first = rungame::runScriptFile(win, dir_);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_FALSE(first.dumps.empty());
    ASSERT_EQ(first.dumps.back()["screens"], json::array({"Win"}));
    ASSERT_TRUE(fs::exists(storeFile()));
    // The second starts where the first left off.
    expectTitleWith(launch(), {2, 2, 1, 1});
}

TEST_F(PersistenceTest, BadStoresFallBackInARealLaunch) {
    struct Case {
        const char* what;
        const char* content;
        ProgressFields loaded;
        bool keptAside;
    } cases[] = {
        {"not JSON", "{\"currentLevel\": 4, \"selec", {1, 1, 1, 1}, true},
        {"not an object", "[5, 5, 2, 2]", {1, 1, 1, 1}, true},
        {"out of range", R"({"currentLevel": 16, "selectableLevel": 7, "currentCar": 0, "selectableCar": 2})",
         {1, 7, 1, 2}, false},
        {"text for a number", R"({"currentLevel": "9", "selectableLevel": 2.5, "currentCar": 2})", {1, 1, 2, 1},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dataDir());
        fs::create_directories(dataDir());
        std::ofstream(storeFile()) << c.content;
        expectTitleWith(launch(), c.loaded);
        std::vector<fs::path> aside;
        for (auto& e : fs::directory_iterator(dataDir()))
            if (e.path().filename().string().rfind("HaulerBayGalaProgress.json.corrupt-", 0) == 0)
                aside.push_back(e.path());
        if (c.keptAside) {
            ASSERT_EQ(aside.size(), 1u);
            std::ifstream in(aside[0]);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content);
            // Nothing was won, so nothing new was written in its place.
            EXPECT_FALSE(fs::exists(storeFile()));
        } else {
            EXPECT_TRUE(aside.empty());
            std::ifstream in(storeFile());
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content);
        }
    }
}

}  // namespace
