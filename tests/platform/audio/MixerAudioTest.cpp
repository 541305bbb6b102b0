// The SDL_mixer backend against SDL's disk audio driver: what it writes is what would be heard.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "platform/audio/MixerAudio.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Plays small generated WAV files through MixerAudio into a capture file, then checks the reported
// ends and the samples written. SetUp makes a directory of sounds whose sample values reveal the
// frame or the gain, openDisk() starts the mixer on it, and captured() closes the mixer before
// reading, so playback calls must come before it. Mixing runs on SDL's audio thread, so ends are
// polled with waitEnded() and positions are checked within wide bounds.
constexpr int kRate = 44100;

// Writes a plain 44-byte header and 16-bit mono PCM. The numbers go out in the machine's own byte
// order, which matches WAV on little-endian hosts.
void writeWav(const std::filesystem::path& file, const std::vector<int16_t>& samples) {
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36, plus the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);  // mono
    u32(kRate);
    // Bytes per second: 44100 frames of one 2-byte sample, 88200.
    u32(kRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

struct MixerFixture : ::testing::Test {
    std::filesystem::path dir, capture;
    std::unique_ptr<MixerAudio> mixer;
    std::string savedDriver;

    void SetUp() override {
        // Process id and test name keep runs side by side from sharing a capture file.
        dir = std::filesystem::temp_directory_path() /
              ("haulerbay_mixer_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        capture = dir / "capture.raw";
        // The environment belongs to the whole process, so the old driver is kept for TearDown,
        // which treats an empty value as unset.
        if (const char* d = std::getenv("SDL_AUDIODRIVER")) savedDriver = d;
        // every sample is 1 + its frame index modulo 10000, so a capture tells which frame played (kept
        // below 2^14, where the mixer's mono-to-stereo conversion through floats is exact)
        std::vector<int16_t> ramp(kRate / 2);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(1 + i % 10000);
        writeWav(dir / "ramp.wav", ramp);
        std::vector<int16_t> square(kRate / 10);  // 100 ms, +-12000
        for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? -12000 : 12000;
        writeWav(dir / "square.wav", square);
        // 24000 x 1.9 = 45600 exceeds the 16-bit limit of 32767, while the square's 12000 x 1.9 =
        // 22800 still fits.
        std::vector<int16_t> loud(kRate / 10, 24000);
        writeWav(dir / "loud.wav", loud);
    }
    void TearDown() override {
        // The mixer closes first, while its directory and capture file still exist.
        mixer.reset();
        if (savedDriver.empty()) unsetenv("SDL_AUDIODRIVER");
        else setenv("SDL_AUDIODRIVER", savedDriver.c_str(), 1);
        // A failed test leaves its sounds and capture behind to be examined.
        if (!HasFailure()) std::filesystem::remove_all(dir);
    }
    void openDisk(const std::set<std::string>& streamed = {}) {
        // SDL reads both variables when the device opens, so they must be set before
        // MixerAudio::open.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        std::string error;
        mixer = MixerAudio::open(dir, streamed, error);
        ASSERT_TRUE(mixer) << error;
    }
    // Closes the device and reads what it wrote, as stereo 16-bit frames (left channel).
    std::vector<int16_t> captured() {
        // Closing the device finishes the file; reading earlier could miss the last samples.
        mixer.reset();
        std::ifstream in(capture, std::ios::binary);
        std::vector<int16_t> all;
        int16_t frame[2];
        while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) all.push_back(frame[0]);
        return all;
    }
    // Returns once count ends have arrived or the limit has passed, so the result can be shorter
    // than asked. A test that expects silence passes a short limit, as it waits that out in full.
    std::vector<PlaybackId> waitEnded(size_t count, std::chrono::milliseconds limit = 3000ms) {
        std::vector<PlaybackId> ended;
        auto until = std::chrono::steady_clock::now() + limit;
        while (ended.size() < count && std::chrono::steady_clock::now() < until) {
            mixer->collectEnded(ended);
            std::this_thread::sleep_for(5ms);
        }
        return ended;
    }
};

// Skips the silence written before a sound starts. A wholly silent capture gives s.size(), which
// must be ruled out before indexing.
size_t firstNonZero(const std::vector<int16_t>& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != 0) return i;
    return s.size();
}

}  // namespace

TEST_F(MixerFixture, AStartOffsetPlaysFromTheFrameAtThatTimeAndTheLoopsReturnToIt) {
    openDisk();
    ASSERT_TRUE(mixer->start(1, "ramp", 100, 1, 1.0));
    auto ended = waitEnded(1);
    EXPECT_EQ(ended, (std::vector<PlaybackId>{1})) << "it ends by itself";
    auto s = captured();
    size_t begin = firstNonZero(s);
    ASSERT_LT(begin, s.size());
    EXPECT_EQ(s[begin], 1 + 4410) << "100 ms is frame 4410";
    // two plays of the 400 ms view back to back, each from frame 4410
    size_t view = kRate / 2 - 4410;
    ASSERT_GT(s.size(), begin + 2 * view);
    // The ramp's last frame is 22049, so its sample is 1 + 2049 = 2050.
    const int last = 1 + (kRate / 2 - 1) % 10000;
    // (SDL's channel conversion may smear the very last frame of a sound by one step)
    EXPECT_EQ(s[begin + view - 3], last - 2);
    EXPECT_NEAR(s[begin + view - 1], last, 1);
    // The sample right after the first pass is already frame 4410 again, so the loop adds no gap.
    EXPECT_EQ(s[begin + view], 1 + 4410);
    EXPECT_NEAR(s[begin + 2 * view - 1], last, 1);
    EXPECT_EQ(s[begin + 2 * view], 0);
}

TEST_F(MixerFixture, GainsAboveOneAmplifyAndSaturateInsteadOfWrapping) {
    openDisk();
    ASSERT_TRUE(mixer->start(1, "square", 0, 0, 1.9));
    // Waiting for the end before the next start keeps the three sounds from being mixed together
    // in the capture.
    ASSERT_EQ(waitEnded(1).size(), 1u);
    ASSERT_TRUE(mixer->start(2, "loud", 0, 0, 1.9));
    ASSERT_EQ(waitEnded(1).size(), 1u);
    ASSERT_TRUE(mixer->start(3, "square", 0, 0, 0.5));
    ASSERT_EQ(waitEnded(1).size(), 1u);
    auto s = captured();
    int maxSquare = 0, minLoud = 40000, maxHalf = 0;
    size_t i = firstNonZero(s);
    // 100 ms is 4410 frames, the length of each of these sounds. They contain no zero samples, so
    // skipping zeros after one leads to the start of the next.
    size_t n = kRate / 10;
    for (size_t k = i; k < i + n && k < s.size(); ++k) maxSquare = std::max(maxSquare, int(s[k]));
    size_t j = i + n;
    while (j < s.size() && s[j] == 0) ++j;
    // Takes the minimum because a wrapped sample would turn negative: 45600 - 65536 = -19936. A
    // minimum of 32767 means the whole sound was held at the limit.
    for (size_t k = j; k < j + n && k < s.size(); ++k) minLoud = std::min(minLoud, int(s[k]));
    size_t h = j + n;
    while (h < s.size() && s[h] == 0) ++h;
    for (size_t k = h; k < h + n && k < s.size(); ++k) maxHalf = std::max(maxHalf, int(s[k]));
    EXPECT_EQ(maxSquare, 22800) << "12000 x 1.9";
    EXPECT_EQ(minLoud, 32767) << "24000 x 1.9 stops at full scale";
    EXPECT_EQ(maxHalf, 6000) << "gains up to 1 are the channel volume";
}

TEST_F(MixerFixture, StoppedPlaybacksReportNoEndAndPositionsFollowThePlayhead) {
    openDisk();
    ASSERT_TRUE(mixer->start(1, "ramp", 0, 10, 1.0));
    // Offset 250 leaves a 250 ms view of the 500 ms ramp, so its position stays from 250 up to 500
    // however often it repeats.
    ASSERT_TRUE(mixer->start(2, "ramp", 250, -1, 1.9));
    ASSERT_TRUE(mixer->start(3, "square", 0, 0, 1.0));
    std::this_thread::sleep_for(300ms);
    double p1 = mixer->positionMs(1), p2 = mixer->positionMs(2);
    // The sleep is 300 ms, and the bounds leave room for device start-up and buffering.
    EXPECT_GT(p1, 100);
    EXPECT_LT(p1, 500);
    EXPECT_GE(p2, 250) << "a view's playhead starts at its offset";
    EXPECT_LT(p2, 500);
    mixer->stop(1);
    mixer->stopAll();
    std::this_thread::sleep_for(200ms);
    auto ended = waitEnded(1, 100ms);
    // the stopped ones never report, and stop-all drops the end of the square (100 ms) not yet handed over
    EXPECT_EQ(ended, (std::vector<PlaybackId>{}));
    EXPECT_EQ(mixer->positionMs(1), 0);
    EXPECT_FALSE(mixer->start(4, "nosuchsound", 0, 0, 1)) << "an unknown sound does not play";
    // The ramp lasts 500 ms, so 600 lies outside it.
    EXPECT_FALSE(mixer->start(5, "ramp", 600, 0, 1)) << "an offset past the end does not play";
}

TEST_F(MixerFixture, TheMusicStreamsFromAStoredPositionAndOnlyItsOwnEndIsReported) {
    const std::filesystem::path shipped = std::filesystem::path(HAULERBAY_SOURCE_DIR) / "assets" / "sounds";
    // The mixer looks for its sounds in dir, so the piece has to be there before openDisk().
    std::filesystem::copy_file(shipped / "Music.ogg", dir / "Music.ogg");
    openDisk({"Music"});
    EXPECT_TRUE(mixer->exclusive("Music"));
    ASSERT_TRUE(mixer->start(1, "Music", 37000, 0, 0.2));
    std::this_thread::sleep_for(100ms);
    double p = mixer->positionMs(1);
    EXPECT_GE(p, 37000);
    EXPECT_LT(p, 37600);
    // a second start replaces the first without an end for it; a stop reports none either
    ASSERT_TRUE(mixer->start(2, "Music", 63900, 0, 0.2));
    // Playback 2 began near the end of the piece, so its end fits into the default 3 seconds; the
    // replaced playback 1 must not appear beside it.
    auto ended = waitEnded(1);
    EXPECT_EQ(ended, (std::vector<PlaybackId>{2})) << "the end of the piece is reported";
    ASSERT_TRUE(mixer->start(3, "Music", 0, 0, 0.2));
    mixer->stop(3);
    EXPECT_TRUE(waitEnded(1, 200ms).empty());
    auto s = captured();
    double sum = 0;
    for (auto v : s) sum += double(v) * v;
    // The root mean square shows that sound was written without depending on exact decoded
    // samples. The floor of 1 avoids dividing by zero on an empty capture.
    EXPECT_GT(std::sqrt(sum / std::max<size_t>(1, s.size())), 30) << "the music was mixed";
}

TEST(MixerOpen, WithoutASoundDeviceItReportsWhy) {
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    std::string saved = std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "";
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    std::string error;
    auto m = MixerAudio::open(std::filesystem::temp_directory_path(), {}, error);
    EXPECT_FALSE(m);
    EXPECT_FALSE(error.empty());
    if (saved.empty()) unsetenv("SDL_AUDIODRIVER");
    else setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
}
