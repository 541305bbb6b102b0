// Tests of the key-value store: round trips, damaged files, unwritable places and failed writes.
#include "platform/store/KeyValueStore.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::KeyValueStore;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::set<std::string> listDir(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

class KeyValueStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kvstore-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    const std::string name = "Store";
    fs::path file() const { return root / "Store.json"; }
};

TEST_F(KeyValueStoreTest, ValuesSurviveAReopen) {
    {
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
    EXPECT_EQ(onDisk.size(), 3u);
}

TEST_F(KeyValueStoreTest, MissingDirectoryIsCreated) {
    fs::path dir = root / "a" / "b";
    auto store = KeyValueStore::open(dir, name);
    store->setNumber("k", 1);
    ASSERT_TRUE(store->flush());
    EXPECT_EQ(KeyValueStore::open(dir, name)->getNumber("k"), 1.0);
}

TEST_F(KeyValueStoreTest, OtherValuesReadAsAbsentButAreKept) {
    writeFile(file(), R"({"text": "x", "list": [1], "nothing": null, "flag": true, "n": 4})");
    {
        auto store = KeyValueStore::open(root, name);
        for (const char* key : {"text", "list", "nothing", "flag"}) {
            EXPECT_FALSE(store->getNumber(key)) << key;
            EXPECT_FALSE(store->has(key)) << key;
        }
        EXPECT_EQ(store->getNumber("n"), 4.0);
        store->setNumber("n", 5);
        store->setNumber("flag", 1);
        ASSERT_TRUE(store->flush());
    }
    auto onDisk = nlohmann::json::parse(readFile(file()));
    EXPECT_EQ(onDisk["text"], "x");
    EXPECT_EQ(onDisk["list"], nlohmann::json::array({1}));
    EXPECT_TRUE(onDisk.contains("nothing"));
    EXPECT_EQ(onDisk["flag"], 1);
    EXPECT_EQ(onDisk["n"], 5);
}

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
    const std::string cases[] = {
        "this is not json",
        R"({"currentLevel": 5, "selec)",
        R"([1, 2, 3])",
        "42",
        "",
        std::string("\x00\xff\x13{", 4),
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        fs::remove_all(root);
        fs::create_directories(root);
        writeFile(file(), bytes);

        auto store = KeyValueStore::open(root, name);
        EXPECT_FALSE(store->has("currentLevel"));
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
    fs::remove_all(root);

    fs::create_directories(file() / "inside");
    auto store = KeyValueStore::open(root, name);
    store->setNumber("k", 1);
    ASSERT_TRUE(store->flush());
    EXPECT_EQ(KeyValueStore::open(root, name)->getNumber("k"), 1.0);
    EXPECT_EQ(listDir(root).size(), 2u);  // the store and the directory, moved aside
}

TEST_F(KeyValueStoreTest, DamageTwiceInOneSecondKeepsBothFiles) {
    writeFile(file(), "first");
    KeyValueStore::open(root, name);
    writeFile(file(), "second");
    KeyValueStore::open(root, name);

    std::set<std::string> contents;
    for (const auto& n : listDir(root)) contents.insert(readFile(root / n));
    EXPECT_EQ(contents, (std::set<std::string>{"first", "second"}));
}

TEST_F(KeyValueStoreTest, StaleTempFilesAreRemovedOnOpen) {
    writeFile(file(), R"({"k": 3})");
    writeFile(root / "Store.json.tmp-99999-1", R"({"k": 9, "half)");
    writeFile(root / "Other.json.tmp-99999-1", "belongs to another store");

    auto store = KeyValueStore::open(root, name);
    EXPECT_EQ(store->getNumber("k"), 3.0);
    EXPECT_EQ(listDir(root), (std::set<std::string>{"Store.json", "Other.json.tmp-99999-1"}));
}

TEST_F(KeyValueStoreTest, DirectoryUnderARegularFileWorksInMemoryOnly) {
    writeFile(root / "plain", "a file, not a directory");
    auto store = KeyValueStore::open(root / "plain" / "sub", name);
    store->setNumber("k", 1);
    EXPECT_EQ(store->getNumber("k"), 1.0);
    EXPECT_FALSE(store->flush());
    EXPECT_FALSE(store->flush());
    EXPECT_EQ(readFile(root / "plain"), "a file, not a directory");
}

TEST_F(KeyValueStoreTest, DirectoryReplacedByAFileFailsTheFlushAndKeepsTheOldFile) {
    fs::path dir = root / "data";
    auto store = KeyValueStore::open(dir, name);
    store->setNumber("k", 1);
    ASSERT_TRUE(store->flush());
    const std::string before = readFile(dir / "Store.json");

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
    ASSERT_GT(before.size(), 4u);

    // A file size limit makes the write fail with EFBIG partway, as a full disk would.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        auto store = KeyValueStore::open(root, name);
        for (int i = 0; i < 50; ++i) store->setNumber("key" + std::to_string(i), i);
        rlimit lim{};
        getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = 16;
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(3);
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
    for (const std::string bad : {"", ".", "..", "a/b", "/abs"}) {
        EXPECT_THROW(KeyValueStore::open(root, bad), std::invalid_argument) << bad;
    }
    EXPECT_TRUE(listDir(root).empty());
}

}  // namespace
