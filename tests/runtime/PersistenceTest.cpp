// Saved progress across processes: a win carried into the next launch, and damaged or wrong stores in a real launch.
#include <gtest/gtest.h>

#include <cstring>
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

std::vector<fs::path> keptAside(const fs::path& dir) {
    std::vector<fs::path> aside;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("HaulerBayGalaProgress.json.corrupt-", 0) == 0) aside.push_back(e.path());
    return aside;
}

std::vector<std::string> storeLines(const rungame::Result& r) {
    std::vector<std::string> lines;
    for (const auto& l : r.errLines())
        if (l.find("HaulerBayGalaProgress") != std::string::npos) lines.push_back(l);
    return lines;
}

// Every store the game cannot use as it stands: what is kept aside, what the game starts with,
// what the win of level 1 then writes, and the stderr line that names it. Nothing of the store is
// overwritten before a copy of it was kept.
TEST_F(PersistenceTest, StoresItCannotUseAreKeptAsideBeforeTheWinWritesTheFile) {
    enum class Aside { None, Copied, Moved };
    const auto with = [](const char* key, const std::string& value) {
        // The replay drives the first vehicle, so the vehicle keys hold 1 unless a case changes them.
        json base = {{"currentLevel", 3}, {"selectableLevel", 7}, {"currentCar", 1}, {"selectableCar", 1}};
        std::string text = base.dump();
        const std::string old = std::string("\"") + key + "\":" + base[key].dump();
        return text.replace(text.find(old), old.size(), std::string("\"") + key + "\":" + value);
    };
    const std::string deep = R"({"currentLevel": 3, "selectableLevel": 7, "currentCar": 1, "selectableCar": 1, "x": )" +
                             std::string(100000, '[') + std::string(100000, ']') + "}";
    struct Case {
        std::string content;
        Aside aside;
        ProgressFields uses, writes;
        std::string mentions;
    };
    const ProgressFields DEFAULTS{1, 1, 1, 1};
    const Case cases[] = {
        {with("selectableLevel", R"("3")"), Aside::Copied, {3, 1, 1, 1}, {2, 2, 1, 1}, R"("selectableLevel" holds the text "3")"},
        {with("selectableLevel", "true"), Aside::Copied, {3, 1, 1, 1}, {2, 2, 1, 1}, R"("selectableLevel" holds true)"},
        {with("selectableLevel", "null"), Aside::Copied, {3, 1, 1, 1}, {2, 2, 1, 1}, R"("selectableLevel" holds null)"},
        {with("selectableLevel", "[3]"), Aside::Copied, {3, 1, 1, 1}, {2, 2, 1, 1}, R"("selectableLevel" holds the list "[3]")"},
        {with("selectableLevel", "0"), Aside::Copied, {3, 1, 1, 1}, {2, 2, 1, 1}, R"("selectableLevel" holds 0)"},
        {with("selectableLevel", "-3"), Aside::Copied, {3, 1, 1, 1}, {2, 2, 1, 1}, R"("selectableLevel" holds -3)"},
        {with("selectableLevel", "2.5"), Aside::Copied, {3, 1, 1, 1}, {2, 2, 1, 1}, R"("selectableLevel" holds 2.5)"},
        {with("selectableLevel", "16"), Aside::Copied, {3, 1, 1, 1}, {2, 2, 1, 1}, R"("selectableLevel" holds 16)"},
        {with("selectableLevel", "1e308"), Aside::Copied, {3, 1, 1, 1}, {2, 2, 1, 1}, R"("selectableLevel" holds 1e+308)"},
        {with("currentCar", "4"), Aside::Copied, {3, 7, 1, 1}, {2, 7, 1, 1}, R"("currentCar" holds 4)"},
        // Values that merely disagree with each other are taken as they are.
        {with("currentLevel", "9"), Aside::None, {9, 7, 1, 1}, {2, 7, 1, 1}, ""},
        {R"({"currentLevel": 4, "selec)", Aside::Moved, DEFAULTS, {2, 2, 1, 1}, "is not valid JSON"},
        {"[5, 5, 2, 2]", Aside::Moved, DEFAULTS, {2, 2, 1, 1}, "does not hold a JSON object"},
        {deep, Aside::Moved, DEFAULTS, {2, 2, 1, 1}, "levels deep"},
    };
    // The title with what was loaded, then a win of level 1 with the shipped replay.
    std::string script = "frames 345\ndump\n" + rungame::slurp(rungame::testScript("replays/level1.script")) + "\ndump\n";
    std::ofstream(dir_ / "win.script") << script;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 100));
        fs::remove_all(dataDir());
        fs::create_directories(dataDir());
        std::ofstream(storeFile()) << c.content;

        rungame::Result r = rungame::runScriptFile(dir_ / "win.script", dir_);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_GE(r.dumps.size(), 2u);
        EXPECT_EQ(r.dumps.front()["screens"], json::array({"TitleScreen"}));
        EXPECT_EQ(progressOf(r.dumps.front()), c.uses);
        ASSERT_EQ(r.dumps.back()["screens"], json::array({"Win"}));

        const auto aside = keptAside(dataDir());
        const auto lines = storeLines(r);
        if (c.aside == Aside::None) {
            EXPECT_TRUE(aside.empty());
            EXPECT_TRUE(lines.empty()) << r.err;
        } else {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(rungame::slurp(aside[0]), c.content);
            ASSERT_EQ(lines.size(), 1u) << r.err;
            EXPECT_NE(lines[0].find(c.mentions), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(aside[0].filename().string()), std::string::npos) << lines[0];
            EXPECT_LT(lines[0].size(), 400u);
        }
        const json written = json::parse(rungame::slurp(storeFile()), nullptr, false);
        EXPECT_EQ(written, (json{{"currentLevel", c.writes.currentLevel}, {"selectableLevel", c.writes.selectableLevel},
                                 {"currentCar", c.writes.currentCar}, {"selectableCar", c.writes.selectableCar}}));
    }
}

// A file where the data folder should be: the win is shown and the game goes on, and the failed
// save is named on stderr with the folder and the reason.
TEST_F(PersistenceTest, AFailedSaveIsNamedOnStderrAndTheGameGoesOn) {
    fs::remove_all(dataDir());
    std::ofstream(dataDir()) << "a file, not a folder";
    fs::path win = dir_ / "win.script";
    std::ofstream(win) << rungame::slurp(rungame::testScript("replays/level1.script")) << "\ndump\nframes 60\ndump\n";
    rungame::Result r = rungame::runScriptFile(win, dir_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_GE(r.dumps.size(), 2u);
    const json& won = r.dumps[r.dumps.size() - 2];
    EXPECT_EQ(won["screens"], json::array({"Win"}));
    EXPECT_EQ(r.dumps.back()["frame"].get<int>(), won["frame"].get<int>() + 60) << "the game went on";
    const auto lines = storeLines(r);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find('"' + dataDir().string() + '"'), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(std::strerror(ENOTDIR)), std::string::npos) << lines[0];
    EXPECT_EQ(rungame::slurp(dataDir()), "a file, not a folder");
}

}  // namespace
