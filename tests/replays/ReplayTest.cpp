// The shipped replays: each drives its level through the headless binary onto every spot and wins.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const fs::path SOURCE = HAULERBAY_SOURCE_DIR;

struct GameRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs the game binary with these arguments, no shell in between; stdout comes back through a pipe,
// stderr through a file beside the data directory so that neither can fill up and stall the game.
GameRun runGame(const std::vector<std::string>& args, const fs::path& errFile) {
    GameRun r;
    int outPipe[2];
    if (pipe(outPipe) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, outPipe[0]);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{HAULERBAY_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(outPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        r.err = "cannot start " + all[0];
        return r;
    }
    char buf[4096];
    for (ssize_t n; (n = read(outPipe[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
    close(outPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream err(errFile);
    r.err.assign(std::istreambuf_iterator<char>(err), {});
    return r;
}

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
    void SetUp() override {
        data_ = fs::temp_directory_path() / ("hbg-replay-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam()));
        fs::remove_all(data_);
        fs::create_directories(data_ / "store");
    }
    void TearDown() override { fs::remove_all(data_); }
    fs::path data_;
};

TEST_P(Replay, ParksOnEverySpotInTurnAndWins) {
    const int level = GetParam();
    const fs::path script = SOURCE / "tests" / "replays" / ("level" + std::to_string(level) + ".script");
    std::ifstream in(script);
    ASSERT_TRUE(in) << script;
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "level " + std::to_string(level));

    const auto spots = spotsOf(level);
    ASSERT_GE(spots.size(), 2u);

    GameRun run = runGame({"--headless", "--script", script.string(), "--data-dir", (data_ / "store").string()},
                      data_ / "stderr.txt");
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::vector<json> dumps;
    std::istringstream lines(run.out);
    for (std::string l; std::getline(lines, l);) {
        json d = json::parse(l, nullptr, false);
        ASSERT_FALSE(d.is_discarded()) << "not a dump: " << l;
        dumps.push_back(d);
    }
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
    const json& last = dumps.back();
    EXPECT_EQ(last["screens"], json::array({"Win"}));
    EXPECT_TRUE(last["level"].is_null());
    EXPECT_EQ(last["currentLevel"], level + 1);
}

INSTANTIATE_TEST_SUITE_P(ShippedLevels, Replay, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& p) { return "level" + std::to_string(p.param); });

}  // namespace
