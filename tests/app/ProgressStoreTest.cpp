// Tests of the saved progress: round trip, partial stores, refused values, and saves cut short by a kill.
#include "app/ProgressStore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::KeyValueStore;

// Found by argument lookup, so it sits beside ProgressFields in the global namespace.
static void PrintTo(const ProgressFields& f, std::ostream* os) {
    *os << "{" << f.currentLevel << ", " << f.selectableLevel << ", " << f.currentCar << ", " << f.selectableCar
        << "}";
}

namespace {

// Saves, damages and reloads the four progress numbers, checking that good values come back after
// a restart, that bad ones leave the default in place, and that a process killed while saving
// leaves one whole set. The fixture gives each test its own folder, and every openStore() call
// reads it afresh, which stands for a restart. Loads begin from these defaults, in the order
// currentLevel, selectableLevel, currentCar, selectableCar, because loadProgress() leaves a field
// alone when its key is absent or refused.
const ProgressFields DEFAULTS{1, 1, 1, 1};

class ProgressStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the unique name over the X characters in place, so the string must be
        // writable and dir can be set only after the call.
        std::string tmpl = (fs::temp_directory_path() / "progress-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // With an error code remove_all() reports a failed removal instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::unique_ptr<KeyValueStore> openStore() const {
        return KeyValueStore::open(dir, progressStoreName("HaulerBayGala"));
    }
    ProgressFields loadFresh() const {
        ProgressFields f = DEFAULTS;
        loadProgress(*openStore(), f);
        return f;
    }
    fs::path dir;
};

TEST_F(ProgressStoreTest, SavedProgressComesBackAfterARestart) {
    // The store is a temporary that ends with this statement, so the load below has nothing but
    // the file to read from.
    saveProgress(*openStore(), ProgressFields{5, 7, 2, 3});
    EXPECT_TRUE(fs::exists(dir / "HaulerBayGalaProgress.json"));
    EXPECT_EQ(loadFresh(), (ProgressFields{5, 7, 2, 3}));

    // A later save replaces every field, including with lower values.
    saveProgress(*openStore(), ProgressFields{3, 7, 1, 3});
    EXPECT_EQ(loadFresh(), (ProgressFields{3, 7, 1, 3}));
}

TEST_F(ProgressStoreTest, LoadReplacesOnlyTheKeysThatArePresent) {
    struct Case {
        std::vector<std::pair<const char*, double>> stored;
        ProgressFields expected;
    };
    const Case cases[] = {
        {{}, DEFAULTS},
        {{{"selectableLevel", 6}}, {1, 6, 1, 1}},
        {{{"currentCar", 2}}, {1, 1, 2, 1}},
        {{{"currentLevel", 15}, {"selectableCar", 3}}, {15, 1, 1, 3}},
    };
    for (const Case& c : cases) {
        // Clears keys left by the previous case. The folder itself goes too, so the store has to
        // create it again before the flush can succeed.
        fs::remove_all(dir);
        {
            auto store = openStore();
            for (const auto& [key, value] : c.stored) store->setNumber(key, value);
            ASSERT_TRUE(store->flush());
        }
        SCOPED_TRACE(testing::PrintToString(c.expected));
        EXPECT_EQ(loadFresh(), c.expected);
    }
}

TEST_F(ProgressStoreTest, ValuesOutsideTheRangesOrNotWholeAreIgnored) {
    struct Case {
        const char* key;
        double value;
        bool accepted;
    };
    // Levels run from 1 to 15 and cars from 1 to 3. The value 14.999 must be refused, not cut to
    // 14, and 1e10 does not fit an int, so the range has to be checked before any conversion.
    const Case cases[] = {
        {"currentLevel", 1, true},       {"currentLevel", 15, true},     {"currentLevel", 0, false},
        {"currentLevel", 16, false},     {"currentLevel", -1, false},    {"currentLevel", 2.5, false},
        {"selectableLevel", 1e10, false}, {"selectableLevel", 14.999, false},
        {"currentCar", 3, true},         {"currentCar", 4, false},       {"currentCar", 1.5, false},
        {"currentCar", std::nan(""), false}, {"selectableCar", INFINITY, false},
        {"selectableCar", -INFINITY, false}, {"selectableCar", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.value));
        auto store = openStore();
        // The other three keys hold good values, which must still be taken.
        saveProgress(*store, ProgressFields{2, 2, 2, 2});
        // Set and loaded through the same open store, because JSON has no way to write NaN or
        // infinity and a trip through the file would test something else.
        store->setNumber(c.key, c.value);
        ProgressFields f = DEFAULTS;
        loadProgress(*store, f);

        // The cast is made for accepted values only, since converting NaN or 1e10 to int is
        // undefined. A refused key shows the default 1 while its neighbours show 2, so a load that
        // gave up halfway would be noticed.
        const int expected = c.accepted ? static_cast<int>(c.value) : 1;
        const std::string key = c.key;
        EXPECT_EQ(f.currentLevel, key == "currentLevel" ? expected : 2);
        EXPECT_EQ(f.selectableLevel, key == "selectableLevel" ? expected : 2);
        EXPECT_EQ(f.currentCar, key == "currentCar" ? expected : 2);
        EXPECT_EQ(f.selectableCar, key == "selectableCar" ? expected : 2);
    }
}

TEST_F(ProgressStoreTest, TextWhereANumberBelongsIsIgnored) {
    fs::create_directories(dir);
    {
        std::ofstream out(dir / "HaulerBayGalaProgress.json");
        // The string "7" is refused although it reads as a number, while the bare 7 beside it is
        // taken.
        out << R"({"currentLevel": "7", "selectableLevel": 7, "currentCar": null, "selectableCar": [2]})";
    }
    EXPECT_EQ(loadFresh(), (ProgressFields{1, 7, 1, 1}));
}

TEST_F(ProgressStoreTest, DamagedFileLoadsAsDefaults) {
    fs::create_directories(dir);
    {
        std::ofstream out(dir / "HaulerBayGalaProgress.json");
        // The text breaks off inside the second key. The 9 before the break is not rescued: a file
        // that does not parse counts as no progress at all.
        out << R"({"currentLevel": 9, "selectableLev)";
    }
    EXPECT_EQ(loadFresh(), DEFAULTS);
}

// The child saves full sets {k, k, k, k} for k = 1, 2, 3 in turn until it is killed.
[[noreturn]] void saveUntilKilled(const fs::path& dir, int firstK, int readyFd) {
    auto store = KeyValueStore::open(dir, progressStoreName("HaulerBayGala"));
    const std::time_t giveUp = std::time(nullptr) + 10;  // never outlive a parent that stopped waiting
    int k = firstK;
    bool told = false;
    while (std::time(nullptr) < giveUp) {
        saveProgress(*store, ProgressFields{k, k, k, k});
        // The byte goes out after the first save has returned, so the parent knows that a complete
        // file exists before it starts its delay.
        if (!told) {
            char c = 'x';
            (void)!write(readyFd, &c, 1);
            told = true;
        }
        // Steps 1, 2, 3 and back to 1, so neighbouring saves always differ and a mixture of two
        // would show.
        k = k % 3 + 1;
    }
    // Leaves without running the exit handlers or flushing the output buffers that the child
    // inherited from the test process.
    _exit(0);
}

TEST_F(ProgressStoreTest, SaveKilledAtAnyMomentLeavesACompleteSet) {
    const unsigned seed = std::random_device{}();
    // The seed fixes the sequence of delays, so a failure report holds what is needed to draw the
    // same ones again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> killAfterUs(1000, 20000);
    // 60 kills here; HAULERBAY_SAVE_KILLS=1000 gives the long run that README documents.
    const char* wanted = std::getenv("HAULERBAY_SAVE_KILLS");
    // Text that is not a number gives 0 from atoi() and is raised to one round.
    const int rounds = wanted ? std::max(1, std::atoi(wanted)) : 60;
    // Allows half a second per round but never less than 30 seconds: 60 rounds get 30 seconds and
    // 1000 rounds get 500.
    const auto stopBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(30000, rounds * 500));

    int round = 0;
    for (; round < rounds && std::chrono::steady_clock::now() < stopBy; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            // Never returns, so the child cannot run on into the parent's part of the loop. Rounds
            // 0, 1 and 2 start with k = 1, 2 and 3.
            saveUntilKilled(dir, round % 3 + 1, ready[1]);
        }
        close(ready[1]);

        // Wait for the child's first finished save, then kill it somewhere in a later one.
        pollfd p{ready[0], POLLIN, 0};
        const bool saved = poll(&p, 1, 5000) == 1;
        close(ready[0]);
        if (saved) usleep(static_cast<useconds_t>(killAfterUs(rng)));
        // The child is killed and reaped even when no save was reported. The check on saved comes
        // after that, so a failing round leaves no process behind.
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(saved) << "the saving child never finished a save";
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";

        auto store = openStore();
        // Asked for key by key, because loadProgress() passes over a missing key without a word.
        for (const char* key : {"currentLevel", "selectableLevel", "currentCar", "selectableCar"})
            ASSERT_TRUE(store->has(key)) << key;
        // Zero lies outside every range, so a field that the load did not fill fails the
        // comparisons below.
        ProgressFields f{0, 0, 0, 0};
        loadProgress(*store, f);
        const int k = f.currentLevel;
        ASSERT_GE(k, 1);
        ASSERT_LE(k, 3);
        // A file mixed from two saves, such as {2, 2, 1, 1}, fails here even though each number is
        // valid by itself.
        ASSERT_EQ(f, (ProgressFields{k, k, k, k}));

        // Opening cleared the killed child's temp file, and no damaged file was ever found.
        for (const auto& e : fs::directory_iterator(dir))
            ASSERT_EQ(e.path().filename(), "HaulerBayGalaProgress.json");
    }
    std::printf("%d saves killed, every load a complete set\n", round);
    // Running out of time matters only when a number of kills was asked for. The default run
    // accepts fewer.
    if (wanted) {
        EXPECT_EQ(round, rounds) << "the time ran out before every kill was made";
    }
}

}  // namespace
