// Playback identities, completions, stops and positions, on the recording backend and a scripted one.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/audio/Audio.h"
#include "platform/audio/OggInfo.h"
#include "platform/audio/RecordingAudio.h"

using namespace platform;

namespace {

// Checks Audio, the shared front end that hands out playback ids, over two backends:
// RecordingAudio, which logs calls and works out ends from sound lengths and a hand-moved clock,
// and ScriptedBackend, which reports the ends a test lists. Callbacks run from
// deliverCompletions(), so a sound can be over before its completion is heard. Audio keeps its
// backend between tests, so those that install one remove it again with setBackend(nullptr). The
// last test reads lengths straight from the sound files.
struct RecordingFixture : ::testing::Test {
    double now = 0;
    RecordingAudio* rec = nullptr;
    Audio& audio = Audio::instance();
    void SetUp() override {
        // The clock callback reads now through this fixture, so the backend must not outlive it;
        // TearDown removes it in time.
        auto backend = std::make_unique<RecordingAudio>(std::filesystem::path{}, [this] { return now; });
        backend->setLength("acc", 3100);
        backend->setLength("Music", 64000);
        backend->setLength("hit", 450);
        // The raw pointer is taken before the move and stays good until the backend is replaced.
        rec = backend.get();
        audio.setBackend(std::move(backend));
    }
    void TearDown() override { audio.setBackend(nullptr); }
    // Moves the clock in one jump and delivers once. A test that needs a gap between an end and
    // its delivery changes now directly.
    void advance(double ms) {
        now += ms;
        audio.deliverCompletions();
    }
};

// Reports whatever ends the test scripts, as a mixer's audio thread might deliver them late.
struct ScriptedBackend : AudioBackend {
    std::vector<PlaybackId> pending;
    bool start(PlaybackId, const std::string&, double, int, double) override { return true; }
    void stop(PlaybackId) override {}
    void stopAll() override {}
    double positionMs(PlaybackId) const override { return 0; }
    // Appends to out and empties pending, so a scripted notice is handed over once.
    void collectEnded(std::vector<PlaybackId>& out) override {
        out.insert(out.end(), pending.begin(), pending.end());
        pending.clear();
    }
};

}  // namespace

TEST_F(RecordingFixture, PositionRepeatsFromTheOffsetAndTheEndComesAfterEveryLoop) {
    int done = 0;
    // Starting at 100 of 3100 ms leaves 3000 ms a pass, and 2 repeats make three passes.
    auto id = audio.play("acc", 100, 2, 1.9, [&] { ++done; });
    ASSERT_NE(id, 0u);
    EXPECT_EQ(rec->log().back(), "sound acc 100 2 1.9");
    advance(1000);
    EXPECT_DOUBLE_EQ(audio.positionMs(id), 1100);
    advance(2000);  // 3000 ms in: one repetition of 3000 ms done, back at the offset
    EXPECT_DOUBLE_EQ(audio.positionMs(id), 100);
    // 1000 + 2000 + 5999 = 8999 ms, one short of the end.
    advance(5999);
    EXPECT_EQ(done, 0) << "three plays of 3000 ms are 9000 ms";
    advance(1);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(audio.playing(id));
    EXPECT_EQ(audio.positionMs(id), 0);
    advance(10000);
    EXPECT_EQ(done, 1) << "one end per playback";
}

TEST_F(RecordingFixture, StopAndStopAllPreventTheCompletionEvenOfAnEndedSound) {
    int done = 0;
    auto a = audio.play("hit", 0, 0, 0.1, [&] { ++done; });
    auto b = audio.play("hit", 0, 0, 0.1, [&] { ++done; });
    auto c = audio.play("acc", 0, 0, 1.9, [&] { ++done; });
    now += 500;  // all three have ended, but the game thread has not heard yet
    audio.stop(a);
    audio.stopAll();
    audio.deliverCompletions();
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(audio.playing(b) || audio.playing(c));
    // stopAll reaches the backend as one call, not as a stop for each sound.
    EXPECT_EQ(rec->log(), (std::vector<std::string>{"sound hit 0 0 0.1", "sound hit 0 0 0.1", "sound acc 0 0 1.9",
                                                    "sound-stop hit", "sound-stop-all"}));
}

TEST_F(RecordingFixture, PlayingNowListsSoundGainAndPositionAndACompletionMayStartTheNext) {
    std::vector<PlaybackId> musics;
    // Passes itself on as the completion, so a natural end starts the next play. It holds itself
    // and musics by reference, so both must live through any delivery that runs it.
    std::function<void()> restart = [&] { musics.push_back(audio.play("Music", 0, 0, 0.2, restart)); };
    // From 37000 of 64000 ms, 27000 remain, so the advance of 26999 stops at 63999.
    musics.push_back(audio.play("Music", 37000, 0, 0.2, restart));
    audio.play("engineLoop", 100, 99999999, 1.9);  // no known length: it never ends
    advance(26999);
    ASSERT_EQ(audio.playingNow().size(), 2u);
    EXPECT_EQ(audio.playingNow()[0].sound, "Music");
    EXPECT_DOUBLE_EQ(audio.playingNow()[0].positionMs, 63999);
    EXPECT_DOUBLE_EQ(audio.playingNow()[0].gain, 0.2);
    advance(1);
    // The new play begins inside deliverCompletions(), so delivery has to cope with playbacks
    // being added while it runs.
    ASSERT_EQ(musics.size(), 2u) << "the restart ran from the completion";
    EXPECT_TRUE(audio.playing(musics[1]));
    EXPECT_EQ(audio.positionMs(musics[1]), 0);
    EXPECT_EQ(audio.playingNow().size(), 2u);
}

TEST_F(RecordingFixture, ANewStartOfTheMusicReplacesTheOldWhichNeverCompletes) {
    int firstDone = 0;
    auto first = audio.play("Music", 0, 0, 0.2, [&] { ++firstDone; });
    auto second = audio.play("Music", 5000, 0, 0.2);
    EXPECT_FALSE(audio.playing(first));
    EXPECT_TRUE(audio.playing(second));
    // Longer than the whole 64000 ms piece, so the first start would have ended by now had it not
    // been replaced.
    advance(70000);
    EXPECT_EQ(firstDone, 0);
    EXPECT_EQ(audio.playingNow().size(), 0u);
}

TEST(AudioCompletions, StaleNoticesAreDroppedAndEachCompletionRunsOnce) {
    auto& audio = Audio::instance();
    auto backend = std::make_unique<ScriptedBackend>();
    auto* b = backend.get();
    audio.setBackend(std::move(backend));
    std::vector<std::string> runs;
    auto a = audio.play("x", 0, 0, 1, [&] { runs.push_back("a"); });
    auto c = audio.play("x", 0, 0, 1, [&] { runs.push_back("c"); });
    audio.stop(a);
    // a late notice for the stopped playback, a doubled one, and one for an identity never handed out
    b->pending = {a, c, c, 9999};
    audio.deliverCompletions();
    EXPECT_EQ(runs, (std::vector<std::string>{"c"}));
    EXPECT_EQ(audio.play("x", 0, 0, 1), c + 1) << "identities are never reused";
    // Besides setting up the last check, this drops the backend by hand, as a plain TEST has no
    // TearDown to do it.
    audio.setBackend(nullptr);
    EXPECT_EQ(audio.play("x", 0, 0, 1), 0u) << "no backend: nothing plays";
}

TEST(OggInfo, ReadsTheShippedLengthsAndRefusesOtherFiles) {
    const std::filesystem::path dir = std::filesystem::path(HAULERBAY_SOURCE_DIR) / "assets" / "sounds";
    auto music = oggVorbisLengthMs(dir / "Music.ogg");
    ASSERT_TRUE(music);
    EXPECT_GE(*music, 60000);
    auto engine = oggVorbisLengthMs(dir / "engineLoop.ogg");
    ASSERT_TRUE(engine);
    EXPECT_NEAR(*engine, 2100, 1);
    auto tmp = std::filesystem::temp_directory_path() / "haulerbay_not_ogg.ogg";
    // The text begins with the Ogg page marker, so a check of the first four bytes alone would
    // accept it. The temporary stream closes at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(tmp) << "OggS but not really a vorbis stream, long enough to pass the size check......";
    EXPECT_FALSE(oggVorbisLengthMs(tmp));
    EXPECT_FALSE(oggVorbisLengthMs(dir / "missing.ogg"));
    std::filesystem::remove(tmp);
    // the recording backend takes its lengths from the same files
    double t = 0;
    RecordingAudio rec(dir, [&] { return t; });
    auto hit = oggVorbisLengthMs(dir / "hit.ogg");
    ASSERT_TRUE(hit);
    // Calls the backend directly, so the test picks the id itself.
    rec.start(1, "hit", 0, 0, 0.1);
    std::vector<PlaybackId> ended;
    t = *hit - 1;
    rec.collectEnded(ended);
    EXPECT_TRUE(ended.empty());
    // The end counts from exactly the full length: nothing one millisecond earlier, id 1 now.
    t = *hit;
    rec.collectEnded(ended);
    EXPECT_EQ(ended, (std::vector<PlaybackId>{1}));
}
