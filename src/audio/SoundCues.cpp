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
}  // namespace

void SoundCues::play(const std::string& symbol, double offsetMs, int loops, double volume) {
    Main::logEvent("sound " + symbol + " " + fmt(offsetMs) + " " + std::to_string(loops) + " " + fmt(volume));
}

void SoundCues::stop(const std::string& symbol) { Main::logEvent("sound-stop " + symbol); }

void SoundCues::stopAll() { Main::logEvent("sound-stop-all"); }

double SoundCues::position(const std::string&) { return 0; }
