// SDL_mixer playback. The mixer gives neither a start offset, a gain above 1 nor a chunk's playhead, so a
// start offset is a chunk that views the loaded samples from a frame-aligned byte, and a per-channel
// effect counts the bytes mixed and amplifies. Ends arrive on the audio thread and wait in a queue
// for the game thread.
#include "platform/audio/MixerAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace platform {

namespace {
MixerAudio* current = nullptr;  // the one open mixer, for the music hook, which carries no user data

constexpr int kChannels = 32;

template <typename T>
T clampTo(double v, double lo, double hi) {
    return static_cast<T>(std::max(lo, std::min(hi, v)));
}

// Runs on the audio thread for every block a channel mixes: counts the bytes, applies a gain above 1.
void voiceEffect(int, void* stream, int len, void* udata) {
    auto* v = static_cast<MixerAudio::Voice*>(udata);
    v->played.fetch_add(static_cast<std::uint64_t>(len), std::memory_order_relaxed);
    if (v->gain <= 1.0) return;
    int freq = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&freq, &format, &channels);
    if (format == AUDIO_S16SYS) {
        auto* s = static_cast<Sint16*>(stream);
        for (int i = 0, n = len / 2; i < n; ++i) s[i] = clampTo<Sint16>(s[i] * v->gain, -32768.0, 32767.0);
    } else if (format == AUDIO_F32SYS) {
        auto* s = static_cast<float*>(stream);
        for (int i = 0, n = len / 4; i < n; ++i) s[i] = clampTo<float>(s[i] * v->gain, -1.0, 1.0);
    }
}

}  // namespace

// The channel is done (ended, halted or closed); SDL never touches the voice after this.
void MixerAudio::voiceDone(int, void* udata) {
    auto* v = static_cast<MixerAudio::Voice*>(udata);
    if (!v->stopped.exchange(true)) v->owner->ended(v->id);
}

void MixerAudio::ended(PlaybackId id) {
    std::lock_guard<std::mutex> lock(endedMutex_);
    ended_.push_back(id);
}

void MixerAudio::musicFinished() {
    if (!current) return;
    PlaybackId id = current->musicPlaying_.exchange(0);
    if (id) current->ended(id);
}

std::unique_ptr<MixerAudio> MixerAudio::open(const std::filesystem::path& soundDir,
                                             const std::set<std::string>& streamed, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    Mix_Init(MIX_INIT_OGG);
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        error = Mix_GetError();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<MixerAudio> m(new MixerAudio());
    Uint16 format = 0;
    Mix_QuerySpec(&m->rate_, &format, &m->channels_);
    m->format_ = format;
    m->frameBytes_ = std::max(1, (SDL_AUDIO_BITSIZE(format) / 8) * m->channels_);
    Mix_AllocateChannels(kChannels);
    current = m.get();
    Mix_HookMusicFinished(&MixerAudio::musicFinished);

    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(soundDir, ec))
        if (e.path().extension() == ".ogg" || e.path().extension() == ".wav") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::string name = f.stem().string();
        if (m->chunks_.count(name) || m->music_.count(name)) continue;
        if (streamed.count(name)) {
            if (Mix_Music* mus = Mix_LoadMUS(f.string().c_str())) m->music_[name] = mus;
            else std::fprintf(stderr, "haulerbay: cannot load the sound %s: %s\n", f.string().c_str(), Mix_GetError());
        } else {
            if (Mix_Chunk* c = Mix_LoadWAV(f.string().c_str())) m->chunks_[name].chunk = c;
            else std::fprintf(stderr, "haulerbay: cannot load the sound %s: %s\n", f.string().c_str(), Mix_GetError());
        }
    }
    return m;
}

MixerAudio::~MixerAudio() {
    stopAll();
    Mix_HookMusicFinished(nullptr);
    for (auto& [name, s] : chunks_) {
        for (auto& [off, v] : s.views) Mix_FreeChunk(v);
        Mix_FreeChunk(s.chunk);
    }
    for (auto& [name, m] : music_) Mix_FreeMusic(m);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (current == this) current = nullptr;
}

std::vector<std::string> MixerAudio::sounds() const {
    std::vector<std::string> out;
    for (const auto& [n, s] : chunks_) out.push_back(n);
    for (const auto& [n, m] : music_) out.push_back(n);
    return out;
}

Mix_Chunk* MixerAudio::view(Sound& s, std::size_t offsetBytes) {
    if (offsetBytes == 0) return s.chunk;
    auto it = s.views.find(offsetBytes);
    if (it != s.views.end()) return it->second;
    Mix_Chunk* v = Mix_QuickLoad_RAW(s.chunk->abuf + offsetBytes, static_cast<Uint32>(s.chunk->alen - offsetBytes));
    if (v) s.views[offsetBytes] = v;
    return v;
}

bool MixerAudio::start(PlaybackId id, const std::string& sound, double offsetMs, int loops, double gain) {
    if (auto mu = music_.find(sound); mu != music_.end()) {
        stop(musicId_);
        // the mixer counts plays, not returns to the start
        int plays = loops < 0 || loops >= std::numeric_limits<int>::max() - 1 ? -1 : loops + 1;
        Mix_VolumeMusic(clampTo<int>(std::round(gain * MIX_MAX_VOLUME), 0, MIX_MAX_VOLUME));
        musicId_ = id;
        musicPlaying_ = id;
        musicNow_ = mu->second;
        if (Mix_FadeInMusicPos(mu->second, plays, 0, offsetMs / 1000.0) != 0) {
            musicPlaying_ = 0;
            musicId_ = 0;
            return false;
        }
        return true;
    }
    auto it = chunks_.find(sound);
    if (it == chunks_.end() || !it->second.chunk) return false;
    Sound& s = it->second;
    std::size_t frames = static_cast<std::size_t>(std::floor(offsetMs * rate_ / 1000.0));
    std::size_t offsetBytes = frames * static_cast<std::size_t>(frameBytes_);
    if (offsetBytes >= s.chunk->alen) return false;
    Mix_Chunk* chunk = view(s, offsetBytes);
    if (!chunk) return false;
    int channel = -1;
    for (int c = 0; c < kChannels && channel < 0; ++c)
        if (!Mix_Playing(c)) channel = c;
    if (channel < 0) return false;

    auto voice = std::make_unique<Voice>();
    voice->owner = this;
    voice->id = id;
    voice->channel = channel;
    voice->gain = gain;
    voice->offsetBytes = offsetBytes;
    voice->viewBytes = chunk->alen;
    // the effect is in place before the channel starts, so the first block is counted and amplified
    if (!Mix_RegisterEffect(channel, voiceEffect, voiceDone, voice.get())) return false;
    Mix_Volume(channel, clampTo<int>(std::round(std::min(gain, 1.0) * MIX_MAX_VOLUME), 0, MIX_MAX_VOLUME));
    int mixLoops = loops < 0 ? -1 : loops;
    if (Mix_PlayChannel(channel, chunk, mixLoops) < 0) {
        voice->stopped = true;
        Mix_UnregisterAllEffects(channel);
        return false;
    }
    voices_[id] = std::move(voice);
    return true;
}

void MixerAudio::stop(PlaybackId id) {
    if (id == 0) return;
    if (id == musicId_) {
        musicPlaying_ = 0;
        musicId_ = 0;
        Mix_HaltMusic();
        return;
    }
    auto it = voices_.find(id);
    if (it == voices_.end()) return;
    Voice& v = *it->second;
    // a voice that already ended has handed its channel back, maybe to a newer playback
    if (!v.stopped.exchange(true)) Mix_HaltChannel(v.channel);
    voices_.erase(it);
}

void MixerAudio::stopAll() {
    for (auto& [id, v] : voices_) v->stopped = true;
    musicPlaying_ = 0;
    musicId_ = 0;
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    voices_.clear();
    std::lock_guard<std::mutex> lock(endedMutex_);
    ended_.clear();
}

double MixerAudio::positionMs(PlaybackId id) const {
    if (id != 0 && id == musicId_) {
        double s = musicNow_ ? Mix_GetMusicPosition(musicNow_) : 0;
        return s < 0 ? 0 : s * 1000.0;
    }
    auto it = voices_.find(id);
    if (it == voices_.end()) return 0;
    const Voice& v = *it->second;
    std::uint64_t played = v.played.load(std::memory_order_relaxed);
    std::uint64_t inView = v.viewBytes ? played % v.viewBytes : 0;
    double frames = static_cast<double>((v.offsetBytes + inView) / static_cast<std::uint64_t>(frameBytes_));
    return frames * 1000.0 / rate_;
}

void MixerAudio::collectEnded(std::vector<PlaybackId>& out) {
    std::vector<PlaybackId> ended;
    {
        std::lock_guard<std::mutex> lock(endedMutex_);
        ended.swap(ended_);
    }
    for (PlaybackId id : ended) {
        voices_.erase(id);  // its effect is done: the channel no longer refers to it
        if (id == musicId_) musicId_ = 0;
        out.push_back(id);
    }
}

}  // namespace platform
