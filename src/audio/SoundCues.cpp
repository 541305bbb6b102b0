// Sound cues, recorded as events until the mixer backend is attached.
#include "audio/SoundCues.h"

#include <cstdio>

#include "app/Main.h"

namespace {
std::string fmt(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
SoundCues::Playback lastPlayback = 0;
}  // namespace

SoundCues::Playback SoundCues::play(const std::string& symbol, double offsetMs, int loops, double volume,
                                    std::function<void()>) {
    Main::logEvent("sound " + symbol + " " + fmt(offsetMs) + " " + std::to_string(loops) + " " + fmt(volume));
    return ++lastPlayback;
}

void SoundCues::stop(const std::string& symbol) { Main::logEvent("sound-stop " + symbol); }

void SoundCues::stopPlayback(Playback id) { Main::logEvent("sound-stop-playback " + std::to_string(id)); }

void SoundCues::stopAll() { Main::logEvent("sound-stop-all"); }

double SoundCues::position(const std::string&) { return 0; }
