// The real game in a real window: haulerbay under Xvfb, driven from outside by xdotool with the mouse
// and the keyboard, as a player would. Its state is read from the dumps of a desktop script that only
// waits and dumps, and each screen's picture, grabbed from the X server, is matched against the
// headless picture of the same screen.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../support/RunGame.h"

using namespace rungame;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The window is exactly the logical stage, so stage coordinates are window pixels.
constexpr int W = 700, H = 525;
constexpr int GRID_X = 28, GRID_Y = 21;  // a screen compared as the mean colours of 25 x 25 px cells

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int outFd = -1,
            const char* errFile = nullptr) {
    std::vector<char*> argv;
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    // The given variables replace those of the same name in this process's environment.
    auto name = [](std::string_view v) { return v.substr(0, v.find('=')); };
    std::vector<std::string> e;
    for (char** p = environ; *p; ++p) {
        std::string_view v = *p;
        bool replaced = false;
        for (auto& x : env) replaced = replaced || name(x) == name(v);
        if (!replaced) e.emplace_back(v);
    }
    e.insert(e.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errFile ? errFile : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Runs a command to its end; its stdout, or nullopt when it failed.
std::optional<std::string> run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int p[2];
    if (pipe(p) != 0) return std::nullopt;
    pid_t pid = spawn(args, env, p[1]);
    close(p[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

// A screen as a grid of mean colours.
struct Grid {
    std::vector<double> rgb;  // GRID_X * GRID_Y * 3
};

Grid gridOf(const std::function<uint32_t(int, int)>& pixel) {
    Grid g;
    g.rgb.assign(GRID_X * GRID_Y * 3, 0);
    const int cw = W / GRID_X, ch = H / GRID_Y;
    for (int gy = 0; gy < GRID_Y; ++gy)
        for (int gx = 0; gx < GRID_X; ++gx) {
            double sum[3] = {0, 0, 0};
            int n = 0;
            for (int y = gy * ch; y < (gy + 1) * ch; y += 2)
                for (int x = gx * cw; x < (gx + 1) * cw; x += 2, ++n) {
                    uint32_t p = pixel(x, y);
                    sum[0] += (p >> 16) & 0xff;
                    sum[1] += (p >> 8) & 0xff;
                    sum[2] += p & 0xff;
                }
            for (int c = 0; c < 3; ++c) g.rgb[(gy * GRID_X + gx) * 3 + c] = sum[c] / n;
        }
    return g;
}

// Mean difference of the cells' colours, 0 to 255.
double distance(const Grid& a, const Grid& b) {
    double d = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) d += std::fabs(a.rgb[i] - b.rgb[i]);
    return d / static_cast<double>(a.rgb.size());
}

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // A display of our own: the first free number from 90.
        for (int n = 90; n < 140; ++n) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            display_ = std::to_string(n);
            display_.insert(display_.begin(), ':');  // (":" + ... trips a false -Wrestrict in GCC 12)
            xvfb_ = spawn({"Xvfb", display_, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {});
            break;
        }
        ASSERT_GT(xvfb_, 0) << "cannot start Xvfb (tools/setup.sh installs it)";
        const auto until = Clock::now() + std::chrono::seconds(15);
        while (!(x_ = XOpenDisplay(display_.c_str())) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_NE(x_, nullptr) << "Xvfb on " << display_ << " did not come up";
        ASSERT_TRUE(xdotool({"getmouselocation"})) << "xdotool does not run (tools/setup.sh installs it)";
    }

    void TearDown() override {
        if (game_ > 0) {
            kill(game_, SIGKILL);
            waitpid(game_, nullptr, 0);
        }
        if (gameOut_ >= 0) close(gameOut_);
        if (x_) XCloseDisplay(x_);
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
    }

    std::optional<std::string> xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return run(args, {"DISPLAY=" + display_});
    }

    // Starts the game in its window with a script that dumps its state every 5 frames.
    void startGame() {
        std::ofstream script(dir_ / "watch.script");
        for (int i = 0; i < 2400; ++i) script << "frames 5\ndump\n";
        script.close();
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        game_ = spawn({HAULERBAY_BINARY, "--screen", "700x525", "--data-dir", (dir_ / "data").string(), "--script",
                       (dir_ / "watch.script").string()},
                      {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"}, p[1], (dir_ / "stderr.txt").c_str());
        close(p[1]);
        gameOut_ = p[0];
        ASSERT_GT(game_, 0);
        auto id = xdotool({"search", "--sync", "--onlyvisible", "--name", "HaulerBayGala"});
        ASSERT_TRUE(id) << "the game's window never showed";
        window_ = std::stoul(*id);
        xdotool({"windowfocus", "--sync", std::to_string(window_)});
    }

    // Reads dumps until one satisfies `ok` (the latest one is kept), or fails after `seconds`.
    bool waitFor(const std::function<bool(const json&)>& ok, double seconds = 20) {
        const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (Clock::now() < until) {
            size_t nl;
            while ((nl = pending_.find('\n')) != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                json j = json::parse(line, nullptr, false);
                if (!j.is_object()) continue;
                last_ = j;
                if (ok(j)) return true;
            }
            pollfd pfd{gameOut_, POLLIN, 0};
            if (poll(&pfd, 1, 200) > 0) {
                char buf[65536];
                ssize_t n = read(gameOut_, buf, sizeof buf);
                if (n <= 0) return false;  // the game ended
                pending_.append(buf, static_cast<size_t>(n));
            }
        }
        return false;
    }
    bool waitForScreens(const json& screens) {
        return waitFor([&](const json& d) { return d["screens"] == screens; });
    }

    // The mouse and keys, in window (= stage) coordinates.
    void click(int x, int y) {
        xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y), "click", "1"});
    }
    void mouse(const char* what, int x = -1, int y = -1) {
        if (x >= 0) xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y)});
        if (what[0]) xdotool({what, "1"});
    }
    void key(const char* what, const char* name) { xdotool({what, "--window", std::to_string(window_), name}); }

    Grid grab() {
        XImage* img = XGetImage(x_, static_cast<::Window>(window_), 0, 0, W, H, AllPlanes, ZPixmap);
        if (!img) {
            ADD_FAILURE() << "cannot read the window's picture";
            return gridOf([](int, int) { return 0u; });
        }
        Grid g = gridOf([&](int x, int y) { return static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xffffff; });
        XDestroyImage(img);
        return g;
    }

    // The window's picture matches the headless picture of `screen` best, and closely.
    void expectShows(const std::string& screen) {
        Grid shot = grab();
        std::string best;
        double bestD = 1e9, ownD = 1e9;
        for (auto& [name, ref] : references_) {
            double d = distance(shot, ref);
            if (d < bestD) bestD = d, best = name;
            if (name == screen) ownD = d;
        }
        std::printf("%s: own %.1f, best %s %.1f\n", screen.c_str(), ownD, best.c_str(), bestD);
        EXPECT_EQ(best, screen) << "the window looks most like \"" << best << "\" (" << bestD << "), \"" << screen
                                << "\" is " << ownD;
        EXPECT_LT(ownD, 10) << "the window differs from the headless picture of \"" << screen << "\"";
    }

    // Headless pictures of each screen at the window's size, taken by the game's own offscreen renderer.
    void makeReferences() {
        TempDir ref;
        const std::vector<std::pair<std::string, std::string>> steps = {
            {"title", "frames 345"},
            {"instructions", "click playTitle\nframes 1"},
            {"garage", "click playInstr\nframes 1"},
            {"levelSelect", "click select\nframes 1"},
            {"level", "click playLevelSelect\nframes 15"},
            {"paused", "click pauseBtn\nframes 1"},
            {"exitPopup", "click resumeB\nframes 1\nkey down Back\nkey up Back\nframes 1"},
        };
        std::string script;
        for (auto& [name, cmds] : steps) script += cmds + "\nscreenshot " + name + ".png\n";
        Result r = runScript(script, ref, {"--screen", "700x525"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (auto& [name, cmds] : steps) {
            Picture p = loadPicture(ref / (name + ".png"));
            ASSERT_EQ(p.w, W) << name;
            references_[name] = gridOf([&](int x, int y) { return p.at(x, y); });
        }
    }

    TempDir dir_;
    std::string display_;
    pid_t xvfb_ = -1, game_ = -1;
    Display* x_ = nullptr;
    unsigned long window_ = 0;
    int gameOut_ = -1;
    std::string pending_;
    json last_;
    std::map<std::string, Grid> references_;
};

double truckMoved(const json& a, const json& b) {
    const json &p = a["level"]["truck"], &q = b["level"]["truck"];
    return std::hypot(q["x"].get<double>() - p["x"].get<double>(), q["y"].get<double>() - p["y"].get<double>());
}

}  // namespace

// Title, instructions, garage and level select with the mouse; the level driven with the keys and the
// on-screen wheel dragged round; pause and resume; the back key's popup, No, then Yes to exit.
TEST_F(RealWindow, MenusDrivingPauseAndTheBackKey) {
    makeReferences();
    startGame();
    ASSERT_TRUE(waitForScreens({"TitleScreen"})) << "no title; last dump " << last_;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expectShows("title");

    click(350, 360);  // playTitle
    ASSERT_TRUE(waitForScreens({"Instructions"})) << last_;
    expectShows("instructions");
    click(478, 478);  // playInstr
    ASSERT_TRUE(waitForScreens({"Garage"})) << last_;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expectShows("garage");
    click(350, 464);  // select
    ASSERT_TRUE(waitForScreens({"LevelSelect"})) << last_;
    expectShows("levelSelect");
    click(350, 470);  // playLevelSelect
    ASSERT_TRUE(waitFor([](const json& d) { return !d["level"].is_null(); })) << last_;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    expectShows("level");

    // The arrow keys drive.
    const json start = last_;
    key("keydown", "Up");
    ASSERT_TRUE(waitFor([](const json& d) { return d["input"]["isUp"] == true; }, 5)) << "Up never arrived; " << last_;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    key("keyup", "Up");
    ASSERT_TRUE(waitFor([](const json& d) { return d["input"]["isUp"] == false; }, 5)) << last_;
    EXPECT_GT(truckMoved(start, last_), 20) << "the truck did not drive: " << start["level"] << " -> " << last_["level"];

    // The wheel (centred at 100, 423) turns as the mouse drags its rim a quarter turn round to the right;
    // the steering value is the wheel's turn in degrees / 1000.
    mouse("mousedown", 100, 363);
    for (int i = 1; i <= 6; ++i) mouse("", 100 + 10 * i, 363 + 10 * i);
    EXPECT_TRUE(waitFor([](const json& d) { return d["input"]["steeringWheel"].get<double>() > 0.06; }, 5))
        << "the wheel did not turn: " << last_["input"];
    mouse("mouseup");

    // Pause and resume with the HUD's button and the pause screen's.
    click(614, 34);
    ASSERT_TRUE(waitFor([](const json& d) { return d["pauzaOn"] == true && d["screens"].back() == "Pauza"; })) << last_;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expectShows("paused");
    const json paused = last_;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(waitFor([](const json&) { return true; }));
    EXPECT_EQ(truckMoved(paused, last_), 0) << "the truck moved while paused";
    click(350, 290);  // resumeB
    ASSERT_TRUE(waitFor([](const json& d) { return d["pauzaOn"] == false && d["screens"].back() != "Pauza"; })) << last_;

    // Escape is the back key: the exit popup, No to play on, then Yes to leave.
    key("key", "Escape");
    ASSERT_TRUE(waitFor([](const json& d) { return d["exitScreenPop"] == true && d["screens"].back() == "ExitPopup"; }))
        << last_;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expectShows("exitPopup");
    click(447, 332);  // noBtn
    ASSERT_TRUE(waitFor([](const json& d) { return d["exitScreenPop"] == false; })) << last_;
    key("key", "Escape");
    ASSERT_TRUE(waitFor([](const json& d) { return d["exitScreenPop"] == true; })) << last_;
    click(253, 332);  // yesBtn
    int status = 0;
    const auto until = Clock::now() + std::chrono::seconds(10);
    pid_t done = 0;
    while ((done = waitpid(game_, &status, WNOHANG)) == 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(done, game_) << "the game did not exit after Yes";
    game_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(dir_ / "stderr.txt");
}
