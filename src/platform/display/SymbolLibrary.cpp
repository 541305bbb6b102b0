// Loads the symbol files and the picture index, and builds display trees from symbols.
#include "platform/display/SymbolLibrary.h"

#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace platform {

namespace {

// Width and height from a PNG header, or false.
bool pngSize(const fs::path& p, int& w, int& h) {
    std::ifstream in(p, std::ios::binary);
    unsigned char hdr[24];
    if (!in.read(reinterpret_cast<char*>(hdr), 24)) return false;
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (!std::equal(sig, sig + 8, hdr)) return false;
    // After the 8-byte signature come a 4-byte chunk length and the 4-byte chunk type, which puts
    // the width at byte 16 and the height at byte 20, most significant byte first. Bytes 00 00 02
    // 80 give 2 * 256 + 128 = 640.
    w = (hdr[16] << 24) | (hdr[17] << 16) | (hdr[18] << 8) | hdr[19];
    h = (hdr[20] << 24) | (hdr[21] << 16) | (hdr[22] << 8) | hdr[23];
    return w > 0 && h > 0;
}

// Width and height from a baseline or progressive JPEG's frame header, or false.
bool jpegSize(const fs::path& p, int& w, int& h) {
    // Walks the file marker by marker, skipping each segment by its stated length until a frame
    // header turns up. No picture data is decoded.
    std::ifstream in(p, std::ios::binary);
    unsigned char b[2];
    if (!in.read(reinterpret_cast<char*>(b), 2) || b[0] != 0xff || b[1] != 0xd8) return false;
    for (;;) {
        int c = in.get();
        while (c == 0xff) c = in.get();  // fill bytes before a marker
        if (c == EOF) return false;
        unsigned char seg[2];
        if (!in.read(reinterpret_cast<char*>(seg), 2)) return false;
        int len = (seg[0] << 8) | seg[1];
        // The length counts its own two bytes, so anything below 2 is damage and would make the
        // seek below go backwards.
        if (len < 2) return false;
        // Start-of-frame markers, except the huffman, arithmetic and hierarchical tables in their range.
        if (c >= 0xc0 && c <= 0xcf && c != 0xc4 && c != 0xc8 && c != 0xcc) {
            // One byte of sample precision comes first, then the height and only then the width,
            // two bytes each.
            unsigned char f[5];
            if (!in.read(reinterpret_cast<char*>(f), 5)) return false;
            h = (f[1] << 8) | f[2];
            w = (f[3] << 8) | f[4];
            return w > 0 && h > 0;
        }
        // Two bytes of the segment are already consumed by reading its length: a length of 16
        // leaves 14 to skip before the next marker.
        in.seekg(len - 2, std::ios::cur);
        if (!in) return false;
    }
}

// Bounds on what a symbol file may say. A screen or a level graphic spans a few thousand pixels and a
// timeline a few hundred frames; far beyond that a number is damage, and passing it on would reach the
// physics engine as a degenerate shape or an allocation as a size.
constexpr double MAX_PLACE = 10000;     // x, y: logical pixels from the parent's origin
constexpr double MAX_SIZE = 10000;      // w, h, text boxes, corner radius
constexpr double MAX_SCALE = 100;       // scaleX, scaleY
constexpr double MAX_ROTATION = 36000;  // degrees
constexpr double MAX_FONT = 1000;       // font size in logical pixels
constexpr int MAX_FRAMES = 10000;
constexpr int MAX_TREE = 100000;

std::string shortNum(double v) {
    // Prints without trailing zeros, so a limit shows in an error message as 10000 and not as
    // 10000.000000.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// A number within [lo, hi]; NaN and infinity are refused with the rest.
double num(const json& j, const char* k, double def, double lo = -MAX_PLACE, double hi = MAX_PLACE) {
    // The default is returned without a range check, so a caller can pass a value outside the
    // range to mean "not given", as parseChild does with -1 for w and h.
    auto it = j.find(k);
    if (it == j.end()) return def;
    if (!it->is_number()) throw ArtError(std::string("'") + k + "' must be a number");
    double v = it->get<double>();
    // Written as a negated "inside" test because every comparison with NaN is false; testing v <
    // lo || v > hi would let NaN through.
    if (!(v >= lo && v <= hi))
        throw ArtError(std::string("'") + k + "' is " + shortNum(v) + ", outside " + shortNum(lo) + " to " +
                       shortNum(hi));
    return v;
}

// A frame number: a whole number within [lo, MAX_FRAMES], checked before it becomes an int.
int frameNum(const json& j, const char* k, int def, int lo = 1) {
    auto it = j.find(k);
    if (it == j.end()) return def;
    if (!it->is_number()) throw ArtError(std::string("'") + k + "' must be a number");
    // Read as a double so that a huge or fractional number is refused before the cast: 3 and 3.0
    // both pass, 2.5 and 1e12 throw.
    double v = it->get<double>();
    if (!(v >= lo && v <= MAX_FRAMES) || v != std::floor(v))
        throw ArtError(std::string("'") + k + "' is " + shortNum(v) + ", not a frame number from " +
                       std::to_string(lo) + " to " + std::to_string(MAX_FRAMES));
    return static_cast<int>(v);
}

std::string str(const json& j, const char* k, const std::string& def = "") {
    auto it = j.find(k);
    if (it == j.end()) return def;
    if (!it->is_string()) throw ArtError(std::string("'") + k + "' must be a string");
    return it->get<std::string>();
}

bool flag(const json& j, const char* k, bool def) {
    auto it = j.find(k);
    if (it == j.end()) return def;
    if (!it->is_boolean()) throw ArtError(std::string("'") + k + "' must be true or false");
    return it->get<bool>();
}

// Keeps "absent" apart from a number, so a key that leaves a property out has no say in it when
// lerpKey runs. The 0 handed to num is never returned, since the name is known to be there.
std::optional<double> optNum(const json& j, const char* k, double lo, double hi) {
    if (!j.contains(k)) return std::nullopt;
    return num(j, k, 0, lo, hi);
}

// Reads every field whatever the child's type, filling in defaults, and checks at the end what the
// particular type cannot do without. Errors carry only the child's name; parseFile adds the file
// and the symbol.
ChildDef parseChild(const json& j) {
    if (!j.is_object()) throw ArtError("a child must be an object");
    ChildDef c;
    c.type = str(j, "type");
    static const std::set<std::string> types = {"image", "symbol", "text", "marker", "rect"};
    if (!types.count(c.type)) throw ArtError("unknown child type '" + c.type + "'");
    c.name = str(j, "name");
    c.from = frameNum(j, "from", 1);
    // INT_MAX stands for a span with no end. parseFile leaves it out when it works out how many
    // frames the symbol has.
    c.to = j.contains("to") ? frameNum(j, "to", INT_MAX) : INT_MAX;
    // An end before the start is refused here; from equal to to is a span of one frame and passes.
    if (c.from < 1 || c.to < c.from) throw ArtError("bad frame span of child '" + c.name + "'");
    c.x = num(j, "x", 0);
    c.y = num(j, "y", 0);
    c.rotation = num(j, "rotation", 0, -MAX_ROTATION, MAX_ROTATION);
    c.scaleX = num(j, "scaleX", 1, -MAX_SCALE, MAX_SCALE);
    c.scaleY = num(j, "scaleY", 1, -MAX_SCALE, MAX_SCALE);
    c.alpha = num(j, "alpha", 1, 0, 1);
    c.visible = flag(j, "visible", true);
    if (j.contains("keys")) {
        if (!j["keys"].is_array()) throw ArtError("'keys' must be a list");
        if (j["keys"].size() > static_cast<size_t>(MAX_FRAMES)) throw ArtError("'keys' lists more keys than frames");
        for (auto& k : j["keys"]) {
            if (!k.is_object()) throw ArtError("a key must be an object");
            KeyDef kd;
            kd.frame = frameNum(k, "frame", 1);
            kd.x = optNum(k, "x", -MAX_PLACE, MAX_PLACE);
            kd.y = optNum(k, "y", -MAX_PLACE, MAX_PLACE);
            kd.rotation = optNum(k, "rotation", -MAX_ROTATION, MAX_ROTATION);
            kd.scaleX = optNum(k, "scaleX", -MAX_SCALE, MAX_SCALE);
            kd.scaleY = optNum(k, "scaleY", -MAX_SCALE, MAX_SCALE);
            kd.alpha = optNum(k, "alpha", 0, 1);
            c.keys.push_back(kd);
        }
        // lerpKey takes the last match as the key before a frame and the first match as the key
        // after it, which only works on keys in frame order.
        std::sort(c.keys.begin(), c.keys.end(), [](auto& a, auto& b) { return a.frame < b.frame; });
    }
    c.src = str(j, "src");
    // The default of -1 lies outside the allowed range and so can only mean that the file gave no
    // size. An image then takes the picture's own size, while a marker or rect is refused below.
    c.w = num(j, "w", -1, 0, MAX_SIZE);
    c.h = num(j, "h", -1, 0, MAX_SIZE);
    c.center = flag(j, "center", false);
    c.symbol = str(j, "symbol");
    // Frame 0 is allowed here, unlike elsewhere, and is also the default: instantiateChild moves
    // the nested clip only for a frame above 0.
    c.frame = frameNum(j, "frame", 0, 0);
    c.text = str(j, "text");
    c.width = num(j, "width", 100, 0, MAX_SIZE);
    c.height = num(j, "height", 20, 0, MAX_SIZE);
    c.format.size = num(j, "size", 16, 1, MAX_FONT);
    c.format.font = str(j, "font", "bold");
    c.format.align = str(j, "align", "left");
    c.format.valign = str(j, "valign", "top");
    c.format.wrap = flag(j, "wrap", false);
    std::string color = str(j, "color", c.type == "text" ? "#000000" : "#000000");
    uint32_t col = parseColor(color, 0);
    // A result of 0 counts as a refused colour, except for the one spelling whose value is meant
    // to be 0.
    if (col == 0 && color != "#00000000") throw ArtError("bad colour '" + color + "'");
    c.format.color = col;
    c.color = col;
    c.radius = num(j, "radius", 0, 0, MAX_SIZE);
    if (c.type == "image" && c.src.empty()) throw ArtError("image child '" + c.name + "' has no src");
    if (c.type == "symbol" && c.symbol.empty()) throw ArtError("symbol child '" + c.name + "' names no symbol");
    if ((c.type == "marker" || c.type == "rect") && (c.w < 0 || c.h < 0))
        throw ArtError(c.type + " child '" + c.name + "' needs w and h");
    return c;
}

template <typename T>
double lerpKey(const std::vector<KeyDef>& keys, int frame, std::optional<double> KeyDef::*field, bool& found) {
    const KeyDef* before = nullptr;
    const KeyDef* after = nullptr;
    for (auto& k : keys) {
        // A key that does not set this property is passed over, so x can run from frame 1 to 20
        // straight across a key at 10 that sets only alpha.
        if (!(k.*field)) continue;
        if (k.frame <= frame) before = &k;
        if (k.frame >= frame && !after) after = &k;
    }
    found = before || after;
    // Ahead of the first key its value already holds, and past the last key the last value stays;
    // nothing is extrapolated.
    if (!before) return after ? *(after->*field) : 0;
    // When a single key sits exactly on the frame, both pointers name it, and returning here keeps
    // the division below from being by zero.
    if (!after || after == before) return *(before->*field);
    double t = double(frame - before->frame) / double(after->frame - before->frame);
    return *(before->*field) + (*(after->*field) - *(before->*field)) * t;
}

std::vector<std::pair<const void*, LoadProgress::Fn>>& progressListeners() {
    // A static inside the function is built on first use, so a listener can be added during the
    // start-up of another source file without depending on initialisation order.
    static std::vector<std::pair<const void*, LoadProgress::Fn>> l;
    return l;
}

}  // namespace

void applyKeys(const ChildDef& cd, int frame, DisplayObject& o) {
    // Sets only the properties for which lerpKey found a key; the others keep what the object
    // already has, such as the values from instantiateChild.
    bool f;
    double v;
    v = lerpKey<double>(cd.keys, frame, &KeyDef::x, f);
    if (f) o.setX(v);
    v = lerpKey<double>(cd.keys, frame, &KeyDef::y, f);
    if (f) o.setY(v);
    v = lerpKey<double>(cd.keys, frame, &KeyDef::rotation, f);
    if (f) o.setRotation(v);
    v = lerpKey<double>(cd.keys, frame, &KeyDef::scaleX, f);
    if (f) o.setScaleX(v);
    v = lerpKey<double>(cd.keys, frame, &KeyDef::scaleY, f);
    if (f) o.setScaleY(v);
    v = lerpKey<double>(cd.keys, frame, &KeyDef::alpha, f);
    if (f) o.setAlpha(v);
}

void LoadProgress::add(const void* owner, Fn fn) {
    // An owner has one listener at most: a second add with the same owner is ignored and the first
    // function stays.
    for (auto& [o, f] : progressListeners())
        if (o == owner) return;
    progressListeners().emplace_back(owner, std::move(fn));
}
void LoadProgress::remove(const void* owner) {
    std::erase_if(progressListeners(), [&](auto& p) { return p.first == owner; });
}
void LoadProgress::notify(double loaded, double total) {
    // Runs over a copy because a listener may add or remove listeners while it is called, which
    // would invalidate a loop over the real list. One removed during this call may still be called
    // once from the copy.
    auto copy = progressListeners();
    for (auto& [o, f] : copy) f(loaded, total);
}

// One worker that decodes a list of pictures in order. It touches only its own members and never
// the library's maps; collectDecoded moves the results over on the caller's side.
struct SymbolLibrary::DecodeThread {
    // Filled completely before the thread starts and not changed afterwards, which is why it needs
    // no lock.
    std::vector<std::pair<std::string, fs::path>> work;
    std::mutex mutex;
    std::vector<std::pair<std::string, SDL_Surface*>> done;  // guarded by mutex
    size_t finished = 0;                                    // guarded by mutex
    std::atomic<bool> cancel{false};
    std::thread thread;

    void run() {
        for (auto& [key, path] : work) {
            // Checked between pictures only, so a cancelled worker still finishes the one it is
            // decoding.
            if (cancel) break;
            // Decoding happens before the lock is taken, so collectDecoded never waits for a whole
            // picture. A failed picture is handed over as null and still counts as finished,
            // otherwise the queue would never be complete.
            SDL_Surface* s = IMG_Load(path.string().c_str());
            std::lock_guard<std::mutex> lock(mutex);
            done.emplace_back(key, s);
            ++finished;
        }
        // SDL keeps its error text in thread-local storage that only this call frees for a std::thread.
        SDL_TLSCleanup();
    }
};

// One picture decoding on a worker of its own; the worker only reads the file.
struct SymbolLibrary::Prefetch {
    std::thread thread;
    // Set after surface is written, so whoever sees it true can also see the finished surface.
    std::atomic<bool> done{false};
    SDL_Surface* surface = nullptr;
};

namespace {
bool& backgroundDecodingFlag() {
    static bool on = false;
    return on;
}
}  // namespace

void SymbolLibrary::setBackgroundDecoding(bool on) { backgroundDecodingFlag() = on; }
bool SymbolLibrary::backgroundDecoding() { return backgroundDecodingFlag(); }

SymbolLibrary::SymbolLibrary() = default;
// Destroying a std::thread that is still joinable ends the program, so each worker is joined
// before its owner goes away.
SymbolLibrary::~SymbolLibrary() {
    stopDecodeThread();
    for (auto& [k, p] : prefetching_)
        if (p->thread.joinable()) p->thread.join();
}

// Names pictures that beginDecoding leaves out of the queue unless its caller asks for them first.
// load() empties this set through clear(), so it has to be set after loading and before
// beginDecoding.
void SymbolLibrary::setOnDemand(const std::set<std::string>& keys) { onDemand_ = keys; }

bool SymbolLibrary::isDecoded(const std::string& key) const {
    auto it = images_.find(key);
    return it != images_.end() && it->second.surface;
}

// Moves the result of one prefetch into the picture index. Returns false when there is none for
// the key, or when it is still running and wait is false; with wait true it blocks until the
// worker ends.
bool SymbolLibrary::takePrefetched(const std::string& key, bool wait) {
    auto it = prefetching_.find(key);
    if (it == prefetching_.end()) return false;
    Prefetch& p = *it->second;
    if (!wait && !p.done) return false;
    if (p.thread.joinable()) p.thread.join();
    ImageInfo& img = images_[key];
    // The picture may have been decoded by another route meanwhile, for example through
    // collectDecoded. The surface already in the index stays, since it may have been handed out,
    // and the duplicate is freed.
    if (img.surface) {
        if (p.surface) SDL_FreeSurface(p.surface);
    } else if (p.surface) {
        img.surface = p.surface;
    } else if (!img.failed) {
        img.failed = true;
        std::fprintf(stderr, "haulerbay: cannot decode %s\n", img.path.string().c_str());
    }
    // Erasing destroys the Prefetch that p refers to, so it comes after the join and after the
    // surface has been taken over.
    prefetching_.erase(it);
    return true;
}

void SymbolLibrary::prefetch(const std::vector<std::string>& keys, bool background) {
    for (const auto& key : keys) {
        auto it = images_.find(key);
        // Skips unknown, decoded and failed pictures and those already on a worker, so asking for
        // the same keys repeatedly costs little and starts no second thread.
        if (it == images_.end() || it->second.surface || it->second.failed || prefetching_.count(key)) continue;
        if (!background) {
            surface(key);
            continue;
        }
        auto p = std::make_unique<Prefetch>();
        Prefetch* raw = p.get();
        // The worker gets its own copy of the path, so it does not read the index while the caller
        // changes it.
        fs::path path = it->second.path;
        raw->thread = std::thread([raw, path] {
            raw->surface = IMG_Load(path.string().c_str());
            raw->done = true;
        });
        // Moving the unique_ptr leaves the Prefetch at the same address, so the worker's raw
        // pointer stays valid.
        prefetching_[key] = std::move(p);
    }
}

void SymbolLibrary::collectPrefetched() {
    // The keys are gathered first because takePrefetched erases from prefetching_, which would
    // break a loop running over it.
    std::vector<std::string> ready;
    for (auto& [k, p] : prefetching_)
        if (p->done) ready.push_back(k);
    for (auto& k : ready) takePrefetched(k, false);
}

void SymbolLibrary::release(const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
        // A prefetch still under way is finished and taken first; left alone, it would put the
        // surface back after the release.
        takePrefetched(key, true);
        auto it = images_.find(key);
        if (it == images_.end() || !it->second.surface) continue;
        SDL_FreeSurface(it->second.surface);
        // The index entry stays with its size and path, so surface() decodes the picture again
        // when it is next asked for.
        it->second.surface = nullptr;
    }
}

void SymbolLibrary::stopDecodeThread() {
    if (!decodeThread_) return;
    // Cancel comes before the join, which limits the wait to the picture in progress. After the
    // join nobody else uses done, so the results not yet collected can be freed without the lock.
    decodeThread_->cancel = true;
    if (decodeThread_->thread.joinable()) decodeThread_->thread.join();
    for (auto& [key, s] : decodeThread_->done)
        if (s) SDL_FreeSurface(s);
    decodeThread_.reset();
}

// Hands the rest of the queue, from decodeNext_ on, to one worker. decodeNext_ runs to the end at
// once, so from then on collectDecoded tells whether the work is finished, not decodeSome.
void SymbolLibrary::startDecodeThread() {
    stopDecodeThread();
    auto t = std::make_unique<DecodeThread>();
    for (; decodeNext_ < decodeQueue_.size(); ++decodeNext_) {
        const std::string& key = decodeQueue_[decodeNext_];
        const ImageInfo& img = images_[key];
        // Pictures that are decoded or have failed need no work and count towards the progress
        // right away; the bytes of the others are added when collectDecoded receives them.
        if (!img.surface && !img.failed) t->work.emplace_back(key, img.path);
        else bytesLoaded_ += img.bytes;
    }
    decodeThread_ = std::move(t);
    // The thread starts last, once the work list is complete and decodeThread_ owns the object it
    // runs on.
    decodeThread_->thread = std::thread([d = decodeThread_.get()] { d->run(); });
}

bool SymbolLibrary::collectDecoded() {
    // Without a worker the answer depends on the queue alone: true when decodeSome or an earlier
    // worker has passed all of it.
    if (!decodeThread_) return decodeNext_ >= decodeQueue_.size();
    std::vector<std::pair<std::string, SDL_Surface*>> ready;
    bool all;
    {
        std::lock_guard<std::mutex> lock(decodeThread_->mutex);
        // Swapping empties the shared list in one short step. Reading finished under the same lock
        // means that when all is true, ready holds every result still outstanding.
        ready.swap(decodeThread_->done);
        all = decodeThread_->finished == decodeThread_->work.size();
    }
    for (auto& [key, s] : ready) {
        ImageInfo& img = images_[key];
        bytesLoaded_ += img.bytes;
        if (!s) {
            // Reported only once: surface() may have tried the same picture and marked it as
            // failed already.
            if (!img.surface && !img.failed) {
                img.failed = true;
                std::fprintf(stderr, "haulerbay: cannot decode %s\n", img.path.string().c_str());
            }
        } else if (img.surface) {
            SDL_FreeSurface(s);  // drawn before the worker got to it, and decoded then
        } else {
            img.surface = s;
        }
    }
    if (all) {
        if (decodeThread_->thread.joinable()) decodeThread_->thread.join();
        decodeThread_.reset();
    }
    return all;
}

SymbolLibrary& SymbolLibrary::instance() {
    // Allocated and never deleted, so the destructor of this shared instance does not run during
    // program exit.
    static SymbolLibrary* lib = new SymbolLibrary();
    return *lib;
}

void SymbolLibrary::addPicture(const std::string& key, SDL_Surface* surface) {
    if (!surface) return;
    // The library takes over the surface and frees it later. An earlier picture under the same key
    // is freed first, along with its size and failed mark.
    removePicture(key);
    ImageInfo& img = images_[key];
    img.w = surface->w;
    img.h = surface->h;
    // With no file behind it, the picture is weighed by its size in memory: a pitch of 400 bytes
    // over 50 rows makes 20000.
    img.bytes = static_cast<uintmax_t>(surface->pitch) * static_cast<uintmax_t>(surface->h);
    img.surface = surface;
}

void SymbolLibrary::removePicture(const std::string& key) {
    auto it = images_.find(key);
    if (it == images_.end()) return;
    if (it->second.surface) SDL_FreeSurface(it->second.surface);
    images_.erase(it);
}

void SymbolLibrary::clear() {
    // The workers are stopped and joined before anything is freed, and the surfaces they leave
    // behind are freed with the rest.
    stopDecodeThread();
    for (auto& [k, p] : prefetching_) {
        if (p->thread.joinable()) p->thread.join();
        if (p->surface) SDL_FreeSurface(p->surface);
    }
    prefetching_.clear();
    onDemand_.clear();
    for (auto& [k, img] : images_)
        if (img.surface) SDL_FreeSurface(img.surface);
    images_.clear();
    symbols_.clear();
    decodeQueue_.clear();
    decodeNext_ = 0;
    bytesLoaded_ = bytesTotal_ = 0;
    loaded_ = false;
}

// Starts from an empty library, then reads the symbols, indexes the pictures and checks one
// against the other. loaded_ is set last, so it stays false if anything throws on the way.
void SymbolLibrary::load(const fs::path& dir) {
    clear();
    assetDir_ = dir;
    fs::path symDir = dir / "art" / "symbols";
    std::error_code ec;
    if (!fs::is_directory(symDir, ec)) throw ArtError("art library not found: " + symDir.string());
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(symDir, ec))
        if (e.path().extension() == ".json") files.push_back(e.path());
    // Directory order is unspecified; sorting makes the files parse in the same order on every
    // machine, and so makes the same error come up first.
    std::sort(files.begin(), files.end());
    for (auto& f : files) parseFile(f);

    fs::path pngDir = dir / "png";
    if (fs::is_directory(pngDir, ec)) {
        for (auto& e : fs::recursive_directory_iterator(pngDir, ec)) {
            const auto ext = e.path().extension();
            if (ext != ".png" && ext != ".jpg") continue;
            fs::path rel = fs::relative(e.path(), pngDir, ec);
            // The key is the path below png without its extension, with forward slashes on every
            // platform: png/ui/star.png becomes ui/star. A star.jpg beside it would get the same
            // key and is refused.
            std::string key = rel.replace_extension().generic_string();
            if (images_.count(key))
                throw ArtError("two pictures named '" + key + "': " + images_[key].path.string() + " and " +
                               e.path().string());
            ImageInfo info;
            info.path = e.path();
            int w = 0, h = 0;
            if (ext == ".png" ? !pngSize(e.path(), w, h) : !jpegSize(e.path(), w, h))
                throw ArtError(std::string("not a ") + (ext == ".png" ? "PNG" : "JPEG") + " picture: " + e.path().string());
            // Pictures are drawn at two pixels per logical pixel, so a file of 200 by 100 is
            // placed as 100 by 50.
            info.w = w / 2.0;
            info.h = h / 2.0;
            // The file size serves as the picture's weight in the loading progress.
            info.bytes = fs::file_size(e.path(), ec);
            images_[key] = info;
        }
    }
    check();
    loaded_ = true;
}

void SymbolLibrary::parseFile(const fs::path& file) {
    json j;
    {
        std::ifstream in(file);
        if (!in) throw ArtError("cannot read " + file.string());
        try {
            j = json::parse(in);
        } catch (const std::exception& e) {
            throw ArtError(file.string() + ": " + e.what());
        }
    }
    if (!j.is_object() || !j.contains("symbols") || !j["symbols"].is_object())
        throw ArtError(file.string() + ": expected {\"symbols\": {...}}");
    for (auto& [name, sj] : j["symbols"].items()) {
        // Names are shared across all symbol files, so a repeat is an error that names both files,
        // not a silent replacement.
        if (symbols_.count(name))
            throw ArtError("symbol '" + name + "' is defined in both " + symbols_[name]->file + " and " +
                           file.string());
        auto def = std::make_shared<SymbolDef>();
        def->name = name;
        def->file = file.string();
        try {
            if (!sj.is_object()) throw ArtError("a symbol must be an object");
            std::string kind = str(sj, "kind", "clip");
            if (kind != "clip" && kind != "button") throw ArtError("unknown kind '" + kind + "'");
            def->button = kind == "button";
            if (sj.contains("children")) {
                if (!sj["children"].is_array()) throw ArtError("'children' must be a list");
                for (auto& cj : sj["children"]) def->children.push_back(parseChild(cj));
            }
            // Without a "frames" entry the symbol lasts until the latest frame its children
            // mention. A child from 3 with no end and a key at 12 gives 12; a symbol with no
            // children gets 1.
            int maxFrame = 1;
            for (auto& c : def->children) {
                if (c.from > maxFrame) maxFrame = c.from;
                if (c.to != INT_MAX && c.to > maxFrame) maxFrame = c.to;
                for (auto& k : c.keys) maxFrame = std::max(maxFrame, k.frame);
            }
            def->frames = frameNum(sj, "frames", maxFrame);
            if (sj.contains("stops")) {
                if (!sj["stops"].is_array()) throw ArtError("'stops' must list frame numbers");
                for (auto& s : sj["stops"]) {
                    if (!s.is_number_integer() || s.get<int64_t>() < 1 || s.get<int64_t>() > MAX_FRAMES)
                        throw ArtError("'stops' must list frame numbers from 1 to " + std::to_string(MAX_FRAMES));
                    def->stops.insert(static_cast<int>(s.get<int64_t>()));
                }
            }
            // Needs def->frames, so it comes after the count is settled; it adds to any frames
            // listed under "stops".
            if (flag(sj, "stopAll", false))
                for (int f = 1; f <= def->frames; ++f) def->stops.insert(f);
        } catch (const ArtError& e) {
            // Puts the file and symbol in front of the message, which the parsing helpers do not
            // know.
            throw ArtError(file.string() + ": symbol '" + name + "': " + e.what());
        }
        symbols_[name] = def;
    }
}

void SymbolLibrary::check() const {
    // Unknown names are ruled out first because the walks below use symbols_.at, which would throw
    // an error without the file or symbol name.
    for (auto& [name, def] : symbols_) {
        for (auto& c : def->children) {
            if (c.type == "symbol" && !symbols_.count(c.symbol))
                throw ArtError(def->file + ": symbol '" + name + "' uses unknown symbol '" + c.symbol + "'");
            if (c.type == "image" && !images_.count(c.src))
                throw ArtError(def->file + ": symbol '" + name + "' uses missing picture '" + c.src + "'");
        }
    }
    // A symbol that contains itself would never finish building. Each symbol is walked once: a symbol
    // on the current path is a cycle, one finished before is known to be free of them.
    std::map<std::string, bool> finished;  // false while on the current path
    std::function<void(const std::string&)> walk = [&](const std::string& n) {
        auto it = finished.find(n);
        if (it != finished.end()) {
            if (!it->second) throw ArtError(symbols_.at(n)->file + ": symbol '" + n + "' contains itself");
            return;
        }
        finished[n] = false;
        for (auto& c : symbols_.at(n)->children)
            if (c.type == "symbol") walk(c.symbol);
        finished[n] = true;
    };
    for (auto& [name, def] : symbols_) walk(name);
    // Nesting multiplies: ten symbols each holding ten of the next build ten billion objects. A symbol
    // may build at most MAX_TREE objects over all its frames; the largest level graphic has a few hundred.
    std::map<std::string, double> size;
    // Counts the symbol itself plus everything below it: three images and two uses of a symbol of
    // size 5 give 1 + 3 + 10 = 14. It recurses without a guard and relies on the cycle check
    // above. The sum is a double because nested products can outgrow an int, and each symbol is
    // worked out once.
    std::function<double(const std::string&)> treeSize = [&](const std::string& n) {
        auto it = size.find(n);
        if (it != size.end()) return it->second;
        double total = 1;
        for (auto& c : symbols_.at(n)->children) total += c.type == "symbol" ? treeSize(c.symbol) : 1;
        size[n] = total;
        return total;
    };
    for (auto& [name, def] : symbols_)
        if (treeSize(name) > MAX_TREE)
            throw ArtError(def->file + ": symbol '" + name + "' builds more than " + std::to_string(MAX_TREE) +
                           " display objects with its nested symbols");
}

// Gives null for an unknown name, where create() throws. A caller that keeps the pointer keeps the
// definition alive even after clear().
std::shared_ptr<const SymbolDef> SymbolLibrary::def(const std::string& name) const {
    auto it = symbols_.find(name);
    return it == symbols_.end() ? nullptr : it->second;
}

std::vector<std::string> SymbolLibrary::symbolNames() const {
    std::vector<std::string> out;
    for (auto& [n, d] : symbols_) out.push_back(n);
    return out;
}

ClipPtr SymbolLibrary::create(const std::string& name) const {
    auto d = def(name);
    if (!d) throw ArtError("the art library has no symbol '" + name + "'");
    return std::make_shared<Clip>(d);
}

// Builds the object for one child and gives it its starting placement. The frame span and the keys
// are not looked at here; applyKeys sets the keyed values for a given frame.
DisplayObjectPtr SymbolLibrary::instantiateChild(const ChildDef& cd) const {
    DisplayObjectPtr o;
    if (cd.type == "symbol") {
        auto clip = create(cd.symbol);
        if (cd.frame > 0) clip->gotoAndStop(cd.frame);
        o = clip;
    } else if (cd.type == "image") {
        auto b = std::make_shared<Bitmap>();
        // Only the key is stored, so building a tree decodes no picture.
        b->image = cd.src;
        auto it = images_.find(cd.src);
        double iw = it != images_.end() ? it->second.w : 0, ih = it != images_.end() ? it->second.h : 0;
        // A size from the file wins, even 0; only the -1 of a missing size falls back to the
        // picture's logical size.
        b->w = cd.w >= 0 ? cd.w : iw;
        b->h = cd.h >= 0 ? cd.h : ih;
        if (cd.center) {
            // Half the final size, not the picture's own: an image set to 100 by 50 is registered
            // at 50, 25.
            b->regX = b->w / 2;
            b->regY = b->h / 2;
        }
        o = b;
    } else if (cd.type == "text") {
        auto t = std::make_shared<TextField>();
        t->text = cd.text;
        t->format = cd.format;
        t->boxWidth = cd.width;
        t->boxHeight = cd.height;
        o = t;
    } else if (cd.type == "marker") {
        auto m = std::make_shared<Marker>();
        m->w = cd.w;
        m->h = cd.h;
        o = m;
    } else {
        auto r = std::make_shared<RectShape>();
        r->w = cd.w;
        r->h = cd.h;
        r->radius = cd.radius;
        r->centered = cd.center;
        r->color = cd.color;
        o = r;
    }
    o->name = cd.name;
    o->setX(cd.x);
    o->setY(cd.y);
    o->setRotation(cd.rotation);
    o->setScaleX(cd.scaleX);
    o->setScaleY(cd.scaleY);
    o->setAlpha(cd.alpha);
    o->setVisible(cd.visible);
    return o;
}

ImageInfo* SymbolLibrary::image(const std::string& key) {
    auto it = images_.find(key);
    return it == images_.end() ? nullptr : &it->second;
}

// Decodes a picture the first time it is asked for and returns the stored surface afterwards. The
// surface still belongs to the library, and release() or removePicture() ends its life. Null means
// an unknown key or a picture that failed.
SDL_Surface* SymbolLibrary::surface(const std::string& key) {
    // A picture a worker is decoding is taken from it rather than decoded twice.
    if (!prefetching_.empty()) takePrefetched(key, true);
    ImageInfo* img = image(key);
    if (!img || img->failed) return nullptr;
    if (!img->surface) {
        SDL_Surface* s = IMG_Load(img->path.string().c_str());
        if (!s) {
            // The mark keeps a broken file from being read and reported again at every request.
            img->failed = true;
            std::fprintf(stderr, "haulerbay: cannot decode %s: %s\n", img->path.string().c_str(), IMG_GetError());
            return nullptr;
        }
        img->surface = s;
    }
    return img->surface;
}

std::vector<std::string> SymbolLibrary::imagesOf(const std::string& symbol) const {
    std::set<std::string> seen, out;
    std::function<void(const std::string&)> walk = [&](const std::string& n) {
        // A symbol used in several places is walked once. The result is sorted and free of
        // duplicates, and empty for an unknown symbol.
        if (!seen.insert(n).second) return;
        auto d = def(n);
        if (!d) return;
        for (auto& c : d->children) {
            if (c.type == "image") out.insert(c.src);
            if (c.type == "symbol") walk(c.symbol);
        }
    };
    walk(symbol);
    return {out.begin(), out.end()};
}

// Builds a fresh queue with the wanted pictures in front and the rest behind, then leaves the
// decoding to decodeSome or startDecodeThread. Any worker from before is stopped first, since its
// results belong to the old count.
void SymbolLibrary::beginDecoding(const std::vector<std::string>& first) {
    stopDecodeThread();
    decodeQueue_.clear();
    decodeNext_ = 0;
    bytesLoaded_ = bytesTotal_ = 0;
    std::set<std::string> queued;
    // Unknown and repeated keys are dropped. An on-demand picture named here is queued all the
    // same; the exclusion applies only to the rest below.
    for (auto& k : first)
        if (images_.count(k) && queued.insert(k).second) decodeQueue_.push_back(k);
    for (auto& [k, img] : images_)
        if (!onDemand_.count(k) && queued.insert(k).second) decodeQueue_.push_back(k);
    for (auto& k : decodeQueue_) bytesTotal_ += images_[k].bytes;
}

// Every queued picture counts once towards the progress as the queue passes it, whether it is
// decoded then or was decoded earlier because something drew it.
bool SymbolLibrary::decodeSome(int count) {
    while (count > 0 && decodeNext_ < decodeQueue_.size()) {
        const std::string& key = decodeQueue_[decodeNext_++];
        ImageInfo& img = images_[key];
        // Only pictures without a surface use up the count. With a count of 2 and a queue of A, B,
        // C where A is already decoded, one call passes A, decodes B and C and returns true.
        if (!img.surface) {
            surface(key);
            --count;
        }
        bytesLoaded_ += img.bytes;
    }
    return decodeNext_ >= decodeQueue_.size();
}

}  // namespace platform
