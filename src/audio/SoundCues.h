// The game's sound cues: every cue goes through here, so the game names cues and never touches a mixer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
    // Playhead of one playback in ms, 0 once it has ended or been stopped.
    static double position(Playback id);
    static bool isPlaying(Playback id);

    struct Playing {
        std::string symbol;
        double volume;
        double positionMs;
    };
    // What sounds now, oldest first (the dump's "sounds").
    static std::vector<Playing> playingNow();

    // The sound output. The desktop hears the sounds through the mixer; headless runs and tests record
    // them, as the "sound ..." events, and keep their time on the game clock. Without a call, cues are
    // recorded with the lengths of the built sounds.
    static void useMixer(const std::filesystem::path& soundDir);
    static void useRecording(const std::filesystem::path& soundDir);
    // Runs the completions of the playbacks that ended; the frame loop calls it before each frame.
    static void deliverCompletions();
    // Silences everything and forgets pending completions.
    static void reset();
    // Closes the sound output (the desktop, before SDL goes down).
    static void shutdown();
};
