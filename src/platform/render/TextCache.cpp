// Fonts opened from memory per pixel size, and text textures kept while they are in use.
#include "platform/render/TextCache.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/display/SymbolLibrary.h"

namespace platform {

namespace {

// Any name other than "regular" and "black" gets the bold file, so unknown names still draw and
// share bold's cached texts. fontFile reports such names.
const char* fontFileName(const std::string& font) {
    if (font == "regular") return "Lato-Regular.ttf";
    if (font == "black") return "Lato-Black.ttf";
    return "Lato-Bold.ttf";
}

// Anything but "center" and "right" counts as left.
int wrappedAlign(const std::string& align) {
    if (align == "center") return TTF_WRAPPED_ALIGN_CENTER;
    if (align == "right") return TTF_WRAPPED_ALIGN_RIGHT;
    return TTF_WRAPPED_ALIGN_LEFT;
}

}  // namespace

TextCache::TextCache() {
    // The font engine counts its starts, so every cache holds it open until its fonts are closed.
    if (TTF_Init() == 0) ttfStarted_ = true;
    else std::fprintf(stderr, "haulerbay: cannot start the font engine: %s\n", TTF_GetError());
}

// Fonts must be closed while the engine still runs, so TTF_Quit comes last, and only when this
// cache's own start succeeded.
TextCache::~TextCache() {
    clear();
    closeFonts();
    if (ttfStarted_) TTF_Quit();
}

// Textures belong to the renderer that made them, so a change drops them all first. Setting the
// same renderer again keeps the cache. Fonts don't depend on the renderer and stay open.
void TextCache::setRenderer(SDL_Renderer* renderer) {
    if (renderer == renderer_) return;
    clear();
    renderer_ = renderer;
}

void TextCache::clear() {
    for (auto& [k, e] : entries_)
        if (e.texture) SDL_DestroyTexture(e.texture);
    entries_.clear();
}

// The open fonts read from the bytes held in their FontFile, so each is closed before the map
// frees those bytes.
void TextCache::closeFonts() {
    for (auto& [name, f] : fonts_)
        for (auto& [px, font] : f.sizes) TTF_CloseFont(font.first);
    fonts_.clear();
}

// Counts sizes rather than files: one file open at 12 and 18 pixels counts as two.
size_t TextCache::openFonts() const {
    size_t n = 0;
    for (auto& [name, f] : fonts_) n += f.sizes.size();
    return n;
}

TextCache::FontFile* TextCache::fontFile(const std::string& font) {
    // A library loaded from elsewhere brings its own fonts.
    std::filesystem::path dir = SymbolLibrary::instance().assetDir() / "fonts";
    if (dir != fontDir_) {
        // Text keys hold the font's file name but not its directory, so pictures made with the old
        // fonts would match the new ones. Clearing the reports lets problems in the new directory
        // be told once again.
        clear();
        closeFonts();
        reported_.clear();
        fontDir_ = dir;
    }
    std::string file = fontFileName(font);
    if (font != "regular" && font != "bold" && font != "black" && reported_.insert("name:" + font).second)
        std::fprintf(stderr, "haulerbay: unknown font '%s', using bold\n", font.c_str());
    auto it = fonts_.find(file);
    if (it == fonts_.end()) {
        FontFile f;
        std::filesystem::path path = dir / file;
        std::ifstream in(path, std::ios::binary);
        if (in) f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) f.bytes.clear();
        // An unreadable or empty file still gets an entry, so the disk isn't tried again until the
        // directory changes.
        f.missing = f.bytes.empty();
        if (f.missing && reported_.insert(path.string()).second)
            std::fprintf(stderr, "haulerbay: font missing: %s; its texts are not drawn\n", path.string().c_str());
        it = fonts_.emplace(file, std::move(f)).first;
    }
    return &it->second;
}

TTF_Font* TextCache::openFont(const std::string& font, int pixelSize, uint64_t frame) {
    if (!ttfStarted_) return nullptr;
    FontFile* f = fontFile(font);
    if (f->missing) return nullptr;
    auto it = f->sizes.find(pixelSize);
    if (it != f->sizes.end()) {
        it->second.second = frame;
        return it->second.first;
    }
    // SDL reads these bytes in place without copying them, so they must outlive every font opened
    // from them.
    SDL_RWops* rw = SDL_RWFromConstMem(f->bytes.data(), static_cast<int>(f->bytes.size()));
    // The 1 hands the stream to SDL_ttf, which closes it even when opening fails.
    TTF_Font* ttf = rw ? TTF_OpenFontRW(rw, 1, pixelSize) : nullptr;
    if (!ttf) {
        if (reported_.insert("open:" + std::string(fontFileName(font))).second)
            std::fprintf(stderr, "haulerbay: cannot open font %s: %s\n", fontFileName(font), TTF_GetError());
        // This marks the whole file, so later requests at other sizes also return null without
        // another try.
        f->missing = true;
        return nullptr;
    }
    f->sizes[pixelSize] = {ttf, frame};
    return ttf;
}

// Returns the cached picture of a text, making it on first use, or null when there is nothing to
// draw. The cache owns the entry and its texture; a later evict or clear may destroy them, so
// callers shouldn't keep the pointer across frames.
const TextCache::Entry* TextCache::get(const std::string& text, const std::string& font, int pixelSize, bool wrap,
                                       int wrapWidth, const std::string& align, uint64_t frame) {
    if (text.empty() || !renderer_ || pixelSize < 1) return nullptr;
    // Clamping before the key is built lets all larger sizes share one entry. Its width and height
    // are then those of the clamped size.
    pixelSize = std::min(pixelSize, MAX_PIXEL_SIZE);
    bool multiline = wrap || text.find('\n') != std::string::npos;
    // Width 0 makes SDL_ttf break only at the newlines in the text.
    if (!wrap) wrapWidth = 0;
    // "Hi" in black at 24 pixels, wrapped at 200 and centred, gives Lato-Black.ttf, 24, 200,
    // center, Hi, joined by the separator. An unwrapped single line has "-" for width and
    // alignment, which don't affect it.
    std::string key = std::string(fontFileName(font)) + '\x1f' + std::to_string(pixelSize) + '\x1f' +
                      (multiline ? std::to_string(wrapWidth) + '\x1f' + align : std::string("-")) + '\x1f' + text;
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        it->second.lastUsed = frame;
        return it->second.texture ? &it->second : nullptr;
    }
    TTF_Font* ttf = openFont(font, pixelSize, frame);
    if (!ttf) return nullptr;
    // Colour isn't part of the key: white pixels can be tinted when drawn, so one texture serves
    // any colour.
    const SDL_Color white = {255, 255, 255, 255};
    SDL_Surface* s = nullptr;
    if (multiline) {
        // Alignment is a setting of the font object, which other texts share, so it is set before
        // each wrapped rendering.
        TTF_SetFontWrappedAlign(ttf, wrappedAlign(align));
        s = TTF_RenderUTF8_Blended_Wrapped(ttf, text.c_str(), white, static_cast<Uint32>(std::max(0, wrapWidth)));
    } else {
        s = TTF_RenderUTF8_Blended(ttf, text.c_str(), white);
    }
    Entry e;
    e.lastUsed = frame;
    if (s) {
        e.texture = SDL_CreateTextureFromSurface(renderer_, s);
        e.width = s->w;
        e.height = s->h;
        SDL_FreeSurface(s);
        if (e.texture) {
            SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(e.texture, SDL_ScaleModeLinear);
        }
    }
    // A text that cannot be drawn (only blanks, too large) is remembered too, so it is not retried every frame.
    auto& slot = entries_[key] = e;
    return slot.texture ? &slot : nullptr;
}

void TextCache::evict(uint64_t frame) {
    // Adding to lastUsed, rather than subtracting from frame, avoids unsigned wraparound in the
    // first frames.
    auto stale = [&](uint64_t lastUsed) { return lastUsed + TEXT_FRAMES < frame; };
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (stale(it->second.lastUsed)) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    if (entries_.size() > MAX_TEXTS) {
        // Too many texts in use lately (say a counter that changes every frame): drop the oldest,
        // but never one drawn in this frame.
        std::vector<std::pair<uint64_t, std::string>> order;
        for (auto& [k, e] : entries_)
            if (e.lastUsed < frame) order.emplace_back(e.lastUsed, k);
        std::sort(order.begin(), order.end());
        size_t excess = entries_.size() - MAX_TEXTS;
        // With 5 texts too many but only 3 older than this frame, 3 go and the cache stays 2 over
        // its limit.
        for (size_t i = 0; i < order.size() && i < excess; ++i) {
            auto it = entries_.find(order[i].second);
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            entries_.erase(it);
        }
    }
    // A text found in the cache doesn't refresh its font, so a size can close while its texts live
    // on. The file's bytes stay loaded, and openFont reopens the size from them when a new text
    // needs it.
    for (auto& [name, f] : fonts_) {
        for (auto it = f.sizes.begin(); it != f.sizes.end();) {
            if (stale(it->second.second)) {
                TTF_CloseFont(it->second.first);
                it = f.sizes.erase(it);
            } else {
                ++it;
            }
        }
    }
}

}  // namespace platform
