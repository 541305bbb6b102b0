// The desktop runtime in a real window loop (SDL's offscreen video driver): the frame log it writes at
// exit, and a frame log it cannot write.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/RunGame.h"

namespace {

namespace fs = std::filesystem;

// Starts the desktop game with `args`, lets it run for `seconds`, then asks it to quit as a window
// manager's close would (SIGTERM becomes SDL's quit event). Returns the exit code, -1 on a signal.
int runDesktopFor(const std::vector<std::string>& args, double seconds, const fs::path& errFile) {
    std::vector<std::string> all{HAULERBAY_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        if (s.rfind("SDL_VIDEODRIVER=", 0) != 0 && s.rfind("SDL_AUDIODRIVER=", 0) != 0) env.push_back(s);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -2;
    // Early exits (a bad argument) end by themselves; a running game is asked to quit.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readAll(const fs::path& f) {
    std::ifstream in(f);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DesktopFrameLog, OneLinePerShownFrameWithItsTimeAndInterval) {
    rungame::TempDir dir;
    fs::path log = dir / "frames.txt";
    // The loading screen changes every frame, so every frame of it is shown.
    int code = runDesktopFor({"--screen", "640x360", "--data-dir", (dir / "data").string(), "--frame-log",
                              log.string()},
                             3.0, dir / "err.txt");
    if (code == 1 && readAll(dir / "err.txt").find("cannot open a window") != std::string::npos)
        GTEST_SKIP() << "no offscreen video driver here: " << readAll(dir / "err.txt");
    ASSERT_EQ(code, 0) << readAll(dir / "err.txt");
    std::ifstream in(log);
    ASSERT_TRUE(in) << "no frame log";
    std::vector<std::pair<double, double>> frames;
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        double at = 0, ms = 0;
        std::string rest;
        ASSERT_TRUE(w >> at >> ms) << line;
        EXPECT_FALSE(w >> rest) << line;
        frames.push_back({at, ms});
    }
    // 30 frames a second for the better part of 3 s, even on a busy machine.
    ASSERT_GT(frames.size(), 20u);
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_GT(frames[i].first, frames[i - 1].first);
        // The interval is the time between the two lines' moments.
        EXPECT_NEAR(frames[i].second, (frames[i].first - frames[i - 1].first) * 1000.0, 0.5);
    }
    std::vector<double> ms;
    for (auto& f : frames) ms.push_back(f.second);
    std::sort(ms.begin(), ms.end());
    EXPECT_GT(ms[ms.size() / 2], 20.0);  // paced, not drawn as fast as possible
}

TEST(DesktopFrameLog, AFrameLogThatCannotBeWrittenIsABadArgument) {
    rungame::TempDir dir;
    fs::path log = dir / "no-such-folder" / "frames.txt";
    int code = runDesktopFor({"--data-dir", (dir / "data").string(), "--frame-log", log.string()}, 20.0,
                             dir / "err.txt");
    EXPECT_EQ(code, 2);
    std::string err = readAll(dir / "err.txt");
    EXPECT_NE(err.find("frame log"), std::string::npos) << err;
    EXPECT_NE(err.find("no-such-folder"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(log));
}

}  // namespace
