// The game's sound cues: every cue goes through here, so the game names cues and never touches a mixer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class SoundCues {
public:
    // Identity of one playback; 0 is "no playback".
    using Playback = std::uint64_t;

    // Starts a new playback of the sound symbol at a start offset (ms), a loop count and a volume gain.
    // onComplete runs on the game thread when the playback ends by itself (never after a stop).
    static Playback play(const std::string& symbol, double offsetMs = 0, int loops = 0, double volume = 1,
                         std::function<void()> onComplete = {});
    // Stops every playback of the sound symbol.
    static void stop(const std::string& symbol);
    // Stops one playback; its completion never runs.
    static void stopPlayback(Playback id);
    static void stopAll();
    // Playhead of the newest playback of the symbol in ms, 0 when none plays.
    static double position(const std::string& symbol);
};
