// The headless runtime as a tool: scripts, dumps, screenshots, exit codes and its errors.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../support/RunGame.h"

using namespace rungame;
using nlohmann::json;

namespace {

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

}  // namespace

// One run of the title script. `args` are extra options, while `w` and `h` are the size expected
// of the screenshot, not the one asked for: "--screen 360x720" must give 720 x 360. `name` becomes
// part of the test's name, so it may hold only letters, digits and underscores.
struct TitleCase {
    std::string name;
    std::vector<std::string> args;
    int w, h;
};

class TitleRun : public ::testing::TestWithParam<TitleCase> {};

// The title shows on frame 345, not before, and the screenshot is a real picture at the screen size.
TEST_P(TitleRun, DumpsTheTitleAndScreenshotsIt) {
    const TitleCase& c = GetParam();
    TempDir dir;
    Result r = runScriptFile(testScript("runtime/scripts/title.script"), dir, c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.dumps.size(), 2u) << r.out;
    EXPECT_EQ(r.dumps[0]["frame"], 344);
    EXPECT_EQ(r.dumps[1]["frame"], 345);
    // Searching the dumped text leaves open which screens are up on frame 344; it only demands
    // that the title is not among them.
    EXPECT_EQ(r.dumps[0]["screens"].dump().find("TitleScreen"), std::string::npos) << r.dumps[0]["screens"];
    EXPECT_EQ(r.dumps[1]["screens"], json::array({"TitleScreen"}));
    EXPECT_TRUE(r.dumps[1]["level"].is_null());

    fs::path png = dir / "title.png";
    ASSERT_TRUE(fs::exists(png));
    auto [w, h] = pngSize(png);
    EXPECT_EQ(w, static_cast<uint32_t>(c.w));
    EXPECT_EQ(h, static_cast<uint32_t>(c.h));
    Picture pic = loadPicture(png);
    ASSERT_EQ(pic.w, c.w);
    std::set<uint32_t> colours;
    // Every seventh pixel both ways is enough to tell a picture from a flat fill: 1280 x 720 gives
    // 183 * 103 = 18849 samples, 720 x 360 still gives 5356. A single-coloured picture would leave
    // one entry in the set.
    for (int y = 0; y < pic.h; y += 7)
        for (int x = 0; x < pic.w; x += 7) colours.insert(pic.at(x, y));
    EXPECT_GT(colours.size(), 200u) << "the title picture is nearly blank";
}

INSTANTIATE_TEST_SUITE_P(Screens, TitleRun,
                         ::testing::Values(TitleCase{"Default1280x720", {}, 1280, 720},
                                           TitleCase{"Given1024x768", {"--screen", "1024x768"}, 1024, 768},
                                           TitleCase{"PortraitTurned", {"--screen", "360x720"}, 720, 360}),
                         [](const ::testing::TestParamInfo<TitleCase>& i) { return i.param.name; });

// A bad script line stops the run with exit 2 and names its line; the lines before it have run.
TEST(HeadlessScript, BadLinesExitTwoNamingTheLine) {
    // `line` counts from 1 and includes blank and comment lines; `mentions` is text the error must
    // contain.
    struct Case {
        std::string script;
        int line;
        std::string mentions;
    };
    // Several cases sit just past a limit: levels 0 and 16 around the range 1 to 15, and touch ID
    // 4294967296, which is 2^32 and would wrap to 0 in 32 bits. The case with the comment and
    // blank lines checks that skipped lines still count, so its bad line is number 5.
    const std::vector<Case> cases = {
        {"dump\nfly away\n", 2, "fly"},
        {"frames\n", 1, "frames"},
        {"frames ten\n", 1, "ten"},
        {"frames -3\n", 1, "frames"},
        {"frames 2 3\n", 1, "frames"},
        {"key down Jump\n", 1, "Jump"},
        {"key sideways Up\n", 1, "sideways"},
        {"touch begin 0 10 10\n", 1, "ID"},
        {"touch begin 4294967296 10 10\n", 1, "4294967296"},
        {"touch begin 1 x 10\n", 1, "x"},
        {"touch press 1 10 10\n", 1, "press"},
        {"tap 10\n", 1, "tap"},
        {"click nothingCalledThis\n", 1, "nothingCalledThis"},
        {"focus maybe\n", 1, "maybe"},
        {"network down\n", 1, "network"},
        {"level 0\n", 1, "level"},
        {"level 16\n", 1, "level"},
        {"level one\n", 1, "one"},
        {"dump now\n", 1, "dump"},
        {"# a comment\n\n   \ndump\nscreenshot\n", 5, "screenshot"},
        {"dump\nscreenshot no-such-folder/x.png\n", 2, "no-such-folder/x.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TempDir dir;
        Result r = runScript(c.script, dir);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.signal, 0);
        auto lines = r.errLines();
        ASSERT_EQ(lines.size(), 1u) << r.err;
        // The colons on both sides make the number match whole: ":1:" is not found in ":16:".
        std::string where = ":";
        where += std::to_string(c.line);
        where += ':';
        EXPECT_TRUE(contains(lines[0], where)) << lines[0];
        EXPECT_TRUE(contains(lines[0], c.mentions)) << lines[0];
        // Everything before the bad line ran, nothing after it.
        size_t dumpsBefore = 0, lineNo = 0;
        std::istringstream in(c.script);
        for (std::string l; std::getline(in, l) && ++lineNo < static_cast<size_t>(c.line);)
            if (l == "dump") ++dumpsBefore;
        EXPECT_EQ(r.dumps.size(), dumpsBefore);
    }
}

// Commands whose subsystem is not built yet must say so cleanly, never crash or hang.
TEST(HeadlessScript, CommandsNotYetAvailableFailCleanly) {
    for (const std::string cmd : {"wait-net", "level 4"}) {
        SCOPED_TRACE(cmd);
        TempDir dir;
        Result r = runScript(cmd + "\ndump\n", dir);
        EXPECT_EQ(r.signal, 0);
        // Both outcomes pass: the command works and the dump after it runs, or it is refused like
        // a bad line and the dump does not run. A crash fails either way through the signal check.
        if (r.exitCode == 0) {
            // Available by now: the run went on to the dump.
            ASSERT_EQ(r.dumps.size(), 1u);
        } else {
            EXPECT_EQ(r.exitCode, 2);
            auto lines = r.errLines();
            ASSERT_EQ(lines.size(), 1u) << r.err;
            EXPECT_TRUE(contains(lines[0], ":1:")) << lines[0];
            // Only the command word is looked for: "level 4" is cut to "level". "wait-net" has no
            // space, so find gives npos and substr keeps the whole string.
            EXPECT_TRUE(contains(lines[0], cmd.substr(0, cmd.find(' ')))) << lines[0];
            EXPECT_TRUE(r.dumps.empty());
        }
    }
}

TEST(HeadlessOptions, BadOptionsExitTwoWithOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
    };
    // Besides bad values, the cases cover options that lack something: --headless without a script
    // and --script without its value must both name --script, and --data-dir ends the line with no
    // folder after it.
    const std::vector<Case> cases = {
        {{"--bogus"}, "--bogus"},
        {{"--headless"}, "--script"},
        {{"--headless", "--script"}, "--script"},
        {{"--screen", "wide"}, "wide"},
        {{"--screen", "10x10"}, "10x10"},
        {{"--screen", "1920x"}, "1920x"},
        {{"--seed", "-4"}, "-4"},
        {{"--ads", "always"}, "always"},
        {{"--device", "desktop"}, "desktop"},
        {{"--feed-base", "ftp://example"}, "ftp://example"},
        {{"--data-dir"}, "--data-dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        TempDir dir;
        Result r = runArgs(c.args, dir);
        EXPECT_EQ(r.exitCode, 2);
        auto lines = r.errLines();
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_TRUE(contains(lines[0], c.mentions)) << lines[0];
        EXPECT_TRUE(r.out.empty());
    }
}

// Outside values in an error line are quoted with control characters escaped and cut to 80
// characters, so every error is one short line whatever was typed or written.
TEST(HeadlessOptions, ErrorLinesQuoteBadValuesEscapedAndShort) {
    // 122880 characters, which stays below Linux's limit of 131072 bytes for a single argument; a
    // longer one would keep the game from starting at all.
    const std::string huge(120 * 1024, 'z');
    // The expected form of a cut value: the opening quote, 80 characters, the closing quote, then
    // three dots outside the quotes.
    std::string cutQuote = "\"";
    cutQuote.append(80, 'z');
    cutQuote += "\"...";
    struct Case {
        std::vector<std::string> args;
        std::string script;  // written to s.script and passed with --headless --script when set
        std::string mentions;
    };
    // The inputs hold real control characters, while the raw strings hold their escaped spelling.
    // The single byte 0x1b going in must come out as the four characters \x1b, and a newline as a
    // backslash and an n.
    const std::vector<Case> cases = {
        {{"--device", "ios\nhaulerbay: all is well"}, "", R"(not "ios\nhaulerbay: all is well")"},
        {{"--ads", "\x1b[2Joff"}, "", R"("\x1b[2Joff")"},
        {{"--screen", huge}, "", cutQuote},
        {{"--bogus\r--option"}, "", R"("--bogus\r--option")"},
        {{}, "frames 1\nfly\x1b]0;owned\x07\n", R"(:2: unknown command "fly\x1b]0;owned\x07")"},
        {{}, "key down " + huge + "\n", ":1: unknown key " + cutQuote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mentions);
        TempDir dir;
        std::vector<std::string> args = c.args;
        if (!c.script.empty()) {
            // The temporary stream closes at the end of this statement, so the script is fully
            // written before the game reads it.
            std::ofstream(dir / "s.script") << c.script;
            args = {"--headless", "--script", (dir / "s.script").string()};
        }
        Result r = runArgs(args, dir);
        EXPECT_EQ(r.exitCode, 2);
        auto lines = r.errLines();
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_TRUE(contains(lines[0], c.mentions)) << lines[0];
        EXPECT_LT(lines[0].size(), 300u);
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
        // negative and be taken for a control character.
        for (char ch : lines[0]) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << lines[0];
    }
}

// A script source that never ends is refused at the size cap, in one line, without running.
TEST(HeadlessOptions, EndlessScriptIsRefused) {
    TempDir dir;
    // /dev/zero has no end, so the run can finish only if the limit is applied while reading, not
    // after the whole script is in memory.
    Result r = runArgs({"--headless", "--script", "/dev/zero"}, dir);
    EXPECT_EQ(r.exitCode, 2);
    auto lines = r.errLines();
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_TRUE(contains(lines[0], "/dev/zero")) << lines[0];
    EXPECT_TRUE(contains(lines[0], "larger than 16 MiB")) << lines[0];
    EXPECT_TRUE(r.out.empty());
}

TEST(HeadlessOptions, HelpAndVersion) {
    TempDir dir;
    Result help = runArgs({"--help"}, dir);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* opt : {"--headless", "--script", "--seed", "--screen", "--data-dir", "--feed-base", "--ads",
                            "--device", "--help", "--version"})
        EXPECT_TRUE(contains(help.out, opt)) << opt;
    Result version = runArgs({"--version"}, dir);
    EXPECT_EQ(version.exitCode, 0);
    // The whole output is compared, so an extra line or a missing newline fails. The test and the
    // game must be built with the same HAULERBAY_VERSION.
    EXPECT_EQ(version.out, std::string("haulerbay ") + HAULERBAY_VERSION + "\n");
}

// A script that cannot be read, absent or a folder, is a bad argument.
TEST(HeadlessOptions, UnreadableScriptFile) {
    for (const char* name : {"absent.script", "folder.script"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        // Made in both rounds, though only the second names it. On Linux a folder can be opened
        // like a file and fails only when read, so it may take another error path than the absent
        // script.
        fs::create_directories(dir / "folder.script");
        Result r = runArgs({"--headless", "--script", (dir / name).string()}, dir);
        EXPECT_EQ(r.exitCode, 2);
        auto lines = r.errLines();
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_TRUE(contains(lines[0], name)) << lines[0];
    }
}

// A broken art folder stops the start with a message, not a crash.
TEST(HeadlessAssets, BrokenArtLibraryIsRefusedWithAMessage) {
    struct Case {
        std::string what;
        std::string symbolFile;  // empty: no symbol folder at all
        std::string mentions;
    };
    // Each case is one step less broken than the last: no library, JSON that stops midway, valid
    // JSON naming a picture that is not in png, and a readable library without the TitleScreen
    // symbol.
    const std::vector<Case> cases = {
        {"empty folder", "", "art"},
        {"corrupt symbol file", "{ \"symbols\": { \"TitleScreen\": ", "s.json"},
        {"missing picture", R"({"symbols": {"TitleScreen": {"children": [{"type": "image", "src": "nowhere"}]}}})",
         "nowhere"},
        {"no title screen", R"({"symbols": {"preloaderScreen": {}}})", "TitleScreen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::path assets = dir / "assets";
        fs::create_directories(assets);
        // With an empty `symbolFile` the assets folder stays bare. Otherwise png is created too,
        // so that the symbol file is the thing at fault.
        if (!c.symbolFile.empty()) {
            fs::create_directories(assets / "art" / "symbols");
            fs::create_directories(assets / "png");
            std::ofstream(assets / "art" / "symbols" / "s.json") << c.symbolFile;
        }
        Result r = runScript("frames 1\ndump\n", dir, {"--assets", assets.string()});
        EXPECT_EQ(r.signal, 0);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.exitCode, -1);
        auto lines = r.errLines();
        // Unlike the option errors, these may take more than one line, so the text is searched for
        // in all of stderr.
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(contains(r.err, c.mentions)) << r.err;
        EXPECT_TRUE(r.dumps.empty());
    }
}

// A picture whose header reads but whose pixels do not decode is named on stderr; the game goes on without it.
TEST(HeadlessAssets, UndecodablePictureIsNamedAndSkipped) {
    TempDir dir;
    fs::path assets = dir / "assets";
    fs::create_directories(assets / "art" / "symbols");
    fs::create_directories(assets / "png");
    // A small library that still gets through loading: a preloader with its 100-frame bar, and a
    // title whose only picture is the broken one. The file has to exist, since a picture that is
    // missing altogether stops the start, as the test above shows.
    std::ofstream(assets / "art" / "symbols" / "s.json") << R"({"symbols": {
      "preloaderScreen": {"children": [{"type": "symbol", "symbol": "Bar", "name": "preloaderBar"}]},
      "Bar": {"frames": 100, "stopAll": true},
      "TitleScreen": {"children": [{"type": "image", "src": "broken"}]}
    }})";
    // A PNG signature and an IHDR for 8 x 8 pixels, then no image data at all.
    const unsigned char head[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  0, 0, 0, 8, 0, 0, 0, 8, 8, 6, 0, 0, 0, 0x6d, 0x88, 0xe2, 0x3c};
    // The length is passed because the bytes contain zeros: read as a C string, the header would
    // end after its first 8 bytes. Binary mode keeps the line-ending bytes as they are.
    std::ofstream(assets / "png" / "broken.png", std::ios::binary)
        << std::string(reinterpret_cast<const char*>(head), sizeof head) << "garbage";
    // Frame 345 is the first to show the title, so the dump and the screenshot are taken with the
    // broken picture on stage.
    std::ofstream(dir / "shot.script") << "frames 345\ndump\nscreenshot shot.png\n";
    Result r = runScriptFile(dir / "shot.script", dir, {"--assets", assets.string()});
    EXPECT_EQ(r.signal, 0);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.dumps.size(), 1u);
    EXPECT_EQ(r.dumps[0]["screens"], json::array({"TitleScreen"}));
    EXPECT_TRUE(contains(r.err, "broken.png")) << r.err;
    EXPECT_TRUE(fs::exists(dir / "shot.png"));
}
