// Picture fetches: the body comes over HTTP, a worker thread sniffs and decodes it (in a browser page the
// frame loop does, two a frame), the frame loop collects it.
#include "platform/net/PictureLoader.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

namespace platform {

// Turns a URL into an ARGB surface or an error and hands it to a callback. A transfer's body goes
// into jobs_, the worker passes it through decode into decoded_, and poll matches the result to
// its request and runs the callback. mutex_ guards jobs_, decoded_ and quit_, but requests_ is
// touched without it, so load, cancel, poll and the HTTP callback must share one thread. A request
// lives as long as its entry in requests_: once that is erased, a late body or result is dropped.
void SurfaceFree::operator()(SDL_Surface* s) const {
    if (s) SDL_FreeSurface(s);
}

namespace {

long be16(const unsigned char* p) { return (long(p[0]) << 8) | p[1]; }
// A top byte of 0x80 or more gives a negative value where long has 32 bits and a huge one where it
// has 64; decode refuses both.
long be32(const unsigned char* p) { return (long(p[0]) << 24) | (long(p[1]) << 16) | (long(p[2]) << 8) | p[3]; }
long le16(const unsigned char* p) { return long(p[0]) | (long(p[1]) << 8); }
long le24(const unsigned char* p) { return long(p[0]) | (long(p[1]) << 8) | (long(p[2]) << 16); }
long le32s(const unsigned char* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

// Walks the segments after the two-byte start marker until a frame header gives the size. A
// segment's length counts its own two bytes but not the marker, so one of length 16 at offset 2
// leads to offset 20.
bool jpegSize(const unsigned char* d, size_t n, long& w, long& h) {
    size_t i = 2;
    while (i + 4 <= n) {
        if (d[i] != 0xFF) return false;
        unsigned char marker = d[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        // These markers stand alone, with no length field to read or skip.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            i += 2;
            continue;
        }
        long len = be16(d + i + 2);
        if (len < 2) return false;
        // C4, C8 and CC lie in the frame header range but are no frame headers, so their bytes
        // must not be read as a size.
        bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (i + 9 > n) return false;
            h = be16(d + i + 5);
            w = be16(d + i + 7);
            return true;
        }
        i += 2 + static_cast<size_t>(len);
    }
    return false;
}

}  // namespace

bool PictureLoader::sniff(const std::string& bytes, std::string& type, long& w, long& h) {
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    // Each length test covers the highest byte its branch reads, here d[23], and must come before
    // the comparisons.
    if (n >= 24 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(d + 12, "IHDR", 4) == 0) {
        type = "PNG";
        w = be32(d + 16);
        h = be32(d + 20);
        return true;
    }
    if (n >= 4 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) {
        type = "JPG";
        return jpegSize(d, n, w, h);
    }
    if (n >= 10 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) {
        type = "GIF";
        w = le16(d + 6);
        h = le16(d + 8);
        return true;
    }
    if (n >= 26 && d[0] == 'B' && d[1] == 'M') {
        type = "BMP";
        w = le32s(d + 18);
        h = le32s(d + 22);
        // A negative height only marks rows stored from the top down.
        if (h < 0) h = -h;
        return true;
    }
    if (n >= 30 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) {
        type = "WEBP";
        if (std::memcmp(d + 12, "VP8X", 4) == 0) {
            w = le24(d + 24) + 1;
            h = le24(d + 27) + 1;
            return true;
        }
        if (std::memcmp(d + 12, "VP8L", 4) == 0 && d[20] == 0x2f) {
            // Width and height, each less one, are packed in 14 bits apiece: 0x0031C04F gives 79 +
            // 1 = 80 wide and 199 + 1 = 200 high.
            uint32_t b = uint32_t(d[21]) | (uint32_t(d[22]) << 8) | (uint32_t(d[23]) << 16) | (uint32_t(d[24]) << 24);
            w = long(b & 0x3fff) + 1;
            h = long((b >> 14) & 0x3fff) + 1;
            return true;
        }
        if (std::memcmp(d + 12, "VP8 ", 4) == 0 && d[23] == 0x9d && d[24] == 0x01 && d[25] == 0x2a) {
            // The top two bits of each field are a scaling hint, not part of the size.
            w = le16(d + 26) & 0x3fff;
            h = le16(d + 28) & 0x3fff;
            return true;
        }
        return false;
    }
    return false;
}

PictureLoader::Result PictureLoader::decode(const std::string& bytes) {
    Result r;
    // Set up front, so every early return below reports this outcome and only its error text
    // differs.
    r.outcome = Outcome::NotAPicture;
    std::string type;
    long w = 0, h = 0;
    if (!sniff(bytes, type, w, h)) {
        r.error = "not a bitmap picture";
        return r;
    }
    // The sides are tested before the product, which therefore stays within 4096 * 4096. A 4096 x
    // 1024 picture is exactly MAX_PIXELS and passes; 4096 x 1025 is refused.
    if (w <= 0 || h <= 0 || w > MAX_SIDE || h > MAX_SIDE || w * h > MAX_PIXELS) {
        r.error = "picture of " + std::to_string(w) + " x " + std::to_string(h) + " is outside the size bounds";
        return r;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) {
        r.error = SDL_GetError();
        return r;
    }
    // The 1 makes SDL_image close rw on failure too. The stream reads bytes in place, so the
    // string must stay unchanged until this returns.
    SDL_Surface* s = IMG_LoadTyped_RW(rw, 1, type.c_str());
    if (!s) {
        r.error = std::string("cannot decode the picture: ") + IMG_GetError();
        return r;
    }
    // The header may lie; the decoded size is what counts.
    if (s->w > MAX_SIDE || s->h > MAX_SIDE || long(s->w) * s->h > MAX_PIXELS) {
        SDL_FreeSurface(s);
        r.error = "decoded picture is outside the size bounds";
        return r;
    }
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    if (!argb) {
        r.error = SDL_GetError();
        return r;
    }
    r.outcome = Outcome::Picture;
    r.surface.reset(argb);
    return r;
}

PictureLoader& PictureLoader::instance() {
    static PictureLoader loader;
    return loader;
}

PictureLoader::~PictureLoader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    // Joined with the mutex released, because a worker in mid-decode needs it to store its result
    // before it can see quit_.
    if (worker_.joinable()) worker_.join();
}

void PictureLoader::startWorker() {
#ifdef __EMSCRIPTEN__
    return;  // a browser page has no threads here: poll() decodes on the game thread
#endif
    if (worker_.joinable()) return;
    worker_ = std::thread([this] { work(); });
}

void PictureLoader::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate covers spurious wake-ups and a job queued before the wait began.
            wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
            if (quit_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Decoded without the lock, so the game thread can queue, cancel and poll meanwhile.
        Result r = decode(job.bytes);
        std::lock_guard<std::mutex> lock(mutex_);
        decoded_.push_back({job.id, std::move(r)});
    }
}

PictureLoader::Id PictureLoader::load(const std::string& url, Done done, HttpLimits limits) {
    Id id = next_++;
    requests_[id].done = std::move(done);
    requests_[id].http = Http::instance().get(url, limits, [this, id](const HttpResponse& resp) {
        // Looked up by id because the request may have been cancelled since the transfer began.
        auto it = requests_.find(id);
        if (it == requests_.end()) return;
        it->second.http = 0;
        if (!resp.ok) {
            Result r;
            r.outcome = Outcome::LoadError;
            r.error = resp.error;
            // The callback is moved out and the entry erased before the call, so the callback may
            // itself start or cancel loads.
            Done d = std::move(it->second.done);
            requests_.erase(it);
            if (d) d(r);
            return;
        }
        startWorker();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back({id, resp.body});
        }
        wake_.notify_one();
    });
    return id;
}

void PictureLoader::cancel(Id id) {
    auto it = requests_.find(id);
    if (it == requests_.end()) return;
    if (it->second.http) Http::instance().cancel(it->second.http);
    requests_.erase(it);  // a decode under way is dropped when it comes back
    // A body still waiting for the worker goes now, undecoded: network changes in quick succession
    // would otherwise queue every fetch's pictures for decoding.
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(jobs_, [id](const Job& j) { return j.id == id; });
}

void PictureLoader::cancelAll() {
    // The ids are copied first because cancel erases from requests_, which would invalidate the
    // iterator of a loop over it.
    std::vector<Id> ids;
    for (auto& [id, r] : requests_) ids.push_back(id);
    for (Id id : ids) cancel(id);
}

void PictureLoader::poll() {
#ifdef __EMSCRIPTEN__
    // Two pictures a frame at most, so no frame waits long on decoding.
    for (int n = 0; n < 2 && !jobs_.empty(); ++n) {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        decoded_.push_back({job.id, decode(job.bytes)});
    }
#endif
    std::vector<Decoded> ready;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (decoded_.empty()) return;
        // Swapped out so callbacks run without the mutex; cancel and waitingForDecode lock it, and
        // it is not recursive.
        ready.swap(decoded_);
    }
    for (auto& d : ready) {
        // Looked up afresh for each result, since an earlier callback in this batch may have
        // cancelled a later one.
        auto it = requests_.find(d.id);
        if (it == requests_.end()) continue;  // cancelled meanwhile
        Done done = std::move(it->second.done);
        requests_.erase(it);
        if (done) done(d.result);
    }
}

}  // namespace platform
