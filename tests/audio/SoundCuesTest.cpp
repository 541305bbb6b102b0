// What pause, focus, the sound switch, the exit popup and the driving cues do to the sounds, through the
// recording backend: the "sound ..." events and what is still playing.
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "../flows/FlowFixture.h"
#include "audio/SoundCues.h"
#include "physics/custom_contact_listener.h"
#include "runtime/Dump.h"

namespace {

// The result is compared as text with the recorded event lines, so its format has to match theirs
// exactly. %g keeps six significant digits and drops trailing zeros: 37000.0 gives "37000" and
// 1233.33333 gives "1233.33".
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// A set, so two plays of the same symbol count as one and order is lost. A test that must rule out
// a doubled cue checks the size of playingNow() itself.
std::set<std::string> playing() {
    std::set<std::string> s;
    for (const auto& p : SoundCues::playingNow()) s.insert(p.symbol);
    return s;
}

// Taking the events empties the log, and those not starting with "sound" are dropped with it. A
// bare call therefore marks a starting point: the next call returns only what happened in between.
std::vector<std::string> soundEvents() {
    std::vector<std::string> out;
    for (auto& e : Main::takeEvents())
        if (e.rfind("sound", 0) == 0) out.push_back(e);
    return out;
}

class SoundCuesTest : public FlowFixture {
protected:
    // A level run with the accelerator held: music, engine loop and acceleration all sound.
    void driveInLevel() {
        playFromTitle();
        sendKeyDown(platform::Key::Up);
        frames(10);
        // A failed ASSERT leaves only this helper; the calling test still runs on.
        ASSERT_EQ(playing(), (std::set<std::string>{"Music", "engineLoop", "acc"}));
        soundEvents();
    }
    // "{music}" stands for the music's stored position.
    std::vector<std::string> expand(std::vector<std::string> lines) {
        // The position is read when this is called, so call it after the step that stores it. Only
        // the first placeholder of a line is replaced; 7 is the length of "{music}".
        for (auto& l : lines)
            if (auto at = l.find("{music}"); at != std::string::npos) l.replace(at, 7, num(m().pauseMusicPosition));
        return lines;
    }
};

// After the symbol, the first number is the start position in milliseconds and the last one the
// volume.
const std::string MUSIC = "sound Music {music} 0 0.2";
const std::string ENGINE = "sound engineLoop 100 99999999 1.9";
// A fresh press logs "sound acc 0 0 1.9" instead; the start at 100 is what tells a continuation
// from it.
const std::string CONTINUATION = "sound acc 100 999 1.9";
const std::string SILENCE_MUSIC = "sound-stop Music";
const std::string STOP_ALL = "sound-stop-all";

// Declared ahead because the types depend on each other in a ring: Row holds Steps, a Step takes
// an EventTable, and EventTable derives from an interface over Row.
class EventTable;
using Step = std::function<void(EventTable&)>;
// `before` may be null and is then skipped, but `act` is called unchecked and an empty one would
// throw. `events` lists what `act` alone logs, in order; `after` is what still plays once it is
// done.
struct Row {
    const char* event;
    Step before, act;
    std::vector<std::string> events;
    std::set<std::string> after;
};

class EventTable : public SoundCuesTest, public ::testing::WithParamInterface<Row> {
public:
    // The steps are free functions and lambdas, so they reach the fixture's click through this
    // public member.
    void press(const char* name) { click(name); }
};

// The step keeps only the pointer, so the name must outlive it, as a string literal does.
Step press(const char* name) {
    return [name](EventTable& t) { t.press(name); };
}
void lose(EventTable&) { platform::Application::instance().deactivate(); }
void regain(EventTable&) { platform::Application::instance().activate(); }
void back(EventTable&) { sendKeyDown(platform::Key::Back); }
const Step pauseBtn = press("pauseBtn"), soundBtn = press("soundBtn");

TEST_P(EventTable, DoesToTheSoundsWhatTheEventSays) {
    const Row& row = GetParam();
    driveInLevel();
    if (row.before) row.before(*this);
    // Drops what `before` logged. In the "focus regain" row that is the two stop events of losing
    // focus.
    soundEvents();
    row.act(*this);
    EXPECT_EQ(soundEvents(), expand(row.events)) << row.event;
    EXPECT_EQ(playing(), row.after) << row.event;
}

INSTANTIATE_TEST_SUITE_P(
    Sound, EventTable,
    ::testing::Values(
        Row{"pause", nullptr, pauseBtn, {SILENCE_MUSIC, STOP_ALL}, {}},
        // the acceleration is not restarted while its input stays held
        Row{"resume", pauseBtn, press("resumeB"), {MUSIC, ENGINE}, {"Music", "engineLoop"}},
        Row{"the pause screen's menu", pauseBtn, press("meniu"), {MUSIC}, {"Music"}},
        Row{"focus loss", nullptr, lose, {SILENCE_MUSIC, STOP_ALL}, {}},
        Row{"focus regain", lose, regain, {MUSIC, ENGINE, CONTINUATION}, {"Music", "engineLoop", "acc"}},
        Row{"sound off", nullptr, soundBtn, {SILENCE_MUSIC, STOP_ALL}, {}},
        Row{"sound on", soundBtn, soundBtn, {MUSIC, ENGINE}, {"Music", "engineLoop"}},
        Row{"the exit popup", nullptr, back, {}, {"Music", "engineLoop", "acc"}},
        Row{"yes in the exit popup", back, press("yesBtn"), {SILENCE_MUSIC, STOP_ALL}, {}},
        // with the sound off, nothing plays and nothing changes
        Row{"pause with sound off", soundBtn, pauseBtn, {}, {}},
        Row{"resume with sound off", [](EventTable& t) { soundBtn(t); pauseBtn(t); }, press("resumeB"), {}, {}},
        Row{"focus loss and regain with sound off", soundBtn, [](EventTable& t) { lose(t); regain(t); }, {}, {}}),
    [](const ::testing::TestParamInfo<Row>& info) {
        // Test names may hold only letters, digits and underscores, and must be unique: "the pause
        // screen's menu" becomes "thepausescreensmenu". Two events that differ only in spaces or
        // punctuation would clash. The cast matters because isalnum is undefined for negative char
        // values.
        std::string n;
        for (const char* c = info.param.event; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) n += *c;
        return n;
    });

TEST_F(SoundCuesTest, TheStartFramePlaysTheMusicOnceAtItsVolume) {
    // the fixture ran the start frame; its music is the one playing
    ASSERT_EQ(SoundCues::playingNow().size(), 1u);
    EXPECT_EQ(SoundCues::playingNow()[0].symbol, "Music");
    EXPECT_DOUBLE_EQ(SoundCues::playingNow()[0].volume, 0.2);
    EXPECT_TRUE(m().soundisplaying);
    // a second start step while it plays starts nothing
    m().playMusic();
    EXPECT_TRUE(soundEvents().empty());
}

TEST_F(SoundCuesTest, MusicStoppedAt37000MsResumesThereAndARestartKeepsTheStoredPosition) {
    frames(1110);  // 37 s on the game clock
    auto& app = platform::Application::instance();
    app.deactivate();
    EXPECT_NEAR(m().pauseMusicPosition, 37000, 1e-6);
    soundEvents();
    app.activate();
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{"sound Music 37000 0 0.2"}));
    // the piece lasts 64 s: 27 s on, it ends and starts again from 0
    frames(811);
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{"sound Music 0 0 0.2"}));
    EXPECT_TRUE(m().soundisplaying);
    EXPECT_NEAR(m().pauseMusicPosition, 37000, 1e-6) << "the restart leaves the stored position";
    frames(60);
    app.deactivate();
    // 60 frames after the restart is 2000 ms; the tolerance of 40 allows one frame of 33.3 ms
    // either way.
    EXPECT_NEAR(m().pauseMusicPosition, 2000, 40);
    app.activate();
    // The log was not emptied after deactivate, so its two stop events come ahead of the music.
    EXPECT_EQ(soundEvents(), expand({"sound-stop Music", "sound-stop-all", MUSIC}));
}

TEST_F(SoundCuesTest, AHeldAccelerationGoesOnAsItsContinuationAndAnEarlyReleaseEndsIt) {
    playFromTitle();
    soundEvents();
    sendKeyDown(platform::Key::Up);
    frames(3);  // the first frames start the truck and release it
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{ENGINE, "sound acc 0 0 1.9"}));
    // With the 3 frames before, 97 have run since the key went down, and 3100 ms takes 93, so a
    // start within those first 3 is over by now.
    frames(94);  // the first play lasts 3100 ms
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{CONTINUATION}));
    EXPECT_TRUE(m().accIsPlaying);
    sendKeyUp(platform::Key::Up);
    frames(1);
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{"sound-stop acc"}));

    sendKeyDown(platform::Key::Up);
    frames(30);
    sendKeyUp(platform::Key::Up);
    // 30 + 120 frames are 5 s, well past the 3100 ms at which a held key would have brought the
    // continuation.
    frames(120);
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{"sound acc 0 0 1.9", "sound-stop acc"}))
        << "released during the first play: no continuation";
    EXPECT_EQ(playing(), (std::set<std::string>{"Music", "engineLoop"}));
}

TEST_F(SoundCuesTest, TheImpactSoundsOncePerClearingOfItsLatch) {
    playFromTitle();
    frames(2);
    soundEvents();
    custom_contact_listener::hit = true;
    Main::hitIsPlaying = false;
    frames(5);
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{"sound hit 0 0 0.1"}));
    EXPECT_TRUE(Main::hitIsPlaying);
    Main::hitIsPlaying = false;  // as the contact rules do on a new blow
    frames(1);
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{"sound hit 0 0 0.1"}));
    // The flag is static and outlives this test, so it is put back for the next one.
    custom_contact_listener::hit = false;
}

TEST_F(SoundCuesTest, ASpotStopsTheEngineForOneFrameAndTheParkedTruckItsAcceleration) {
    playFromTitle();
    sendKeyDown(platform::Key::Up);
    frames(3);
    soundEvents();
    parkOn(1);
    auto ev = soundEvents();
    // Parking may log other sounds too, so only the presence of the two stops is checked, not
    // their order.
    EXPECT_NE(std::find(ev.begin(), ev.end(), "sound-stop engineLoop"), ev.end());
    EXPECT_NE(std::find(ev.begin(), ev.end(), "sound-stop acc"), ev.end());
    EXPECT_FALSE(m().accIsPlaying);
    EXPECT_EQ(playing(), (std::set<std::string>{"Music"}));
    frames(1);
    // The accelerator is still down here, yet only the engine comes back.
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{ENGINE})) << "the next phase starts the engine again";
}

TEST_F(SoundCuesTest, WithSoundOffNothingStartsAndSwitchingOnBringsBackOnlyMusicAndEngine) {
    playFromTitle();
    frames(2);
    click("soundBtn");
    EXPECT_FALSE(Main::soundOn);
    // Kept in a local so that the last check also proves the silent frames left the position
    // alone.
    const double stored = m().pauseMusicPosition;
    EXPECT_GT(stored, 0);
    soundEvents();
    sendKeyDown(platform::Key::Up);
    custom_contact_listener::hit = true;
    Main::hitIsPlaying = false;
    frames(40);
    parkOn(1);
    frames(5);
    custom_contact_listener::hit = false;
    // The trailing space limits this to starts; "sound-stop" lines may appear.
    for (const auto& e : soundEvents()) EXPECT_NE(e.rfind("sound ", 0), 0u) << "started with sound off: " << e;
    EXPECT_TRUE(playing().empty());
    click("soundBtn");
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{"sound Music " + num(stored) + " 0 0.2", ENGINE}))
        << "the music goes on where it stopped; the one-shot cues of the past stay silent";
}

TEST_F(SoundCuesTest, TheLevelEndAndTheResetStopTheTruckButNotTheMusic) {
    playFromTitle();
    sendKeyDown(platform::Key::Up);
    frames(3);
    soundEvents();
    click("reset");
    auto ev = soundEvents();
    // Guards the range below, which would run past the end with fewer than two events.
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(ev.begin(), ev.begin() + 2),
              (std::vector<std::string>{"sound-stop acc", "sound-stop engineLoop"}));
    EXPECT_EQ(playing().count("Music"), 1u);
    sendKeyUp(platform::Key::Up);
    winLevel();
    EXPECT_EQ(playing(), (std::set<std::string>{"Music"}));
}

TEST_F(SoundCuesTest, TheDumpListsThePlayingCuesWithVolumeAndPosition) {
    playFromTitle();
    sendKeyDown(platform::Key::Up);
    frames(31);
    auto j = nlohmann::json::parse(dumpJson(m(), 0));
    ASSERT_EQ(j["sounds"].size(), 3u);
    std::map<std::string, nlohmann::json> by;
    for (auto& s : j["sounds"]) by[s["symbol"]] = s;
    EXPECT_DOUBLE_EQ(by["engineLoop"]["volume"].get<double>(), 1.9);
    EXPECT_DOUBLE_EQ(by["acc"]["volume"].get<double>(), 1.9);
    EXPECT_DOUBLE_EQ(by["Music"]["volume"].get<double>(), 0.2);
    // the engine started on the run's first frame, 30 frames ago, from 100 ms
    EXPECT_NEAR(by["engineLoop"]["position"].get<double>(), 100 + 1000, 1e-6);
    // Only a lower bound, since the music has been playing since before the level was entered.
    EXPECT_GT(by["Music"]["position"].get<double>(), 0);
}

}  // namespace

namespace {

TEST_F(SoundCuesTest, TheAlarmSoundsOnceAtFullVolumeAndEndsBeforeItsEightSecondLights) {
    int ended = 0;
    auto alarm = SoundCues::play("Alarma", 0, 0, 1, [&] { ++ended; });
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{"sound Alarma 0 0 1"}));
    frames(211);  // a frame past its 7 s
    EXPECT_EQ(ended, 1) << "the shipped siren is shorter than the 8000 ms of the alarm lights";
    EXPECT_FALSE(SoundCues::isPlaying(alarm));
    // a retired car stops its alarm: no end follows
    auto again = SoundCues::play("Alarma", 0, 0, 1, [&] { ++ended; });
    frames(30);
    SoundCues::stopPlayback(again);
    frames(300);
    EXPECT_EQ(ended, 1);
    // The first alarm's start was taken earlier, so this also shows that its natural end logged no
    // stop.
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{"sound Alarma 0 0 1", "sound-stop Alarma"}));
}

}  // namespace
