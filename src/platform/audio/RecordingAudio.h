// A backend that plays nothing and keeps time: each playback runs on the game clock for the length of
// its sound, ends when it would have ended, and every start, stop and stop-all is logged. Tests and the
// headless runtime use it, and the desktop falls back to it when there is no sound device.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/audio/Audio.h"

namespace platform {

class RecordingAudio : public AudioBackend {
public:
    using Now = std::function<double()>;
    // Lengths come from the OGG files in soundDir (named <sound>.ogg); `now` is the clock in ms
    // (the game clock by default). `exclusive` names the sounds of which one plays at a time.
    explicit RecordingAudio(const std::filesystem::path& soundDir = {}, Now now = {},
                            std::set<std::string> exclusive = {"Music"});

    // Sets or overrides a sound's length; a sound without a known length plays without end.
    void setLength(const std::string& sound, double ms) { lengths_[sound] = ms; }
    // Every logged line goes to the sink too ("sound <name> <offset> <loops> <gain>",
    // "sound-stop <name>", "sound-stop-all").
    void setSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }
    const std::vector<std::string>& log() const { return log_; }
    void clearLog() { log_.clear(); }

    bool start(PlaybackId id, const std::string& sound, double offsetMs, int loops, double gain) override;
    void stop(PlaybackId id) override;
    void stopAll() override;
    void silence() override { runs_.clear(); }
    double positionMs(PlaybackId id) const override;
    bool exclusive(const std::string& sound) const override { return exclusive_.count(sound) > 0; }
    void collectEnded(std::vector<PlaybackId>& out) override;

private:
    struct Run {
        std::string sound;
        double offsetMs, startedAt, lengthMs;  // lengthMs 0: unknown, endless
        int loops;
    };
    double now() const;
    void record(const std::string& line);
    std::map<std::string, double> lengths_;
    std::map<PlaybackId, Run> runs_;
    std::set<std::string> exclusive_;
    std::vector<std::string> log_;
    std::function<void(const std::string&)> sink_;
    Now now_;
};

}  // namespace platform
