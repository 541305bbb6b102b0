// Sounds that run on the clock without being heard, with a log of what the game asked for.
#include "platform/audio/RecordingAudio.h"

#include <cmath>
#include <cstdio>

#include "platform/audio/OggInfo.h"
#include "platform/core/Clock.h"

namespace platform {

namespace {
// Keeps one Run per playback and works out both playhead and end from the clock when asked, so
// nothing ticks in between. start adds a run, stop and stopAll remove runs and log it, and
// collectEnded hands over the ids of runs whose time is up and drops them. Until that poll a
// finished run stays in the map.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
}  // namespace

RecordingAudio::RecordingAudio(const std::filesystem::path& soundDir, Now now, std::set<std::string> exclusive)
    : exclusive_(std::move(exclusive)), now_(std::move(now)) {
    std::error_code ec;
    // With the error code a missing folder doesn't throw; lengths simply stay unknown.
    if (soundDir.empty() || !std::filesystem::is_directory(soundDir, ec)) return;
    for (const auto& entry : std::filesystem::directory_iterator(soundDir, ec)) {
        if (entry.path().extension() != ".ogg") continue;
        if (auto ms = oggVorbisLengthMs(entry.path())) lengths_[entry.path().stem().string()] = *ms;
    }
}

double RecordingAudio::now() const { return now_ ? now_() : Clock::now(); }

void RecordingAudio::record(const std::string& line) {
    log_.push_back(line);
    if (sink_) sink_(line);
}

bool RecordingAudio::start(PlaybackId id, const std::string& sound, double offsetMs, int loops, double gain) {
    // The replaced run goes without a log line, and collectEnded won't report it.
    if (exclusive(sound))
        for (auto it = runs_.begin(); it != runs_.end();) it = it->second.sound == sound ? runs_.erase(it) : ++it;
    auto len = lengths_.find(sound);
    double length = len == lengths_.end() ? 0 : len->second;
    runs_[id] = Run{sound, offsetMs, now(), length, loops};
    record("sound " + sound + " " + num(offsetMs) + " " + std::to_string(loops) + " " + num(gain));
    return true;
}

void RecordingAudio::stop(PlaybackId id) {
    auto it = runs_.find(id);
    if (it == runs_.end()) return;
    record("sound-stop " + it->second.sound);
    runs_.erase(it);
}

void RecordingAudio::stopAll() {
    runs_.clear();
    record("sound-stop-all");
}

double RecordingAudio::positionMs(PlaybackId id) const {
    auto it = runs_.find(id);
    if (it == runs_.end()) return 0;
    const Run& r = it->second;
    double elapsed = now() - r.startedAt;
    double span = r.lengthMs - r.offsetMs;
    if (r.lengthMs <= 0) return r.offsetMs + elapsed;
    if (span <= 0) return r.lengthMs;
    // Offset 200 in a 1000 ms sound gives a span of 800; after 1700 ms the remainder is 100, so
    // the playhead is at 300.
    return r.offsetMs + std::fmod(elapsed, span);
}

void RecordingAudio::collectEnded(std::vector<PlaybackId>& out) {
    double t = now();
    for (auto it = runs_.begin(); it != runs_.end();) {
        const Run& r = it->second;
        double span = std::max(0.0, r.lengthMs - r.offsetMs);
        bool ends = r.lengthMs > 0 && r.loops >= 0;
        // loops counts returns, hence the extra play: span 800 with 2 loops ends at 2400 ms. An
        // offset at or past the end gives span 0, so the run ends at the next poll.
        if (ends && t - r.startedAt >= span * (static_cast<double>(r.loops) + 1)) {
            out.push_back(it->first);
            it = runs_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace platform
