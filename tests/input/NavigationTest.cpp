// Every button by keyboard or gamepad: the menu highlight, the gamepad's driving, and level 1 won from the title without a mouse.
#include <fstream>
#include <set>
#include <sstream>

#include "../flows/FlowFixture.h"
#include "../support/RunGame.h"
#include "input/Gamepad.h"
#include "input/MenuNavigator.h"
#include "input/ScreenControl.h"

namespace {

using platform::Key;
using platform::PadEvent;

class Navigation : public FlowFixture {
protected:
    MenuNavigator& nav() { return *m().navigator; }
    void key(Key k) {
        sendKeyDown(k);
        sendKeyUp(k);
    }
    void pad(const std::string& button, bool down) {
        PadEvent e;
        e.kind = down ? PadEvent::Kind::ButtonDown : PadEvent::Kind::ButtonUp;
        e.control = button;
        platform::Application::instance().pad(e);
    }
    void press(const std::string& button) {
        pad(button, true);
        pad(button, false);
    }
    void axis(const std::string& a, double v) {
        PadEvent e;
        e.kind = PadEvent::Kind::Axis;
        e.control = a;
        e.value = v;
        platform::Application::instance().pad(e);
    }
    std::vector<std::string> order() {
        std::vector<std::string> names;
        for (auto* o : nav().targets()) names.push_back(o->name);
        return names;
    }
    std::string top() { return screens().back(); }
};

// Enter alone leads from the title into a level, each screen starting on its main action; the pause
// screen and the exit popup over the level start on Resume and No.
TEST_F(Navigation, EachScreenStartsOnItsMainActionAndEnterPressesIt) {
    const std::pair<const char*, const char*> menus[] = {
        {"TitleScreen", "playTitle"}, {"Instructions", "playInstr"}, {"Garage", "select"}, {"LevelSelect", "playLevelSelect"}};
    for (auto [screen, action] : menus) {
        ASSERT_EQ(top(), screen);
        EXPECT_EQ(nav().currentName(), action) << screen;
        EXPECT_TRUE(nav().highlightShown());
        key(Key::Enter);
    }
    ASSERT_EQ(screens(), levelRun());
    EXPECT_EQ(nav().activeScreen(), nullptr) << "the running level's keys are the truck's";
    EXPECT_EQ(nav().currentName(), "");
    frames(2);
    m().doPause();
    EXPECT_EQ(nav().currentName(), "resumeB");
    sendKeyDown(Key::Back);
    ASSERT_EQ(top(), "ExitPopup");
    EXPECT_EQ(nav().currentName(), "noBtn");
    key(Key::Space);
    EXPECT_EQ(top(), "Pauza") << "No closed the popup";
    EXPECT_FALSE(Main::exitScreenPop);
    EXPECT_EQ(nav().currentName(), "resumeB");
    key(Key::Enter);
    EXPECT_FALSE(Main::pauzaOn);
    EXPECT_EQ(screens(), levelRun());
}

// Reading order, and what the arrows do with it: Left and Right step (wrapping), Up and Down change rows.
TEST_F(Navigation, ArrowsFollowTheReadingOrderOfTheLevelGrid) {
    m().selectableLevel = 15;
    click("playTitle");
    click("playInstr");
    click("select");
    std::vector<std::string> want = {"moreg"};
    for (int n = 1; n <= 15; ++n) want.push_back("level" + std::to_string(n));
    want.push_back("playLevelSelect");
    EXPECT_EQ(order(), want);
    const std::pair<Key, const char*> walk[] = {
        {Key::Up, "level13"},   {Key::Up, "level8"},  {Key::Right, "level9"}, {Key::Right, "level10"},
        {Key::Right, "level11"}, {Key::Down, "playLevelSelect"}, {Key::Right, "moreg"}, {Key::Left, "playLevelSelect"},
        {Key::Down, "playLevelSelect"}};
    for (auto [k, name] : walk) {
        key(k);
        EXPECT_EQ(nav().currentName(), name);
    }
    key(Key::Up);
    key(Key::Up);
    key(Key::Up);
    ASSERT_EQ(nav().currentName(), "level3");
    key(Key::Enter);
    EXPECT_TRUE(m().levelRunning);
    EXPECT_EQ(m().levelGraphics->symbolName(), "Level3");
}

// The mouse hides the highlight; the next key brings it back where it was before it moves again.
TEST_F(Navigation, TheMouseHidesTheHighlightAndAKeyBringsItBack) {
    ASSERT_EQ(nav().currentName(), "playTitle");
    frames(1);
    auto hl = platform::stage().getChildByName("navHighlight");
    ASSERT_TRUE(hl);
    EXPECT_TRUE(hl->visible());
    platform::stage().pointerMove(10, 10);
    EXPECT_FALSE(nav().highlightShown());
    frames(1);
    EXPECT_FALSE(hl->visible());
    key(Key::Down);
    EXPECT_TRUE(nav().highlightShown());
    EXPECT_EQ(nav().currentName(), "playTitle") << "the first key only shows it";
    key(Key::Down);
    EXPECT_EQ(nav().currentName(), "moreg");
    frames(1);
    EXPECT_TRUE(hl->visible());
    // The corners frame the button.
    auto b = nav().current()->getBounds(nullptr);
    auto corner = std::static_pointer_cast<platform::Container>(hl)->getChildByName("tl");
    EXPECT_LT(corner->x(), b.x);
    EXPECT_LT(corner->y(), b.y);
    EXPECT_GT(corner->x(), b.x - 15);
    // A hidden highlight is not pressed by Enter.
    platform::stage().pointerMove(10, 10);
    key(Key::Enter);
    EXPECT_EQ(top(), "TitleScreen");
}

// On the pause screen the keys move the highlight and still set the flags, as the keyboard's rules say.
TEST_F(Navigation, PauseScreenKeysMoveTheHighlightAndSetTheFlags) {
    playFromTitle();
    frames(2);
    m().doPause();
    sendKeyDown(Key::Down);
    EXPECT_EQ(nav().currentName(), "meniu");
    EXPECT_TRUE(Main::isDown);
    sendKeyUp(Key::Down);
    EXPECT_FALSE(Main::isDown);
    key(Key::Enter);
    EXPECT_EQ(screens(), std::vector<std::string>{"Garage"});
}

// The gamepad in a level writes the flags the keyboard writes; Start pauses and resumes, B is the back key.
TEST_F(Navigation, GamepadDrivesThroughTheInputFlags) {
    playFromTitle();
    frames(2);
    struct Case {
        const char* control;
        bool axis;
        bool* flag;
    };
    const Case cases[] = {{"a", false, &Main::isUp},          {"righttrigger", true, &Main::isUp},
                          {"lefttrigger", true, &Main::isDown}, {"x", false, &Main::spacePress},
                          {"dpleft", false, &Main::isLeft},   {"dpright", false, &Main::isRight}};
    for (const auto& c : cases) {
        c.axis ? axis(c.control, 1) : pad(c.control, true);
        EXPECT_TRUE(*c.flag) << c.control;
        c.axis ? axis(c.control, 0.4) : (void)0;
        EXPECT_TRUE(*c.flag) << c.control << " holds until the trigger is nearly let go";
        c.axis ? axis(c.control, 0) : pad(c.control, false);
        EXPECT_FALSE(*c.flag) << c.control;
    }
    // A and the right trigger together: the flag stays while either is held.
    pad("a", true);
    axis("righttrigger", 1);
    pad("a", false);
    EXPECT_TRUE(Main::isUp);
    axis("righttrigger", 0);
    EXPECT_FALSE(Main::isUp);

    // Start pauses with A held; the release on the pause screen still lets go of the accelerator.
    pad("a", true);
    press("start");
    EXPECT_TRUE(Main::pauzaOn);
    ASSERT_EQ(top(), "Pauza");
    pad("a", false);
    EXPECT_FALSE(Main::isUp);
    press("start");
    EXPECT_FALSE(Main::pauzaOn);
    EXPECT_EQ(screens(), levelRun());

    press("b");
    ASSERT_EQ(top(), "ExitPopup");
    EXPECT_TRUE(Main::exitScreenPop);
    press("start");
    EXPECT_FALSE(Main::pauzaOn) << "Start on the popup presses No, it does not pause";
    EXPECT_FALSE(Main::exitScreenPop);
    press("back");
    EXPECT_TRUE(Main::exitScreenPop);
    axis("leftx", -1);
    EXPECT_EQ(nav().currentName(), "yesBtn");
    axis("leftx", -0.9);
    axis("leftx", 0);
    axis("leftx", 1);
    EXPECT_EQ(nav().currentName(), "noBtn") << "one step per push of the stick";
    press("dpleft");
    EXPECT_EQ(nav().currentName(), "yesBtn");
    EXPECT_FALSE(Main::isLeft) << "the d-pad on a popup only moves the highlight";
}

// The stick turns the touch wheel like a finger; the wheel writes steeringWheel, and returns when let go.
TEST_F(Navigation, TheLeftStickTurnsTheTouchWheel) {
    playFromTitle();
    frames(2);
    axis("leftx", 0.1);
    EXPECT_EQ(GamepadInput::leftStickX, 0) << "inside the dead zone";
    axis("leftx", 1);
    frames(1);
    EXPECT_NEAR(Main::steeringWheel, 0.030, 1e-9) << "a quick finger's step";
    frames(30);
    EXPECT_NEAR(Main::steeringWheel, 0.520, 1e-9) << "full deflection holds full lock";
    auto sc = m().getChildByName("ScreenControl");
    ASSERT_TRUE(sc);
    auto dial = std::static_pointer_cast<platform::Container>(sc)->getChildByName("RotaryDial");
    EXPECT_NEAR(dial->rotation(), 520 - 360, 1e-6) << "the wheel graphic turns with it";
    axis("leftx", -0.5);
    frames(30);
    EXPECT_NEAR(Main::steeringWheel, -0.260, 1e-9);
    axis("leftx", 0);
    frames(5);
    EXPECT_NEAR(Main::steeringWheel, -0.260, 1e-9) << "held five frames, as after a finger lifts";
    frames(10);
    EXPECT_EQ(Main::steeringWheel, 0);
}

// A menu ignores the pad's driving buttons, and a level ignores the menu's: nothing leaks across.
TEST_F(Navigation, APressThatStartsALevelDoesNotAccelerate) {
    click("playTitle");
    click("playInstr");
    click("select");
    pad("a", true);
    ASSERT_TRUE(m().levelRunning);
    EXPECT_FALSE(Main::isUp);
    pad("a", false);
    EXPECT_FALSE(Main::isUp);
}

// Level 1 won from the title with the keyboard only, and with the gamepad only, by the driving of the
// level's replay translated to each.
std::vector<std::string> replayDriving() {
    std::ifstream in(rungame::testScript("replays/level1.script"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        std::string code = l.substr(0, l.find('#'));
        if (code.rfind("level ", 0) == 0 || code.rfind("dump", 0) == 0 || code.rfind("seed ", 0) == 0) continue;
        lines.push_back(code);
    }
    return lines;
}

// The replay's seed, given just before the level starts so that its traffic is the replay's.
std::string replaySeed() {
    std::ifstream in(rungame::testScript("replays/level1.script"));
    for (std::string l; std::getline(in, l);)
        if (l.rfind("seed ", 0) == 0) return l + "\n";
    return "";
}

std::string padLine(const std::string& keyLine) {
    std::istringstream w(keyLine);
    std::string cmd, dir, k;
    w >> cmd >> dir >> k;
    if (cmd != "key") return keyLine;
    const bool down = dir == "down";
    if (k == "Up") return std::string("pad axis righttrigger ") + (down ? "1" : "0");
    if (k == "Down") return std::string("pad axis lefttrigger ") + (down ? "0.8" : "0.1");
    const std::string b = k == "Left" ? "dpleft" : k == "Right" ? "dpright" : k == "Space" ? "x" : "?" + k;
    return "pad button " + dir + " " + b;
}

struct NoMouseRun {
    const char* name;
    const char* menus;  // title to the level select
    const char* play;   // the press that starts level 1
    bool pad;
};

class NoMouseWin : public ::testing::TestWithParam<NoMouseRun> {};

TEST_P(NoMouseWin, TitleToAWonLevelOne) {
    auto lines = replayDriving();
    ASSERT_GT(lines.size(), 50u) << "no replay of level 1";
    rungame::TempDir dir;
    std::ofstream out(dir / "run.script");
    out << "frames 345\n" << GetParam().menus << replaySeed() << GetParam().play << "dump\n";
    for (auto& l : lines) out << (GetParam().pad ? padLine(l) : l) << "\n";
    out << "frames 2\ndump\n";
    out.close();
    // Only the input the run is about: no clicks, taps or touches, and no keys in the pad run.
    std::ifstream check(dir / "run.script");
    std::set<std::string> used;
    for (std::string l; std::getline(check, l);) {
        std::istringstream w(l);
        std::string c;
        if (w >> c) used.insert(c);
    }
    std::set<std::string> allowed = {"frames", "dump", GetParam().pad ? "pad" : "key"};
    if (!replaySeed().empty()) allowed.insert("seed");
    EXPECT_EQ(used, allowed);

    auto r = rungame::runScriptFile(dir / "run.script", dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.dumps.size(), 2u) << r.out;
    EXPECT_EQ(r.dumps[0]["screens"], nlohmann::json({"levelContainer", "Interfata", "ScreenControl"}));
    EXPECT_EQ(r.dumps[0]["level"]["life"], 70);
    EXPECT_EQ(r.dumps[1]["screens"], nlohmann::json({"Win"}));
    EXPECT_EQ(r.dumps[1]["currentLevel"], 2);
    EXPECT_EQ(r.dumps[1]["selectableLevel"], 2);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, NoMouseWin,
    ::testing::Values(NoMouseRun{"keyboard", "key down Enter\nkey up Enter\nkey down Space\nkey up Space\n"
                                             "key down Enter\nkey up Enter\n", "key down Enter\nkey up Enter\n", false},
                      NoMouseRun{"gamepad", "pad button down a\npad button up a\npad button down start\n"
                                            "pad button up start\npad button down a\npad button up a\n",
                                 "pad button down a\npad button up a\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The script's pad commands take SDL's names and refuse others.
TEST(PadCommand, RefusesUnknownControlsAndValuesOutOfRange) {
    const std::pair<const char*, const char*> bad[] = {
        {"pad button down triangle", "triangle"}, {"pad axis leftz 0.5", "leftz"},
        {"pad axis leftx 1.5", "1.5"},            {"pad button press a", "press"},
        {"pad axis leftx", "usage"},              {"pad wiggle", "usage"}};
    for (auto [line, says] : bad) {
        rungame::TempDir dir;
        auto r = rungame::runScript(std::string("frames 1\n") + line + "\n", dir);
        EXPECT_EQ(r.exitCode, 2) << line;
        EXPECT_NE(r.err.find(says), std::string::npos) << line << ": " << r.err;
        EXPECT_NE(r.err.find(":2:"), std::string::npos) << "names the line: " << r.err;
    }
    rungame::TempDir dir;
    auto r = rungame::runScript("pad button down dpup\npad button up dpup\npad axis lefty -1\npad axis righttrigger 0\ndump\n", dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
