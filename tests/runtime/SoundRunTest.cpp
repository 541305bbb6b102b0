// Sound in the runtimes: the headless dump's sound events and playing cues, and the desktop runtime in a
// virtual X display heard through SDL's disk audio driver, which writes to a file what a player would hear.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "../support/RunGame.h"

namespace {

constexpr int kRate = 44100;

// RMS of the left channel of a stereo 16-bit capture over [from, to) seconds.
double rms(const std::vector<int16_t>& left, double from, double to) {
    // Both ends are cut to the capture: a negative start becomes 0 and an end past the last sample
    // becomes the size. From 1 to 2 seconds covers the samples 44100 to 88199.
    size_t a = static_cast<size_t>(std::max(0.0, from) * kRate), b = std::min(left.size(), size_t(to * kRate));
    // An empty range counts as silence, which also keeps the division below from dividing by zero.
    if (b <= a) return 0;
    double sum = 0;
    // Summed as double because the squares of loud samples would soon overflow an int: two at full
    // scale already reach 2^31.
    for (size_t i = a; i < b; ++i) sum += double(left[i]) * left[i];
    return std::sqrt(sum / double(b - a));
}

// Runs the desktop runtime under xvfb-run with the script and the audio driver given; returns its exit.
int runDesktop(const rungame::TempDir& dir, const std::string& script, const std::string& driver,
               const std::filesystem::path& capture = {}) {
    const auto file = dir / "run.script";
    std::ofstream(file) << script;
    std::vector<std::string> args{"xvfb-run", "-a", HAULERBAY_BINARY, "--script", file.string(),
                                  "--data-dir", (dir / "data").string(), "--screen", "700x525"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change or go away before the
    // spawn. The same holds for envs and envp.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    // The caller's own values of the two SDL variables are left out, so the ones added below are
    // the sole entries. Without a capture path the disk file variable stays unset.
    for (char** e = environ; *e; ++e) {
        std::string s(*e);
        if (s.rfind("SDL_AUDIODRIVER=", 0) != 0 && s.rfind("SDL_DISKAUDIOFILE=", 0) != 0) envs.push_back(s);
    }
    envs.push_back("SDL_AUDIODRIVER=" + driver);
    if (!capture.empty()) envs.push_back("SDL_DISKAUDIOFILE=" + capture.string());
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The child reads an empty input and writes to files in the test's folder, where the tests
    // look up stderr.txt afterwards.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawnp looks xvfb-run up in PATH and returns an error number directly, so a failed
    // start is seen in rc and becomes -1.
    int rc = posix_spawnp(&pid, "xvfb-run", &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    // Waiting for the end means the capture and the stderr file can be read once this function
    // returns. An end by signal gives -1, which no test takes for success.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(DesktopSound, TheTitleCarriesTheMusicAndDrivingAddsTheEngine) {
    rungame::TempDir dir;
    const auto capture = dir / "capture.raw";
    // the title comes after the 343 frames of the preloader; then a level run with the accelerator held
    ASSERT_EQ(runDesktop(dir, "frames 380\nlevel 1\nframes 10\nkey down Up\nframes 75\n", "disk", capture), 0)
        << rungame::slurp(dir / "stderr.txt");

    std::ifstream in(capture, std::ios::binary);
    std::vector<int16_t> left;
    // Samples lie interleaved as left and right, two bytes each. The loop keeps the left one and
    // stops when no whole frame of four bytes is left.
    for (int16_t frame[2]; in.read(reinterpret_cast<char*>(frame), sizeof frame);) left.push_back(frame[0]);
    const double seconds = double(left.size()) / kRate;
    ASSERT_GT(seconds, 12) << "the run lasts more than the preloader's 343 frames";

    // nothing sounds before the start frame, then the music on the title
    size_t first = 0;
    while (first < left.size() && std::abs(left[first]) < 4) ++first;
    // Samples smaller than 4 were passed over as silence. If nothing louder came, first equals the
    // size, the title range below is empty, and its level of 0 fails the check.
    const double start = double(first) / kRate;
    EXPECT_GT(start, 5) << "the preloader is silent";
    EXPECT_LT(rms(left, 0, start), 1);
    // One second of the title, taken 0.1 s after the first sound so that the onset stays out of
    // the measurement.
    const double title = rms(left, start + 0.1, start + 1.1);
    EXPECT_GT(title, 300) << "the title music, at 0.2, is well above silence";
    // the last second: the accelerator has been held for two seconds
    const double driving = rms(left, seconds - 1.2, seconds - 0.2);
    EXPECT_GT(driving, 2 * title) << "the engine and its acceleration come on top of the music";
    EXPECT_LT(driving, 20000) << "and the mix stays below full scale";
}

TEST(DesktopSound, WithoutASoundDeviceTheGameRunsSilentAndSaysSoOnce) {
    rungame::TempDir dir;
    // SDL has no driver of this name, so opening the sound fails. The exit code of 0 shows that
    // the game still ran its script to the end.
    ASSERT_EQ(runDesktop(dir, "frames 20\nlevel 1\nkey down Up\nframes 20\n", "nosuchdriver"), 0)
        << rungame::slurp(dir / "stderr.txt");
    std::istringstream err(rungame::slurp(dir / "stderr.txt"));
    int lines = 0;
    for (std::string l; std::getline(err, l);)
        if (l.find("haulerbay") != std::string::npos) {
            // Counted are just the lines that carry the program's name, since the X server or a
            // library may write to stderr too.
            ++lines;
            EXPECT_NE(l.find("silent"), std::string::npos) << l;
        }
    EXPECT_EQ(lines, 1);
}

TEST(HeadlessSound, TheDumpFollowsTheCuesThroughFocusLossAndTheSoundSwitch) {
    rungame::TempDir dir;
    // Five dumps follow: driving, focus lost, focus regained, sound off, and sound on again. Up is
    // held down throughout.
    auto r = rungame::runScript("level 1\nkey down Up\nframes 10\ndump\nfocus lost\ndump\nfocus gained\ndump\n"
                                "click soundBtn\ndump\nclick soundBtn\nframes 1\ndump\n",
                                dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.dumps.size(), 5u);
    auto symbols = [](const nlohmann::json& d) {
        std::vector<std::string> s;
        for (auto& c : d["sounds"]) s.push_back(c["symbol"]);
        return s;
    };
    // Compares the whole text of an event, so the numbers after the symbol must match as well as
    // the symbol.
    auto has = [](const nlohmann::json& d, const std::string& e) {
        for (auto& x : d["events"])
            if (x == e) return true;
        return false;
    };
    EXPECT_EQ(symbols(r.dumps[0]), (std::vector<std::string>{"Music", "engineLoop", "acc"}));
    EXPECT_TRUE(has(r.dumps[0], "sound engineLoop 100 99999999 1.9"));
    EXPECT_TRUE(has(r.dumps[0], "sound acc 0 0 1.9"));
    // After ten frames each playing cue must have moved on from its beginning.
    for (auto& s : r.dumps[0]["sounds"]) EXPECT_GT(s["position"].get<double>(), 0) << s;
    EXPECT_TRUE(symbols(r.dumps[1]).empty()) << "focus loss silences everything";
    EXPECT_TRUE(has(r.dumps[1], "sound-stop-all"));
    EXPECT_EQ(symbols(r.dumps[2]), (std::vector<std::string>{"Music", "engineLoop", "acc"}));
    EXPECT_TRUE(has(r.dumps[2], "sound acc 100 999 1.9")) << "regain continues the held acceleration";
    EXPECT_TRUE(symbols(r.dumps[3]).empty()) << "sound off";
    EXPECT_FALSE(r.dumps[3]["soundOn"].get<bool>());
    // Unlike the return of focus, the switch brings back the music and the engine but leaves out
    // the acceleration, although Up is still held.
    EXPECT_EQ(symbols(r.dumps[4]), (std::vector<std::string>{"Music", "engineLoop"})) << "sound on: no acceleration";
}
