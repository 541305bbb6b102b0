// Sound cues on the platform's audio: the mixer on the desktop, a recording that emits the "sound ..."
// events elsewhere.
#include "audio/SoundCues.h"

#include <cstdio>

#include "app/Main.h"
#include "platform/audio/Audio.h"
#include "platform/audio/MixerAudio.h"
#include "platform/audio/RecordingAudio.h"

namespace {

// Gives the shared audio object with an output in place: when no backend is set, the first cue or
// query installs the recording one, with events on. The functions below that play, stop or query
// go through here, so callers need no setup order.
platform::Audio& audio() {
    auto& a = platform::Audio::instance();
    if (!a.backend()) SoundCues::useRecording(std::filesystem::path(HAULERBAY_ASSET_DIR) / "sounds");
    return a;
}

// With events false no sink is set, so the recording keeps time for the playbacks but sends no
// lines to the log.
std::unique_ptr<platform::RecordingAudio> recording(const std::filesystem::path& soundDir, bool events) {
    auto rec = std::make_unique<platform::RecordingAudio>(soundDir);
    if (events) rec->setSink([](const std::string& line) { Main::logEvent(line); });
    return rec;
}

}  // namespace

void SoundCues::useRecording(const std::filesystem::path& soundDir) {
    platform::Audio::instance().setBackend(recording(soundDir, true));
}

void SoundCues::useMixer(const std::filesystem::path& soundDir) {
    std::string error;
    if (auto mixer = platform::MixerAudio::open(soundDir, {"Music"}, error)) {
        platform::Audio::instance().setBackend(std::move(mixer));
        return;
    }
    // No sound device: the game goes on silent, with the sounds still keeping their time.
    std::fprintf(stderr, "haulerbay: no sound (%s); the game runs silent\n", error.c_str());
    platform::Audio::instance().setBackend(recording(soundDir, false));
}

SoundCues::Playback SoundCues::play(const std::string& symbol, double offsetMs, int loops, double volume,
                                    std::function<void()> onComplete) {
    return audio().play(symbol, offsetMs, loops, volume, std::move(onComplete));
}

void SoundCues::stop(const std::string& symbol) {
    auto& a = audio();
    for (const auto& p : a.playingNow())
        if (p.sound == symbol) a.stop(p.id);
}

void SoundCues::stopPlayback(Playback id) { audio().stop(id); }

void SoundCues::stopAll() { audio().stopAll(); }

// With two playbacks of "acc" at 900 ms and 40 ms, the older is listed first and the result is 40.
double SoundCues::position(const std::string& symbol) {
    double pos = 0;
    for (const auto& p : audio().playingNow())
        if (p.sound == symbol) pos = p.positionMs;  // oldest first: the last one is the newest
    return pos;
}

double SoundCues::position(Playback id) { return audio().positionMs(id); }

bool SoundCues::isPlaying(Playback id) { return audio().playing(id); }

std::vector<SoundCues::Playing> SoundCues::playingNow() {
    std::vector<Playing> out;
    for (const auto& p : audio().playingNow()) out.push_back({p.sound, p.gain, p.positionMs});
    return out;
}

// A completion may start a new cue from inside this call, as the music does when it restarts
// itself at its end.
void SoundCues::deliverCompletions() { audio().deliverCompletions(); }

// Goes to the instance directly, as shutdown does, so that clearing the sounds never installs a
// recording backend just to silence it.
void SoundCues::reset() { platform::Audio::instance().reset(); }

void SoundCues::shutdown() { platform::Audio::instance().setBackend(nullptr); }
