// Reading a headless script: lines as written, and refusals for sources that never end or never speak.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../support/RunGame.h"
#include "runtime/ScriptFile.h"

namespace fs = std::filesystem;
using rungame::TempDir;

namespace {

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// One MiB of text and 300 ms without data, as the refusals expected below spell out. The short
// wait keeps the case of the silent FIFO quick.
const ScriptLimits QUICK{1u << 20, 300};

TEST(ScriptFile, ReadsTheLinesOfAFileOrAPipe) {
    TempDir dir;
    // The empty second line and the last line without a line break must both come back, so four
    // entries are expected.
    std::ofstream(dir / "a.script") << "frames 3\n\ndump\nlast";
    std::string error;
    auto lines = readScriptLines((dir / "a.script").string(), error, QUICK);
    ASSERT_TRUE(lines) << error;
    EXPECT_EQ(*lines, (std::vector<std::string>{"frames 3", "", "dump", "last"}));

    // A FIFO whose writer takes its time between pieces, but less than the idle limit.
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, and the reader is this thread, so
    // the writer needs a thread of its own.
    std::thread writer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // The first line arrives in two writes, "frames" and " 1\n", so the reader must join
        // pieces until a line break comes.
        for (const char* piece : {"frames", " 1\n", "dump\n"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_GT(::write(fd, piece, std::strlen(piece)), 0);
        }
        ::close(fd);
    });
    lines = readScriptLines(fifo.string(), error, QUICK);
    // Joined before the assertion: a failed ASSERT returns at once, and destroying a thread that
    // is still joinable ends the process.
    writer.join();
    ASSERT_TRUE(lines) << error;
    EXPECT_EQ(*lines, (std::vector<std::string>{"frames 1", "dump"}));
}

TEST(ScriptFile, RefusesWhatCannotBeAScript) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "silent").c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    {
        std::ofstream big(dir / "big.script");
        // One byte past the limit, 1048577 in all. The enclosing block closes the stream, so the
        // whole file is written before it is read.
        big << std::string((1u << 20) + 1, '#');
    }
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {
        {(dir / "silent").string(), "no data came for 300 ms"},  // a FIFO that no one writes
        {"/dev/zero", "larger than 1 MiB"},                       // a source without end
        {(dir / "big.script").string(), "larger than 1 MiB"},
        {(dir / "folder").string(), "folder"},
        {(dir / "absent").string(), std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(readScriptLines(c.path, error, QUICK));
        EXPECT_TRUE(contains(error, c.path)) << error;
        EXPECT_TRUE(contains(error, c.reason)) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

}  // namespace
