// Tests of the key-value store: round trips, damaged files, values it cannot read, unwritable places,
// failed writes and two processes on one folder.
#include "platform/store/KeyValueStore.h"
#include "platform/core/Quote.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::KeyValueStore;

namespace {

// A file that cannot be opened reads as an empty string rather than an error, so comparing with
// non-empty expected bytes also proves that the file exists.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream closes on return, so the bytes are in the file before a test opens a store on it. A
// failed write goes unreported here.
void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Empty text gives no lines, and a last line without a newline still counts, so the size of the
// result is the number of message lines printed.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The set sorts the names, which lets tests rely on "Store.json" coming before any longer name
// that starts with it. Subdirectories are listed but not entered.
std::set<std::string> listDir(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Every test gets a fresh folder of its own, so a check on the complete directory listing sees
// only what that test and its stores made.
class KeyValueStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kvstore-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so the template must be a writable buffer;
        // afterwards the same string holds the real path.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    const std::string name = "Store";
    fs::path file() const { return root / "Store.json"; }
};

TEST_F(KeyValueStoreTest, ValuesSurviveAReopen) {
    {
        // The inner scope destroys this store before the next open, so the values read below can
        // only have come from the file.
        auto store = KeyValueStore::open(root, name);
        store->setNumber("whole", 7);
        store->setNumber("negative", -3);
        store->setNumber("fraction", 2.5);
        store->setNumber("gone", 1);
        store->remove("gone");
        EXPECT_FALSE(store->has("gone"));
        ASSERT_TRUE(store->flush());
    }
    auto store = KeyValueStore::open(root, name);
    EXPECT_EQ(store->getNumber("whole"), 7.0);
    EXPECT_EQ(store->getNumber("negative"), -3.0);
    EXPECT_EQ(store->getNumber("fraction"), 2.5);
    EXPECT_FALSE(store->has("gone"));
    EXPECT_FALSE(store->has("never"));
    EXPECT_EQ(listDir(root), std::set<std::string>{"Store.json"});  // no temp file left behind

    auto onDisk = nlohmann::json::parse(readFile(file()));
    EXPECT_TRUE(onDisk.is_object());
    // The three keys are whole, negative and fraction; the removed one must leave no entry behind,
    // not even a null.
    EXPECT_EQ(onDisk.size(), 3u);
}

TEST_F(KeyValueStoreTest, MissingDirectoryIsCreated) {
    fs::path dir = root / "a" / "b";
    auto store = KeyValueStore::open(dir, name);
    store->setNumber("k", 1);
    ASSERT_TRUE(store->flush());
    EXPECT_EQ(KeyValueStore::open(dir, name)->getNumber("k"), 1.0);
}

// Only numbers are read. A file holding anything else is copied aside before a flush can replace it,
// and the numbers in it are still taken.
TEST_F(KeyValueStoreTest, ValuesThatAreNotNumbersAreCopiedAsideAndReadAsAbsent) {
    // In this raw string the \n is a JSON escape, so the stored text holds a real newline. The
    // message has to escape it again, or the report would break into two lines and fail the count
    // below.
    const std::string original =
        R"({"text": "x\ny", "list": [1], "nothing": null, "flag": true, "map": {"a": 1}, "n": 4})";
    writeFile(file(), original);
    testing::internal::CaptureStderr();
    auto store = KeyValueStore::open(root, name);
    auto err = linesOf(testing::internal::GetCapturedStderr());

    for (const char* key : {"text", "list", "nothing", "flag", "map"}) EXPECT_FALSE(store->has(key)) << key;
    EXPECT_EQ(store->getNumber("n"), 4.0);
    // The file itself stays, so a start without a save loses nothing either.
    EXPECT_EQ(readFile(file()), original);
    auto names = listDir(root);
    ASSERT_EQ(names.size(), 2u);
    // Store.json is a prefix of the copy's name and therefore sorts first, which makes the second
    // entry the copy.
    const std::string aside = *std::next(names.begin());
    EXPECT_EQ(aside.rfind("Store.json.corrupt-", 0), 0u) << aside;
    EXPECT_EQ(readFile(root / aside), original);

    ASSERT_EQ(err.size(), 1u);
    for (const char* part : {"\"text\" holds the text \"x\\ny\"", "\"list\" holds the list \"[1]\"", "\"nothing\" holds null",
                             "\"flag\" holds true", "\"map\" holds the object \"{\\\"a\\\":1}\"", aside.c_str()})
        EXPECT_TRUE(contains(err[0], part)) << part << " in " << err[0];

    // A second start on the same file reuses the copy it already has.
    testing::internal::CaptureStderr();
    KeyValueStore::open(root, name);
    err = linesOf(testing::internal::GetCapturedStderr());
    ASSERT_EQ(err.size(), 1u);
    EXPECT_TRUE(contains(err[0], aside)) << err[0];
    EXPECT_EQ(listDir(root).size(), 2u);

    // The flush writes the numbers only; the copy stays as it was.
    store->setNumber("m", 5);
    ASSERT_TRUE(store->flush());
    // The JSON library compares integers and floating-point numbers by value, so this does not
    // depend on whether 4 is written as 4 or 4.0.
    EXPECT_EQ(nlohmann::json::parse(readFile(file())), nlohmann::json({{"n", 4}, {"m", 5}}));
    EXPECT_EQ(readFile(root / aside), original);
}

// A reader that copes with nesting only up to a point refuses deeper files as damaged, before any
// recursive code sees them; the boundary is MAX_NESTING levels, the top object included.
TEST_F(KeyValueStoreTest, DeeplyNestedFilesAreDamaged) {
    // The top object is one level and each array adds one, so nested(MAX_NESTING - 1) lands
    // exactly on the limit and nested(MAX_NESTING) is one level over it.
    const auto nested = [](int arrays) {
        return R"({"k": 3, "deep": )" + std::string(arrays, '[') + "1" + std::string(arrays, ']') + "}";
    };
    struct Case {
        std::string bytes;
        bool damaged;
    };
    // The last case nests objects instead of arrays, nine levels with the top one, so it checks
    // that both kinds count and expects the limit to be below nine.
    const Case cases[] = {
        {nested(KeyValueStore::MAX_NESTING - 1), false},
        {nested(KeyValueStore::MAX_NESTING), true},
        {nested(100000), true},
        {R"({"k": 3, "deep": {"a": {"b": {"c": {"d": {"e": {"f": {"g": {"h": 1}}}}}}}}})", true},
    };
    for (const Case& c : cases) {
        // The trace is cut because the case with 100000 arrays would otherwise print over 200000
        // characters on a failure.
        SCOPED_TRACE(c.bytes.substr(0, 60));
        fs::remove_all(root);
        fs::create_directories(root);
        writeFile(file(), c.bytes);
        testing::internal::CaptureStderr();
        auto store = KeyValueStore::open(root, name);
        auto err = linesOf(testing::internal::GetCapturedStderr());
        // The readable case prints a line too, because "deep" holds a list and not a number; only
        // the wording tells the two outcomes apart.
        ASSERT_EQ(err.size(), 1u);
        // "k" stands before the deep part in the file, so this also shows that nothing read ahead
        // of the damage is kept.
        EXPECT_EQ(store->has("k"), !c.damaged) << "a damaged file starts empty";
        EXPECT_EQ(fs::exists(file()), !c.damaged) << "a damaged file is moved, a readable one copied";
        EXPECT_EQ(contains(err[0], "levels deep"), c.damaged) << err[0];
        std::string aside;
        for (const auto& n : listDir(root))
            if (n.rfind("Store.json.corrupt-", 0) == 0) aside = n;
        ASSERT_FALSE(aside.empty());
        EXPECT_EQ(readFile(root / aside), c.bytes);

        store->setNumber("k", 4);
        ASSERT_TRUE(store->flush());
        EXPECT_EQ(nlohmann::json::parse(readFile(file())), nlohmann::json({{"k", 4}}));
    }
}

// JSON has no way to write NaN or infinity. Such a value must neither fail the flush nor make the
// file unreadable, which would cost the good value beside it.
TEST_F(KeyValueStoreTest, NonFiniteValuesReadBackAbsent) {
    {
        auto store = KeyValueStore::open(root, name);
        store->setNumber("nan", std::nan(""));
        store->setNumber("inf", INFINITY);
        store->setNumber("ok", 1);
        ASSERT_TRUE(store->flush());
    }
    auto store = KeyValueStore::open(root, name);
    EXPECT_FALSE(store->has("nan"));
    EXPECT_FALSE(store->has("inf"));
    EXPECT_EQ(store->getNumber("ok"), 1.0);
}

TEST_F(KeyValueStoreTest, DamagedFileCountsAsEmptyAndIsKeptAside) {
    // Being valid JSON is not enough: a list or a bare number at the top is damage as well. 1e400
    // exceeds the largest double, about 1.8e308, and condemns the whole file, so currentLevel is
    // lost with it. The last case passes its length because a plain C string would end at the
    // leading zero byte.
    const std::string cases[] = {
        "this is not json",
        R"({"currentLevel": 5, "selec)",
        R"([1, 2, 3])",
        "42",
        "",
        R"({"currentLevel": 5, "far": 1e400})",
        std::string("\x00\xff\x13{", 4),
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        fs::remove_all(root);
        fs::create_directories(root);
        writeFile(file(), bytes);

        auto store = KeyValueStore::open(root, name);
        EXPECT_FALSE(store->has("currentLevel"));
        // Damage moves the file away, unlike a readable file with foreign values, which is copied
        // and stays in place.
        EXPECT_FALSE(fs::exists(file()));
        auto names = listDir(root);
        ASSERT_EQ(names.size(), 1u);
        const std::string aside = *names.begin();
        EXPECT_EQ(aside.rfind("Store.json.corrupt-", 0), 0u) << aside;
        EXPECT_EQ(readFile(root / aside), bytes);

        // The store is usable afterwards and the kept file stays untouched.
        store->setNumber("k", 2);
        ASSERT_TRUE(store->flush());
        EXPECT_EQ(KeyValueStore::open(root, name)->getNumber("k"), 2.0);
        EXPECT_EQ(readFile(root / aside), bytes);
    }
}

TEST_F(KeyValueStoreTest, SomethingOtherThanAFileIsKeptAsideWithoutHanging) {
    // A FIFO would block a plain open for reading forever.
    ASSERT_EQ(mkfifo(file().c_str(), 0644), 0);
    EXPECT_FALSE(KeyValueStore::open(root, name)->has("k"));
    // This clears the FIFO wherever it ended up, so the final count covers only the directory
    // case.
    fs::remove_all(root);

    // This makes Store.json itself a directory with content. A rename cannot put a file over a
    // directory, so the flush below succeeds only if open has moved it out of the way.
    fs::create_directories(file() / "inside");
    auto store = KeyValueStore::open(root, name);
    store->setNumber("k", 1);
    ASSERT_TRUE(store->flush());
    EXPECT_EQ(KeyValueStore::open(root, name)->getNumber("k"), 1.0);
    EXPECT_EQ(listDir(root).size(), 2u);  // the store and the directory, moved aside
}

// The two opens normally fall within the same second, so a name built from the time alone would
// let the second file overwrite the first. Only the contents are compared, which leaves the naming
// free.
TEST_F(KeyValueStoreTest, DamageTwiceInOneSecondKeepsBothFiles) {
    writeFile(file(), "first");
    KeyValueStore::open(root, name);
    writeFile(file(), "second");
    KeyValueStore::open(root, name);

    std::set<std::string> contents;
    for (const auto& n : listDir(root)) contents.insert(readFile(root / n));
    EXPECT_EQ(contents, (std::set<std::string>{"first", "second"}));
}

// A pid that belonged to a process which has ended.
pid_t deadPid() {
    pid_t pid = fork();
    // _exit leaves the child without running the exit handlers or flushing the output buffers it
    // inherited from the test process.
    if (pid == 0) _exit(0);
    int status = 0;
    // Until it is waited for, an ended child stays a zombie whose pid still exists, and a check
    // for a living process would find it.
    waitpid(pid, &status, 0);
    return pid;
}

TEST_F(KeyValueStoreTest, OpenRemovesOnlyTempFilesWhoseWriterIsGone) {
    const std::string dead = std::to_string(deadPid());
    // The parent process serves as a writer that is certainly running and is not this process.
    const std::string alive = std::to_string(getppid());
    writeFile(file(), R"({"k": 3})");
    // This is the only file that should go: it has this store's name, a well-formed pid, and a
    // writer that has ended. Each file below misses one of these conditions.
    writeFile(root / ("Store.json.tmp-" + dead + "-1"), R"({"k": 9, "half)");
    writeFile(root / ("Store.json.tmp-" + alive + "-1"), R"({"k": 8})");
    writeFile(root / ("Store.json.tmp-" + std::to_string(getpid()) + "-7"), R"({"k": 7})");
    writeFile(root / ("Other.json.tmp-" + dead + "-1"), "belongs to another store");
    writeFile(root / "Store.json.tmp-notapid", "not a name the store writes");

    auto store = KeyValueStore::open(root, name);
    EXPECT_EQ(store->getNumber("k"), 3.0);
    EXPECT_EQ(listDir(root), (std::set<std::string>{"Store.json", "Store.json.tmp-" + alive + "-1",
                                                    "Store.json.tmp-" + std::to_string(getpid()) + "-7",
                                                    "Other.json.tmp-" + dead + "-1", "Store.json.tmp-notapid"}));
}

// Two games on one folder, one of them stopped in the middle of a save while the other starts and
// saves: each rename succeeds, and the file ends with one of the two complete sets.
TEST_F(KeyValueStoreTest, AWriterStoppedMidSaveKeepsItsTempFileAndFinishes) {
    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(toParent[0]);
        auto store = KeyValueStore::open(root, name);
        store->setNumber("who", 1);
        store->setNumber("k", 11);
        // The hook is set after the fork, so it changes only the child's copy. The child stops
        // itself with its temp file written and the rename still to come.
        KeyValueStore::beforeRename = [] { raise(SIGSTOP); };
        const bool ok = store->flush();
        _exit(ok ? 0 : 1);
    }
    close(toParent[1]);
    int status = 0;
    // WUNTRACED makes waitpid return when the child stops, not just when it ends, so the parent
    // continues at a known point without sleeping.
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the child should be stopped before its rename";
    const std::string childTemp = "Store.json.tmp-" + std::to_string(child) + "-1";
    ASSERT_TRUE(fs::exists(root / childTemp));

    {
        // A stopped process still exists, so its pid must count as alive here although it makes no
        // progress.
        auto store = KeyValueStore::open(root, name);
        EXPECT_TRUE(fs::exists(root / childTemp)) << "the other game's save in progress was deleted";
        store->setNumber("who", 2);
        store->setNumber("k", 22);
        ASSERT_TRUE(store->flush());
    }
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(toParent[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the stopped game's rename failed";

    auto onDisk = nlohmann::json::parse(readFile(file()));
    // The two keys are written as a pair, so a file mixing both saves, such as who 1 with k 22,
    // matches neither side.
    EXPECT_TRUE(onDisk == nlohmann::json({{"who", 1}, {"k", 11}}) || onDisk == nlohmann::json({{"who", 2}, {"k", 22}}))
        << onDisk.dump();
    EXPECT_EQ(listDir(root), std::set<std::string>{"Store.json"});

    // A writer killed while stopped leaves its temp file, which the next start removes.
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto store = KeyValueStore::open(root, name);
        store->setNumber("k", 33);
        KeyValueStore::beforeRename = [] { raise(SIGSTOP); };
        _exit(store->flush() ? 0 : 1);
    }
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    // SIGKILL ends a stopped process without a SIGCONT, so the rename never happens. The waitpid
    // after it reaps the child, without which its pid would still exist.
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(listDir(root).size(), 2u);
    // The value must be the one from the finished save above, not the 33 that only reached the
    // temp file.
    EXPECT_EQ(KeyValueStore::open(root, name)->getNumber("k"), onDisk["k"].get<double>());
    EXPECT_EQ(listDir(root), std::set<std::string>{"Store.json"});
}

// Each failed flush says so in one line naming the folder and the reason; the next one tries again.
TEST_F(KeyValueStoreTest, DirectoryUnderARegularFileFailsEachFlushAloudUntilItCanWrite) {
    // A regular file in the middle of the path fails with ENOTDIR for every user, while a folder
    // without write permission would not stop a test run as root.
    writeFile(root / "plain", "a file, not a directory");
    const fs::path dir = root / "plain" / "sub";
    // Opening does not fail on an unusable folder; the store works from memory and the trouble
    // shows at the flush.
    auto store = KeyValueStore::open(dir, name);
    store->setNumber("k", 1);
    EXPECT_EQ(store->getNumber("k"), 1.0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store->flush());
    EXPECT_FALSE(store->flush());
    auto err = linesOf(testing::internal::GetCapturedStderr());
    ASSERT_EQ(err.size(), 2u);
    for (const auto& line : err) {
        EXPECT_TRUE(contains(line, platform::quoteValue(dir.string(), 4096))) << line;
        EXPECT_TRUE(contains(line, std::strerror(ENOTDIR))) << line;
    }
    EXPECT_EQ(readFile(root / "plain"), "a file, not a directory");

    fs::remove(root / "plain");
    testing::internal::CaptureStderr();
    // No value is set again before this flush, so it succeeds in saving "k" only if the failed
    // ones left the change pending.
    EXPECT_TRUE(store->flush());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(KeyValueStore::open(dir, name)->getNumber("k"), 1.0);
}

TEST_F(KeyValueStoreTest, DirectoryReplacedByAFileFailsTheFlushAndKeepsTheOldFile) {
    fs::path dir = root / "data";
    auto store = KeyValueStore::open(dir, name);
    store->setNumber("k", 1);
    ASSERT_TRUE(store->flush());
    const std::string before = readFile(dir / "Store.json");

    // The folder moves away and a file takes over its path, so the flush must fail without
    // touching the saved file at its new place or the file now in the way.
    fs::rename(dir, root / "moved");
    writeFile(dir, "now a file");
    store->setNumber("k", 2);
    EXPECT_FALSE(store->flush());
    EXPECT_EQ(readFile(root / "moved" / "Store.json"), before);
    EXPECT_EQ(readFile(dir), "now a file");
}

TEST_F(KeyValueStoreTest, WriteFailingHalfwayKeepsTheOldFileAndNoTempFile) {
    {
        auto store = KeyValueStore::open(root, name);
        store->setNumber("k", 1);
        ASSERT_TRUE(store->flush());
    }
    const std::string before = readFile(file());
    // This makes sure the old file holds real content; an empty one would make the comparison at
    // the end prove little.
    ASSERT_GT(before.size(), 4u);

    // A file size limit makes the write fail with EFBIG partway, as a full disk would.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default SIGXFSZ kills the process that passes the limit. Once it is ignored, the
        // write returns an error that the store has to handle.
        signal(SIGXFSZ, SIG_IGN);
        auto store = KeyValueStore::open(root, name);
        for (int i = 0; i < 50; ++i) store->setNumber("key" + std::to_string(i), i);
        rlimit lim{};
        getrlimit(RLIMIT_FSIZE, &lim);
        // Fifty entries need far more than 16 bytes, so the limit strikes during the write. It is
        // set in the child because it would otherwise hold for the rest of the test run.
        lim.rlim_cur = 16;
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(3);
        // The result is inverted: 0 means the flush reported its failure, 1 means it claimed
        // success, and 3 above means the limit could not be set.
        _exit(store->flush() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "flush reported success although the write failed";
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(listDir(root), std::set<std::string>{"Store.json"});
}

TEST_F(KeyValueStoreTest, BadStoreNamesAreRefused) {
    // A store name becomes a single file name inside the folder, so empty names, dot names and
    // anything with a slash are refused.
    for (const std::string bad : {"", ".", "..", "a/b", "/abs"}) {
        EXPECT_THROW(KeyValueStore::open(root, bad), std::invalid_argument) << bad;
    }
    // The refusal has to come before anything is created on disk.
    EXPECT_TRUE(listDir(root).empty());
}

}  // namespace
