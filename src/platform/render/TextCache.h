// Text pictures for the renderers: the shipped fonts at the sizes in use, and rendered texts kept as textures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace platform {

class TextCache {
public:
    // A rendered text: white glyphs on transparent, tinted when drawn.
    struct Entry {
        SDL_Texture* texture = nullptr;  // nullptr when the text could not be rendered
        int width = 0, height = 0;       // pixels
        uint64_t lastUsed = 0;
    };

    // Textures unused for this many frames are dropped, and no more than this many are kept.
    static constexpr uint64_t TEXT_FRAMES = 300;
    static constexpr size_t MAX_TEXTS = 400;
    // Largest glyph size rendered; bigger texts are drawn magnified.
    static constexpr int MAX_PIXEL_SIZE = 512;

    TextCache();
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // Textures belong to one SDL renderer; changing it drops them.
    void setRenderer(SDL_Renderer* renderer);

    // `text` in the named font ("regular", "bold" or "black") at `pixelSize`. With `wrap`, lines break
    // at `wrapWidth` pixels, aligned by `align`. Returns nullptr when nothing can be drawn
    // (empty text, missing font); a missing font is reported once on stderr.
    const Entry* get(const std::string& text, const std::string& font, int pixelSize, bool wrap, int wrapWidth,
                     const std::string& align, uint64_t frame);

    // Drops what has not been used lately; call once per frame.
    void evict(uint64_t frame);
    void clear();
    size_t size() const { return entries_.size(); }
    size_t openFonts() const;

private:
    struct FontFile {
        std::vector<char> bytes;  // the file stays in memory, so each size opens without disk access
        bool missing = false;
        std::map<int, std::pair<TTF_Font*, uint64_t>> sizes;  // pixel size -> font, last use
    };
    FontFile* fontFile(const std::string& font);
    TTF_Font* openFont(const std::string& font, int pixelSize, uint64_t frame);
    void closeFonts();

    SDL_Renderer* renderer_ = nullptr;
    bool ttfStarted_ = false;
    std::filesystem::path fontDir_;
    std::map<std::string, FontFile> fonts_;  // by file name
    std::set<std::string> reported_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace platform
