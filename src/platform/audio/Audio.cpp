// The game thread's side of sound: playback identities, completions and the table of what plays.
#include "platform/audio/Audio.h"

namespace platform {

Audio& Audio::instance() {
    static Audio audio;
    return audio;
}

void Audio::setBackend(std::unique_ptr<AudioBackend> backend) {
    // The old backend is silenced while it is still owned, and its playbacks are forgotten without
    // running their onEnd. Ids keep counting across backends, so an old id does not come to mean a
    // new sound.
    if (backend_) backend_->stopAll();
    live_.clear();
    backend_ = std::move(backend);
}

PlaybackId Audio::play(const std::string& sound, double offsetMs, int loops, double gain,
                       std::function<void()> onEnd) {
    if (!backend_) return 0;
    if (backend_->exclusive(sound)) {
        // the backend replaces the running one; it must not complete later
        for (auto it = live_.begin(); it != live_.end();) {
            if (it->second.sound == sound) {
                backend_->stop(it->first);
                it = live_.erase(it);
            } else {
                ++it;
            }
        }
    }
    PlaybackId id = next_++;
    // The entry is made only after a successful start, so a refused sound returns 0 and its onEnd
    // is dropped. A negative offset starts from the beginning: -200 becomes 0.
    if (!backend_->start(id, sound, offsetMs < 0 ? 0 : offsetMs, loops, gain)) return 0;
    live_[id] = Live{sound, gain, std::move(onEnd)};
    return id;
}

void Audio::stop(PlaybackId id) {
    auto it = live_.find(id);
    if (it == live_.end()) return;
    // Once the entry is gone, a completion reported later for this id finds nothing, so a stopped
    // sound does not run its onEnd.
    live_.erase(it);
    if (backend_) backend_->stop(id);
}

void Audio::stopAll() {
    live_.clear();
    if (backend_) backend_->stopAll();
}

double Audio::positionMs(PlaybackId id) const {
    if (!backend_ || !live_.count(id)) return 0;
    return backend_->positionMs(id);
}

std::vector<Audio::Playing> Audio::playingNow() const {
    std::vector<Playing> out;
    for (const auto& [id, l] : live_) out.push_back({id, l.sound, l.gain, positionMs(id)});
    return out;
}

void Audio::deliverCompletions() {
    if (!backend_) return;
    std::vector<PlaybackId> ended;
    backend_->collectEnded(ended);
    for (PlaybackId id : ended) {
        auto it = live_.find(id);
        if (it == live_.end()) continue;  // stopped after it ended, or a notice from an earlier run
        // The callback is moved out and its entry erased before it runs, so it may start or stop
        // sounds without upsetting this loop. If it stops another sound of the same batch, that
        // one's lookup fails and its callback is skipped.
        auto done = std::move(it->second.onEnd);
        live_.erase(it);
        if (done) done();
    }
}

void Audio::reset() {
    live_.clear();
    if (backend_) {
        backend_->silence();
        std::vector<PlaybackId> drop;
        // End notices already queued are collected and thrown away, so the next
        // deliverCompletions() does not meet them. The backend itself stays installed.
        backend_->collectEnded(drop);
    }
}

}  // namespace platform
