// Sound playback for the game thread: named sounds with a start offset, a loop count and a gain, one
// identity per playback, and completion notices delivered on the game thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using PlaybackId = std::uint64_t;  // 0 is "no playback"

// What plays the sounds. The game thread calls every method; a backend whose sounds end on another
// thread queues those ends and hands them over in collectEnded.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // Starts `sound` from offsetMs; it returns to the offset `loops` times before it ends (a negative
    // count repeats without end). A gain above 1 amplifies. False when the sound cannot play.
    virtual bool start(PlaybackId id, const std::string& sound, double offsetMs, int loops, double gain) = 0;
    // Stops one playback; its end is never reported.
    virtual void stop(PlaybackId id) = 0;
    virtual void stopAll() = 0;
    // Stops everything for a fresh start; a recording does not log it.
    virtual void silence() { stopAll(); }
    // Playhead in ms within the sound (so it moves back to the offset on every repetition).
    virtual double positionMs(PlaybackId id) const = 0;
    // Sounds of which only one plays at a time (the streamed music): a new start replaces the old.
    virtual bool exclusive(const std::string&) const { return false; }
    // Appends the playbacks that ended by themselves since the last call.
    virtual void collectEnded(std::vector<PlaybackId>& out) = 0;
};

class Audio {
public:
    static Audio& instance();

    void setBackend(std::unique_ptr<AudioBackend> backend);
    AudioBackend* backend() const { return backend_.get(); }

    // Starts a playback; onEnd runs on the game thread (from deliverCompletions) when it ends by itself,
    // never after stop or stopAll. Returns 0 when nothing plays.
    PlaybackId play(const std::string& sound, double offsetMs, int loops, double gain,
                    std::function<void()> onEnd = {});
    void stop(PlaybackId id);
    void stopAll();
    bool playing(PlaybackId id) const { return live_.count(id) > 0; }
    // Playhead in ms, 0 for a playback that is not playing.
    double positionMs(PlaybackId id) const;

    struct Playing {
        PlaybackId id;
        std::string sound;
        double gain;
        double positionMs;
    };
    // Every playback still playing, oldest first.
    std::vector<Playing> playingNow() const;

    // Runs the completion of every playback that ended since the last call; a notice for a playback that
    // was stopped meanwhile is dropped. Called by the frame loop between frames.
    void deliverCompletions();

    // Stops everything and forgets every completion (tests, and a fresh start).
    void reset();

private:
    Audio() = default;
    struct Live {
        std::string sound;
        double gain;
        std::function<void()> onEnd;
    };
    std::unique_ptr<AudioBackend> backend_;
    std::map<PlaybackId, Live> live_;
    PlaybackId next_ = 1;
};

}  // namespace platform
