// Pictures from the network: fetched over HTTP, decoded with SDL2_image on a worker thread, bounded in size.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Http.h"

struct SDL_Surface;

namespace platform {

struct SurfaceFree {
    void operator()(SDL_Surface* s) const;
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

class PictureLoader {
public:
    using Id = uint64_t;

    enum class Outcome {
        Picture,      // a bitmap picture, decoded
        NotAPicture,  // a body arrived but is no bitmap picture we decode (or is too large to decode)
        LoadError,    // the transfer failed: no answer, an error answer, a time-out or an oversized body
    };
    struct Result {
        Outcome outcome = Outcome::LoadError;
        SurfacePtr surface;  // set for Picture
        std::string error;
    };
    using Done = std::function<void(Result&)>;

    // Largest picture decoded: each side, and the pixel count (so a small file cannot unpack into a
    // huge bitmap).
    static constexpr int MAX_SIDE = 4096;
    static constexpr long MAX_PIXELS = 2048L * 2048L;

    static PictureLoader& instance();

    // Fetches `url` (body capped by `limits`, 2 MiB by default) and decodes it off the game thread.
    // `done` runs on the game thread from `poll`.
    Id load(const std::string& url, Done done, HttpLimits limits = defaultLimits());
    void cancel(Id id);
    void cancelAll();
    // Hands decoded pictures to their callers; called once per frame after Http::poll.
    void poll();
    // Fetches and decodes not yet delivered.
    size_t pending() const { return requests_.size(); }
    // Bodies that have arrived and wait for the decoder (a cancelled load's body does not wait).
    size_t waitingForDecode() {
        std::lock_guard<std::mutex> lock(mutex_);
        return jobs_.size();
    }

    static HttpLimits defaultLimits() {
        HttpLimits l;
        l.maxBytes = 2 << 20;
        l.totalTimeoutMs = 20000;
        return l;
    }

    // Decodes a body the way the worker does (PNG, JPEG, GIF, BMP or WebP, within the size bounds).
    static Result decode(const std::string& bytes);
    // The picture's width and height read from its header, without decoding; false for anything
    // that is not one of the formats above.
    static bool sniff(const std::string& bytes, std::string& type, long& width, long& height);

    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

private:
    PictureLoader() = default;
    ~PictureLoader();
    void startWorker();
    void work();

    struct Job {
        Id id;
        std::string bytes;
    };
    struct Decoded {
        Id id;
        Result result;
    };
    struct Request {
        Done done;
        Http::Id http = 0;  // 0 once the body has arrived
    };
    std::map<Id, Request> requests_;
    Id next_ = 1;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<Decoded> decoded_;
    bool quit_ = false;
    std::thread worker_;
};

}  // namespace platform
