// The cues of the game: music, engine loop, acceleration and impact, with their volumes, offsets and
// loop counts, and the music's stop and start that keep its position.
#include "app/Main.h"
#include "audio/SoundCues.h"

namespace {
constexpr double MUSIC_VOLUME = 0.2;
constexpr double ENGINE_VOLUME = 1.9;  // the engine cues are amplified above their recording
constexpr double IMPACT_VOLUME = 0.1;
constexpr double LOOP_OFFSET_MS = 100;  // the engine loop and the continuation skip their first 100 ms
constexpr int ENGINE_LOOPS = 99999999;
constexpr int CONTINUATION_LOOPS = 999;

// Completions reach the Main of the moment: one built after the cue started never hears of it (the
// frame loop drops the completions of a finished game).
void onMain(void (Main::*step)()) {
    if (Main* m = Main::instance()) (m->*step)();
}

void restartMusic() {
    if (Main* m = Main::instance())
        m->musicChannel = SoundCues::play("Music", 0, 0, MUSIC_VOLUME, restartMusic);
}
}  // namespace

void Main::playMusic() {
    if (soundisplaying || !soundOn) return;
    musicChannel = SoundCues::play("Music", pauseMusicPosition, 0, MUSIC_VOLUME, restartMusic);
    soundisplaying = true;
}

void Main::stopMusic() {
    // Only a playing music has a position to keep; a second stop must not lose it.
    if (soundisplaying) pauseMusicPosition = SoundCues::position(musicChannel);
    SoundCues::stopPlayback(musicChannel);
    soundisplaying = false;
}

void Main::engineStart() { engineChannel = SoundCues::play("engineLoop", LOOP_OFFSET_MS, ENGINE_LOOPS, ENGINE_VOLUME); }

void Main::engineStop() { SoundCues::stopPlayback(engineChannel); }

void Main::accelerationStart() {
    accChannel = SoundCues::play("acc", 0, 0, ENGINE_VOLUME, [] { onMain(&Main::accelerationContinuation); });
}

void Main::accelerationContinuation() {
    accChannel = SoundCues::play("acc", LOOP_OFFSET_MS, CONTINUATION_LOOPS, ENGINE_VOLUME);
}

void Main::accelerationStop() {
    SoundCues::stopPlayback(accChannel);
    accIsPlaying = false;
}

void Main::impactSound() { hitChannel = SoundCues::play("hit", 0, 0, IMPACT_VOLUME); }

void Main::silenceAll() {
    stopMusic();
    SoundCues::stopAll();
}
