// The art library: symbol files loaded once, and fresh display trees created from them by name.
#pragma once

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/display/DisplayObject.h"

struct SDL_Surface;

namespace platform {

struct KeyDef {
    int frame = 1;
    std::optional<double> x, y, rotation, scaleX, scaleY, alpha;
};

struct ChildDef {
    std::string type;  // image, symbol, text, marker, rect
    std::string name;
    int from = 1, to = INT_MAX;
    double x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, alpha = 1;
    bool visible = true;
    std::vector<KeyDef> keys;
    // image
    std::string src;
    double w = -1, h = -1;
    bool center = false;
    // symbol
    std::string symbol;
    int frame = 0;
    // text
    std::string text;
    double width = 100, height = 20;
    TextFormat format;
    // rect
    uint32_t color = 0x000000ff;
    double radius = 0;
};

struct SymbolDef {
    std::string name;
    std::string file;  // where it was defined, for messages
    bool button = false;
    int frames = 1;
    std::set<int> stops;
    std::vector<ChildDef> children;
};

struct ImageInfo {
    std::filesystem::path path;
    double w = 0, h = 0;        // logical size (half the PNG's pixels)
    uintmax_t bytes = 0;
    SDL_Surface* surface = nullptr;  // decoded pixels, once loaded
    bool failed = false;
};

class ArtError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SymbolLibrary {
public:
    static SymbolLibrary& instance();

    // Reads every symbol file under <dir>/art/symbols and indexes the pictures under <dir>/png.
    // Bad art (unreadable JSON, a duplicate name, a reference to a missing symbol or picture)
    // throws ArtError naming the file and the symbol.
    void load(const std::filesystem::path& assetDir);
    bool loaded() const { return loaded_; }
    const std::filesystem::path& assetDir() const { return assetDir_; }

    bool has(const std::string& name) const { return symbols_.count(name) > 0; }
    std::shared_ptr<const SymbolDef> def(const std::string& name) const;
    std::vector<std::string> symbolNames() const;
    // A fresh instance of the named symbol; its name is left empty. Throws ArtError when unknown.
    ClipPtr create(const std::string& name) const;
    DisplayObjectPtr instantiateChild(const ChildDef& cd) const;

    // Pictures. `image` returns nullptr for an unknown key.
    ImageInfo* image(const std::string& key);
    // Decodes the picture now if it is not decoded yet; nullptr when it cannot be.
    SDL_Surface* surface(const std::string& key);

    // Decoding of the pictures spread over frames, reporting progress in bytes.
    // `first` pictures (for example those of the loading screen) are decoded before the others.
    void beginDecoding(const std::vector<std::string>& first = {});
    // Decodes up to `count` pictures; returns true once everything is decoded.
    bool decodeSome(int count);
    // Decodes the rest of the queue on a worker thread instead, so no frame waits on a large picture.
    // The worker only reads files; `collectDecoded`, called from the frame loop, hands its results
    // over to the library. Returns true once everything is decoded.
    void startDecodeThread();
    bool collectDecoded();
    // Ends the worker thread, if any, dropping what it has not handed over.
    void stopDecodeThread();
    uintmax_t bytesLoaded() const { return bytesLoaded_; }
    uintmax_t bytesTotal() const { return bytesTotal_; }
    // Pictures left out of the start-up decoding: each is decoded when `prefetch` asks for it (or when it
    // is drawn) and freed again by `release`. Levels keep their large backgrounds this way, so that
    // only the level being played has its background in memory.
    void setOnDemand(const std::set<std::string>& keys);
    bool isOnDemand(const std::string& key) const { return onDemand_.count(key) > 0; }
    const std::set<std::string>& onDemandPictures() const { return onDemand_; }
    // Starts decoding the pictures now: on a worker thread when `background` (the frame that draws one
    // first takes it over, waiting only for what is left), otherwise at once on this thread.
    void prefetch(const std::vector<std::string>& keys, bool background);
    // Hands finished background decodes over to the library; called once a frame.
    void collectPrefetched();
    // Frees the decoded pixels of the pictures; one drawn again is decoded again.
    void release(const std::vector<std::string>& keys);
    bool isDecoded(const std::string& key) const;
    // Whether pictures may be decoded on worker threads (the desktop); headless runs decode in step.
    static void setBackgroundDecoding(bool on);
    static bool backgroundDecoding();

    // The pictures a symbol uses, itself and nested.
    std::vector<std::string> imagesOf(const std::string& symbol) const;

    // Pictures that arrive while the game runs (the promotion feed's): the library takes the surface
    // and draws it under `key` like any drawing, until it is removed.
    void addPicture(const std::string& key, SDL_Surface* surface);
    void removePicture(const std::string& key);

    // Frees everything (tests).
    void clear();

private:
    SymbolLibrary();
    ~SymbolLibrary();
    void parseFile(const std::filesystem::path& file);
    void check() const;
    std::filesystem::path assetDir_;
    bool loaded_ = false;
    std::map<std::string, std::shared_ptr<SymbolDef>> symbols_;
    std::map<std::string, ImageInfo> images_;
    std::vector<std::string> decodeQueue_;
    size_t decodeNext_ = 0;
    struct DecodeThread;
    std::unique_ptr<DecodeThread> decodeThread_;
    uintmax_t bytesLoaded_ = 0, bytesTotal_ = 0;
    std::set<std::string> onDemand_;
    struct Prefetch;
    std::map<std::string, std::unique_ptr<Prefetch>> prefetching_;
    // Takes over the worker's result for `key`, waiting for it when `wait`; true when there was one.
    bool takePrefetched(const std::string& key, bool wait);
};

// Writes the keyed properties of `cd` for `frame` onto `o`.
void applyKeys(const ChildDef& cd, int frame, DisplayObject& o);

// Listeners of the art's load progress (bytes loaded, bytes total).
struct LoadProgress {
    using Fn = std::function<void(double, double)>;
    static void add(const void* owner, Fn fn);
    static void remove(const void* owner);
    static void notify(double loaded, double total);
};

}  // namespace platform
