// The screen flow end to end: headless scripts of clicks, frames and keys checked through their dumps, and a won level in-process.
#include <fstream>
#include <nlohmann/json.hpp>

#include "../support/RunGame.h"
#include "FlowFixture.h"
#include "app/ProgressStore.h"
#include "platform/store/KeyValueStore.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Game data and generated scripts both live under this test's own dir_, so whatever a test writes
// into its data folder before a run is what the game starts from.
class FlowScript : public ::testing::Test {
protected:
    // The data folder has to exist before the test body, because the pause test opens a store in
    // it ahead of any run.
    void SetUp() override { fs::create_directories(dir_ / "data"); }

    // Runs tests/flows/<name>.script in the headless game with this test's own data directory.
    rungame::Result run(const std::string& name) { return runFile(rungame::testScript("flows/" + name + ".script")); }
    // Stray output is a non-fatal failure, so the result still comes back and the caller's own
    // checks report as well.
    rungame::Result runFile(const fs::path& script) {
        rungame::Result r = rungame::runScriptFile(script, dir_);
        for (const auto& l : r.strayLines()) ADD_FAILURE() << "not a dump: " << l;
        return r;
    }
    // Going through a vector makes even a single name a one-element array. Order counts in the
    // comparison: an overlay such as Pauza or ExitPopup comes after the screens it covers.
    static json screens(std::initializer_list<const char*> s) { return json(std::vector<std::string>(s.begin(), s.end())); }
    static json levelRun() { return screens({"levelContainer", "Interfata", "ScreenControl"}); }

    rungame::TempDir dir_;
};

TEST_F(FlowScript, MenusLeadFromTheTitleIntoLevelOne) {
    auto r = run("menus_to_level");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.dumps.size(), 5u);
    // One expected list per dump, in the order the screens are reached; the loop bound, the dump
    // count asserted above and this table have to change together.
    const json want[] = {screens({"TitleScreen"}), screens({"Instructions"}), screens({"Garage"}),
                         screens({"LevelSelect"}), levelRun()};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(r.dumps[i]["screens"], want[i]) << "dump " << i;
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(r.dumps[i]["level"].is_null()) << "dump " << i;
    // The reference is const, so operator[] cannot insert and throws on a null value. The fatal
    // check turns a missing level into a plain test failure before the fields are read.
    const json& lv = r.dumps[4]["level"];
    ASSERT_TRUE(lv.is_object());
    EXPECT_EQ(r.dumps[4]["currentLevel"], 1);
    EXPECT_EQ(lv["gamePhase"], "parcheazaTir");
    EXPECT_EQ(lv["parkingNumber"], 1);
    EXPECT_EQ(lv["life"], 70);
    EXPECT_EQ(lv["hud"]["level"], "Level: 1");
    EXPECT_EQ(lv["hud"]["life"], "Life: 70");
}

TEST_F(FlowScript, ALostLevelRestartsTheSameLevel) {
    auto r = run("lost_restart");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_GE(r.dumps.size(), 3u);
    // Becomes the index of the first dump that shows nothing but the Lost screen, or the dump
    // count if there is none, which the assertion after the loop catches.
    size_t lost = 0;
    while (lost < r.dumps.size() && r.dumps[lost]["screens"] != screens({"Lost"})) ++lost;
    ASSERT_LT(lost, r.dumps.size()) << "the rams never ended the level";
    // The loop below compares neighbours from index 1 up to lost, so with lost at 1 it would pass
    // without comparing anything.
    ASSERT_GE(lost, 2u);
    // Every ram costs life while the run lasts.
    for (size_t i = 1; i < lost; ++i)
        EXPECT_LT(r.dumps[i]["level"]["life"].get<double>(), r.dumps[i - 1]["level"]["life"].get<double>()) << i;
    EXPECT_TRUE(r.dumps[lost]["level"].is_null());
    EXPECT_EQ(r.dumps[lost]["currentLevel"], 1) << "a lost level is not left";
    // The last dump has to show a fresh run: life, spot and clock are back at their opening values
    // while currentLevel has not moved.
    const json& again = r.dumps.back();
    EXPECT_EQ(again["screens"], levelRun());
    EXPECT_EQ(again["currentLevel"], 1);
    EXPECT_EQ(again["level"]["life"], 70);
    EXPECT_EQ(again["level"]["parkingNumber"], 1);
    EXPECT_EQ(again["level"]["hud"]["life"], "Life: 70");
    EXPECT_EQ(again["level"]["hud"]["time"], "Time: 00:00");
}

TEST_F(FlowScript, PauseThenMenuLeadsToTheGarageWithTheLevelKept) {
    {
        // The inner block ends the store's lifetime before the game runs on the same data folder,
        // and the asserted flush makes a failed write stop here instead of surfacing later as a
        // wrong level.
        auto store = platform::KeyValueStore::open(dir_ / "data", progressStoreName("HaulerBayGala"));
        // Level 2 rather than 1, so that a level kept through pause and menu can be told from one
        // that fell back to the first.
        store->setNumber("currentLevel", 2);
        store->setNumber("selectableLevel", 3);
        ASSERT_TRUE(store->flush());
    }
    auto r = run("pause_menu");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.dumps.size(), 4u);
    // Two dumps under the pause screen, then two in the garage; each pair is compared with itself
    // to show what stands still and what goes on.
    const json &paused = r.dumps[0], &later = r.dumps[1], &garage = r.dumps[2], &after = r.dumps[3];
    EXPECT_EQ(paused["screens"], screens({"levelContainer", "Interfata", "ScreenControl", "Pauza"}));
    EXPECT_EQ(paused["pauzaOn"], true);
    EXPECT_EQ(paused["level"]["hud"]["level"], "Level: 2");
    // Paused frames move nothing and the clock shown stands still.
    EXPECT_EQ(later["level"]["truck"], paused["level"]["truck"]);
    EXPECT_EQ(later["level"]["hud"], paused["level"]["hud"]);
    for (const json* d : {&garage, &after}) {
        EXPECT_EQ((*d)["screens"], screens({"Garage"}));
        EXPECT_EQ((*d)["pauzaOn"], false);
        EXPECT_EQ((*d)["frameRate"], 30);
        EXPECT_EQ((*d)["currentLevel"], 2);
        EXPECT_TRUE((*d)["level"].is_null());
    }
    // The difference must be exactly five, so a frame loop left halted by the pause fails here
    // even though the garage itself is shown.
    EXPECT_EQ(after["frame"].get<int>(), garage["frame"].get<int>() + 5) << "frames run in the garage";
}

TEST_F(FlowScript, BackKeyOnTheTitleThenNoAndTheTitlePlaysOn) {
    auto r = run("back_title");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.dumps.size(), 4u);
    // The popup must still be up in the second dump, with the title kept underneath it.
    for (size_t i : {0u, 1u}) {
        EXPECT_EQ(r.dumps[i]["screens"], screens({"TitleScreen", "ExitPopup"})) << "dump " << i;
        EXPECT_EQ(r.dumps[i]["exitScreenPop"], true);
    }
    EXPECT_EQ(r.dumps[2]["screens"], screens({"TitleScreen"}));
    EXPECT_EQ(r.dumps[2]["exitScreenPop"], false);
    // Reaching the instructions shows that the title takes input again once the popup is gone.
    EXPECT_EQ(r.dumps[3]["screens"], screens({"Instructions"}));
}

TEST_F(FlowScript, YesEndsTheGameAtOnce) {
    auto r = run("exit");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.dumps.size(), 1u) << "nothing runs after Yes";
    EXPECT_EQ(r.dumps[0]["screens"], screens({"TitleScreen", "ExitPopup"}));
}

// The driving of level 1's replay, reached through the menus instead of a level start.
TEST_F(FlowScript, AWonFirstLevelLeadsToTheGarage) {
    // The script is assembled here: menu clicks, then the replay's driving, then the way out
    // through the result screen.
    const fs::path replay = rungame::testScript("replays/level1.script");
    std::ifstream in(replay);
    ASSERT_TRUE(in) << "cannot read " << replay;
    const fs::path script = dir_ / "win.script";
    std::ofstream out(script);
    out << "frames 345\nclick playTitle\nclick playInstr\nclick select\nclick playLevelSelect\ndump\n";
    // A search with rfind from position 0 is a prefix test. The replay's level start is dropped
    // because the menus have already started the level, and its dumps are dropped so that exactly
    // the three written here remain.
    for (std::string l; std::getline(in, l);)
        if (l.rfind("level ", 0) != 0 && l.rfind("dump", 0) != 0) out << l << "\n";
    out << "frames 2\ndump\nclick nextLevel\nframes 1\ndump\n";
    // Closing flushes the script to disk; the stream would otherwise stay open until the end of
    // the test, after the game has read the file.
    out.close();
    auto r = runFile(script);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.dumps.size(), 3u);
    EXPECT_EQ(r.dumps[0]["screens"], levelRun());
    EXPECT_EQ(r.dumps[1]["screens"], screens({"Win"}));
    // The level has already advanced on the result screen, before nextLevel is clicked; the last
    // check shows that the click does not advance it a second time.
    EXPECT_EQ(r.dumps[1]["currentLevel"], 2);
    EXPECT_EQ(r.dumps[1]["selectableLevel"], 2);
    EXPECT_EQ(r.dumps[2]["screens"], screens({"Garage"}));
    EXPECT_EQ(r.dumps[2]["currentLevel"], 2);
}

// The won level goes in-process: the rig is put on each spot in turn.
class FlowInProcess : public FlowFixture {};

TEST_F(FlowInProcess, AWonFirstLevelLeadsToTheGarageAndOnToLevelTwo) {
    EXPECT_EQ(screens(), std::vector<std::string>{"TitleScreen"});
    playFromTitle();
    EXPECT_EQ(Main::currentLevel, 1);
    // Lets the run's clock advance before the parking, which takes at most four frames a spot, so
    // that the result time checked below differs from 00:00.
    frames(30);
    // Needs no driving: each spot is taken by moving the resting rig onto it, and one more frame
    // brings up the result screen.
    winLevel();
    EXPECT_EQ(screens(), std::vector<std::string>{"Win"});
    EXPECT_EQ(Main::currentLevel, 2);
    EXPECT_EQ(m().selectableLevel, 2);
    auto time = m().container("Win")->text("time");
    ASSERT_TRUE(time);
    EXPECT_EQ(time->text, "00:01") << "the result shows the run's time without the HUD's prefix";
    click("nextLevel");
    EXPECT_EQ(screens(), std::vector<std::string>{"Garage"});
    click("select");
    EXPECT_EQ(screens(), std::vector<std::string>{"LevelSelect"});
    click("playLevelSelect");
    EXPECT_EQ(screens(), levelRun());
    // No level is picked in the grid, so the art shown here follows from the currentLevel that the
    // win left behind.
    EXPECT_EQ(m().levelGraphics->symbolName(), "Level2");
}

}  // namespace
