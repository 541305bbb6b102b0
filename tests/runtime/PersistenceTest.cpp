// Saved progress across processes: a win carried into the next launch, and damaged or wrong stores in a real launch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/ProgressStore.h"

static void PrintTo(const ProgressFields& f, std::ostream* os) {
    *os << "{" << f.currentLevel << ", " << f.selectableLevel << ", " << f.currentCar << ", " << f.selectableCar << "}";
}

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct GameRun {
    int status = -1;
    std::vector<json> dumps;
};

// Runs the game headless on `script` with its progress store in `dataDir`.
GameRun runGame(const fs::path& script, const fs::path& dataDir) {
    std::string cmd = "SDL_AUDIODRIVER=dummy '" + std::string(HAULERBAY_BINARY) + "' --headless --script '" +
                      script.string() + "' --data-dir '" + dataDir.string() + "' 2>/dev/null";
    GameRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    r.status = ::pclose(p);
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
        auto j = json::parse(l, nullptr, false);
        if (!j.is_discarded()) r.dumps.push_back(j);
    }
    return r;
}

ProgressFields progressOf(const json& dump) {
    return {dump["currentLevel"].get<int>(), dump["selectableLevel"].get<int>(), dump["currentCar"].get<int>(),
            dump["selectableCar"].get<int>()};
}

class PersistenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("hbg-persist-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dataDir());
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dataDir() const { return dir_ / "data"; }
    fs::path storeFile() const { return dataDir() / "HaulerBayGalaProgress.json"; }

    // A launch that stops on the title screen and reports what it loaded.
    GameRun launch() {
        fs::path script = dir_ / "title.script";
        std::ofstream(script) << "frames 345\ndump\n";
        return runGame(script, dataDir());
    }
    static void expectTitleWith(const GameRun& r, ProgressFields f) {
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.dumps.size(), 1u);
        EXPECT_EQ(r.dumps[0]["screens"], json::array({"TitleScreen"}));
        EXPECT_EQ(progressOf(r.dumps[0]), f);
    }

    fs::path dir_;
};

TEST_F(PersistenceTest, AWinComesBackInTheNextProcess) {
    // The first process wins level 1 with the shipped replay.
    fs::path win = dir_ / "win.script";
    {
        std::ifstream in(fs::path(HAULERBAY_SOURCE_DIR) / "tests" / "replays" / "level1.script");
        ASSERT_TRUE(in);
        std::ofstream(win) << in.rdbuf() << "\ndump\n";
    }
    GameRun first = runGame(win, dataDir());
    ASSERT_EQ(first.status, 0);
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
