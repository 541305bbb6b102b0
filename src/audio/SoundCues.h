// The game's sound cues: every cue goes through here, so the game names cues and never touches a mixer.
#pragma once

#include <string>

class SoundCues {
public:
    // Starts a new playback of the sound symbol at a start offset (ms), a loop count and a volume gain.
    static void play(const std::string& symbol, double offsetMs = 0, int loops = 0, double volume = 1);
    // Stops every playback of the sound symbol.
    static void stop(const std::string& symbol);
    static void stopAll();
    // Playhead of the newest playback of the symbol in ms, 0 when none plays.
    static double position(const std::string& symbol);
};
