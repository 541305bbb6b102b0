// The levels get harder one after another: every shipped replay is run in-process and measured frame by
// frame (tools/DriveFigures), and each level must take longer than the one before it, need at least as
// many reversing manoeuvres, meet at least as much traffic and leave no more room to the walls.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../support/GameFixture.h"
#include "../support/TestHttpServer.h"
#include "DriveFigures.h"
#include "level/LevelTable.h"
#include "runtime/Script.h"

namespace fs = std::filesystem;

namespace {

class DifficultyCurve : public GameFixture {
protected:
    // Runs the level's replay as the headless runtime would, sampling the drive before every frame.
    DriveFigures measure(int level, const std::string& feedBase) {
        host_.reset();
        resetProcessState();
        const fs::path data = dir_ / ("level" + std::to_string(level));
        fs::create_directories(data);
        Options o;
        o.headless = true;
        o.dataDir = data.string();
        o.feedBase = feedBase;
        o.script = (fs::path(HAULERBAY_SOURCE_DIR) / "tests" / "replays" /
                    ("level" + std::to_string(level) + ".script"))
                       .string();
        ScriptRunner script;
        std::string err;
        EXPECT_TRUE(script.load(o.script, err)) << err;
        host_ = std::make_unique<GameHost>(o);
        EXPECT_TRUE(host_->start(err)) << err;

        DriveMeter meter;
        bool started = false, ended = false;
        std::ostringstream dumps;
        while (!ended) {
            auto step = script.run(*host_, dumps);
            if (step.kind == ScriptRunner::Step::Error) ADD_FAILURE() << step.error;
            if (step.kind != ScriptRunner::Step::Frames) break;
            for (long f = 0; f < step.frames && !ended; ++f) {
                Main& m = *host_->main();
                started = started || m.levelRunning;
                meter.sample(m);
                platform::Clock::advance(1000.0 / 30.0);
                host_->frame();
                if (started && !host_->main()->levelRunning) {
                    meter.ended(host_->frames());
                    ended = true;
                }
            }
        }
        EXPECT_TRUE(ended) << "the replay of level " << level << " never ends its level run";
        return meter.figures();
    }
};

TEST_F(DifficultyCurve, EveryLevelAsksMoreThanTheOneBefore) {
    TestHttpServer feed([](const std::string&) {
        TestHttpServer::Reply r;
        r.body = "<mobilegames/>";
        return r;
    });
    std::vector<DriveFigures> f;
    std::string table = "| level | replay (frames) | reversing | traffic met | tightest clearance (px) |\n";
    for (int level = 1; level <= LevelTable::LEVEL_COUNT; ++level) {
        f.push_back(measure(level, feed.base()));
        char row[200];
        std::snprintf(row, sizeof row, "| %d | %d | %d | %zu | %.1f |   tightest at %.0f,%.0f on frame %d\n", level,
                      f.back().frames, f.back().reversing, f.back().met, f.back().clearance, f.back().tightX,
                      f.back().tightY, f.back().tightFrame);
        table += row;
    }
    std::printf("%s", table.c_str());

    for (size_t i = 1; i < f.size(); ++i) {
        SCOPED_TRACE("level " + std::to_string(i + 1) + " after level " + std::to_string(i) + "\n" + table);
        EXPECT_GT(f[i].frames, f[i - 1].frames);
        EXPECT_GE(f[i].reversing, f[i - 1].reversing);
        EXPECT_GE(f[i].met, f[i - 1].met);
        EXPECT_LE(f[i].clearance, f[i - 1].clearance);
    }
    // And over the whole game each of them really moves: the first level is forward-only, traffic-free
    // and roomy; the last reverses more than once through traffic with a hand's width to spare.
    EXPECT_EQ(f.front().reversing, 0);
    EXPECT_EQ(f.front().met, 0u);
    EXPECT_GT(f.back().reversing, 1);
    EXPECT_GT(f.back().met, 0u);
    EXPECT_LT(f.back().clearance, f.front().clearance / 10);
}

}  // namespace
