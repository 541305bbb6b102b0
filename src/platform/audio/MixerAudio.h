// The SDL_mixer backend: the streamed sounds (the music) as Mix_Music, every other sound as a chunk on
// its own channel, with start offsets, gains above 1 and a playhead that the mixer itself does not give.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/audio/Audio.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace platform {

class MixerAudio : public AudioBackend {
public:
    // Opens the audio device and loads every <name>.ogg (or .wav) of soundDir; the sounds named in
    // `streamed` become music. Returns null when there is no sound device, with the reason in `error`.
    static std::unique_ptr<MixerAudio> open(const std::filesystem::path& soundDir,
                                            const std::set<std::string>& streamed, std::string& error);
    ~MixerAudio() override;
    MixerAudio(const MixerAudio&) = delete;
    MixerAudio& operator=(const MixerAudio&) = delete;

    bool start(PlaybackId id, const std::string& sound, double offsetMs, int loops, double gain) override;
    void stop(PlaybackId id) override;
    void stopAll() override;
    double positionMs(PlaybackId id) const override;
    bool exclusive(const std::string& sound) const override { return music_.count(sound) > 0; }
    void collectEnded(std::vector<PlaybackId>& out) override;

    // The sounds that loaded, for checks.
    std::vector<std::string> sounds() const;

    // One playback on a channel. The audio thread counts its bytes and reports its end.
    struct Voice {
        MixerAudio* owner;
        PlaybackId id;
        int channel;
        double gain;                         // applied in the effect when above 1
        std::size_t offsetBytes, viewBytes;  // where the view starts in the sound, and its length
        std::atomic<std::uint64_t> played{0};
        std::atomic<bool> stopped{false};
    };

private:
    MixerAudio() = default;
    struct Sound {
        Mix_Chunk* chunk = nullptr;
        std::map<std::size_t, Mix_Chunk*> views;  // views from an offset, by byte offset
    };
    Mix_Chunk* view(Sound& s, std::size_t offsetBytes);
    void ended(PlaybackId id);  // audio thread
    static void musicFinished();
    static void voiceDone(int channel, void* voice);

    std::map<std::string, Sound> chunks_;
    std::map<std::string, Mix_Music*> music_;
    std::map<PlaybackId, std::unique_ptr<Voice>> voices_;
    PlaybackId musicId_ = 0;
    Mix_Music* musicNow_ = nullptr;
    std::atomic<PlaybackId> musicPlaying_{0};  // 0 once stopped: its end is not reported
    int rate_ = 44100, frameBytes_ = 4, format_ = 0, channels_ = 0;
    std::mutex endedMutex_;
    std::vector<PlaybackId> ended_;
};

}  // namespace platform
