// Draws the display tree with SDL: show-all mapping, affine pictures as textured triangles, rectangles, texts.
#include "platform/render/SdlRenderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/display/Stage.h"
#include "platform/display/SymbolLibrary.h"

namespace platform {

namespace {

// Half-size copy of an ARGB8888 surface. Colours are weighted by alpha, so the transparent
// surroundings of a drawing do not darken its edges.
SDL_Surface* halve(SDL_Surface* src) {
    int w = std::max(1, (src->w + 1) / 2), h = std::max(1, (src->h + 1) / 2);
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!dst) return nullptr;
    SDL_LockSurface(src);
    const auto* sp = static_cast<const uint8_t*>(src->pixels);
    auto* dp = static_cast<uint8_t*>(dst->pixels);
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(dp + y * dst->pitch);
        int y0 = 2 * y, y1 = std::min(2 * y + 1, src->h - 1);
        for (int x = 0; x < w; ++x) {
            int x0 = 2 * x, x1 = std::min(2 * x + 1, src->w - 1);
            uint32_t sa = 0, sr = 0, sg = 0, sb = 0;
            const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
            for (int yy : ys) {
                const auto* row = reinterpret_cast<const uint32_t*>(sp + yy * src->pitch);
                for (int xx : xs) {
                    uint32_t p = row[xx];
                    uint32_t a = p >> 24;
                    sa += a;
                    sr += ((p >> 16) & 0xff) * a;
                    sg += ((p >> 8) & 0xff) * a;
                    sb += (p & 0xff) * a;
                }
            }
            uint32_t a = (sa + 2) / 4;
            uint32_t r = sa ? (sr + sa / 2) / sa : 0, g = sa ? (sg + sa / 2) / sa : 0, b = sa ? (sb + sa / 2) / sa : 0;
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    SDL_UnlockSurface(src);
    return dst;
}

int levelSize(int size, int level) {
    for (int i = 0; i < level; ++i) size = std::max(1, (size + 1) / 2);
    return size;
}

uint8_t toByte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); }

}  // namespace

SdlRenderer::~SdlRenderer() { detach(); }

void SdlRenderer::attach(SDL_Renderer* renderer, int pixelW, int pixelH) {
    detach();
    sdl_ = renderer;
    pixelW_ = pixelW;
    pixelH_ = pixelH;
    SDL_RendererInfo info{};
    if (sdl_ && SDL_GetRendererInfo(sdl_, &info) == 0) {
        maxTextureW_ = info.max_texture_width;
        maxTextureH_ = info.max_texture_height;
        filtersTriangles_ = (info.flags & SDL_RENDERER_SOFTWARE) == 0;
    }
    text_.setRenderer(sdl_);
}

void SdlRenderer::detach() {
    clearPictures();
    text_.setRenderer(nullptr);
    sdl_ = nullptr;
}

void SdlRenderer::dropTextures() {
    clearPictures();
    text_.clear();
}

size_t SdlRenderer::cachedPictures() const {
    size_t n = 0;
    for (auto& [k, p] : pictures_)
        for (auto* t : p.levels) n += t != nullptr;
    return n;
}

void SdlRenderer::clearPictures() {
    for (auto& [k, p] : pictures_)
        for (auto* t : p.levels)
            if (t) SDL_DestroyTexture(t);
    pictures_.clear();
}

void SdlRenderer::evictPictures() {
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        if (it->second.lastUsed + PICTURE_FRAMES < frame_) {
            for (auto* t : it->second.levels)
                if (t) SDL_DestroyTexture(t);
            it = pictures_.erase(it);
        } else {
            ++it;
        }
    }
}

void SdlRenderer::reportOnce(const std::string& what) {
    if (reported_.insert(what).second) std::fprintf(stderr, "haulerbay: %s\n", what.c_str());
}

void SdlRenderer::render(Stage& stage) {
    if (!sdl_) return;
    ++frame_;
    SDL_SetRenderDrawColor(sdl_, bandColor >> 24, (bandColor >> 16) & 0xff, (bandColor >> 8) & 0xff, bandColor & 0xff);
    SDL_RenderClear(sdl_);
    SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_BLEND);
    drawObject(stage, mapping().matrix(), 1.0);
    text_.evict(frame_);
    if (frame_ % 30 == 0) evictPictures();
}

void SdlRenderer::drawObject(DisplayObject& o, const Matrix& parent, double parentAlpha) {
    if (!o.visible()) return;
    double alpha = parentAlpha * std::clamp(o.alpha(), 0.0, 1.0);
    if (alpha * 255.0 < 0.5) return;  // nothing below would show
    Matrix m = parent * o.localMatrix();
    if (Container* c = o.asContainer()) {
        for (auto& child : c->children())
            if (child) drawObject(*child, m, alpha);
        return;
    }
    if (TextField* t = o.asText()) {
        drawText(*t, m, alpha);
    } else if (auto* b = dynamic_cast<Bitmap*>(&o)) {
        drawBitmap(*b, m, alpha);
    } else if (auto* r = dynamic_cast<RectShape*>(&o)) {
        drawRect(*r, m, alpha);
    }
    // Markers are places and sizes for the game, never drawn.
}

bool SdlRenderer::outside(const Point p[4]) const {
    double l = p[0].x, r = p[0].x, t = p[0].y, b = p[0].y;
    for (int i = 1; i < 4; ++i) {
        l = std::min(l, p[i].x);
        r = std::max(r, p[i].x);
        t = std::min(t, p[i].y);
        b = std::max(b, p[i].y);
    }
    return r < 0 || b < 0 || l > pixelW_ || t > pixelH_;
}

void SdlRenderer::drawQuad(SDL_Texture* tex, const Point p[4], float u0, float v0, float u1, float v1, uint32_t rgba) {
    // An upright textured quad reaching past the target is cut to it here: SDL's software renderer
    // would otherwise scale it through a temporary surface of its full size, every frame.
    Point clipped[4];
    if (tex && p[0].y == p[1].y && p[2].y == p[3].y && p[0].x == p[3].x && p[1].x == p[2].x && p[0].x != p[1].x &&
        p[0].y != p[3].y) {
        double x0 = p[0].x, x1 = p[1].x, y0 = p[0].y, y1 = p[3].y;
        double cx0 = std::clamp(x0, 0.0, double(pixelW_)), cx1 = std::clamp(x1, 0.0, double(pixelW_));
        double cy0 = std::clamp(y0, 0.0, double(pixelH_)), cy1 = std::clamp(y1, 0.0, double(pixelH_));
        if (cx0 == cx1 || cy0 == cy1) return;
        if (cx0 != x0 || cx1 != x1 || cy0 != y0 || cy1 != y1) {
            float nu0 = float(u0 + (u1 - u0) * (cx0 - x0) / (x1 - x0)), nu1 = float(u0 + (u1 - u0) * (cx1 - x0) / (x1 - x0));
            float nv0 = float(v0 + (v1 - v0) * (cy0 - y0) / (y1 - y0)), nv1 = float(v0 + (v1 - v0) * (cy1 - y0) / (y1 - y0));
            clipped[0] = {cx0, cy0};
            clipped[1] = {cx1, cy0};
            clipped[2] = {cx1, cy1};
            clipped[3] = {cx0, cy1};
            p = clipped;
            u0 = nu0, u1 = nu1, v0 = nv0, v1 = nv1;
        }
    }
    SDL_Color c = {static_cast<Uint8>(rgba >> 24), static_cast<Uint8>(rgba >> 16), static_cast<Uint8>(rgba >> 8),
                   static_cast<Uint8>(rgba)};
    SDL_Vertex v[4] = {
        {{float(p[0].x), float(p[0].y)}, c, {u0, v0}},
        {{float(p[1].x), float(p[1].y)}, c, {u1, v0}},
        {{float(p[2].x), float(p[2].y)}, c, {u1, v1}},
        {{float(p[3].x), float(p[3].y)}, c, {u0, v1}},
    };
    static const int idx[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(sdl_, tex, v, 4, idx, 6);
}

SDL_Texture* SdlRenderer::pictureLevel(Picture& pic, int level) {
    if (level < static_cast<int>(pic.levels.size()) && pic.levels[level]) return pic.levels[level];
    SDL_Surface* s = nullptr;
    bool owned = false;
    if (level == 0) {
        s = pic.source;
    } else {
        s = SDL_ConvertSurfaceFormat(pic.source, SDL_PIXELFORMAT_ARGB8888, 0);
        owned = s != nullptr;
        for (int i = 0; s && i < level; ++i) {
            SDL_Surface* half = halve(s);
            SDL_FreeSurface(s);
            s = half;
        }
    }
    if (!s) return nullptr;
    SDL_Texture* t = SDL_CreateTextureFromSurface(sdl_, s);
    if (owned) SDL_FreeSurface(s);
    if (!t) return nullptr;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    if (static_cast<int>(pic.levels.size()) <= level) pic.levels.resize(level + 1, nullptr);
    pic.levels[level] = t;
    return t;
}

SDL_Texture* SdlRenderer::pictureTexture(const std::string& key, const Matrix& m, double w, double h) {
    auto& lib = SymbolLibrary::instance();
    ImageInfo* info = lib.image(key);
    if (!info) {
        reportOnce("no picture '" + key + "' in the art library; it is not drawn");
        return nullptr;
    }
    SDL_Surface* surface = info->surface ? info->surface : (info->failed ? nullptr : lib.surface(key));
    if (!surface) return nullptr;  // the library has said why
    Picture& pic = pictures_[key];
    if (pic.source != surface) {
        for (auto* t : pic.levels)
            if (t) SDL_DestroyTexture(t);
        pic = Picture{};
        pic.source = surface;
        while ((maxTextureW_ > 0 && levelSize(surface->w, pic.baseLevel) > maxTextureW_) ||
               (maxTextureH_ > 0 && levelSize(surface->h, pic.baseLevel) > maxTextureH_))
            ++pic.baseLevel;
        if (pic.baseLevel > 0)
            reportOnce("picture '" + key + "' is larger than this renderer's textures; it is drawn at reduced size");
    }
    pic.lastUsed = frame_;
    if (pic.failed) return nullptr;

    // Screen pixels per texture pixel; a picture drawn much smaller than its texture uses a halved copy,
    // so it keeps its detail instead of sparkling.
    double fx = std::hypot(m.a, m.b) * w / surface->w, fy = std::hypot(m.c, m.d) * h / surface->h;
    double f = std::max(fx, fy);
    int level = 0;
    if (f > 0 && f < 1) {
        double steps = std::log2(1.0 / f);
        // Accelerated renderers filter every triangle; the software one only axis-aligned ones.
        level = static_cast<int>(std::floor(filtersTriangles_ ? steps : steps + 0.4));
    }
    int maxLevel = 0;
    while (levelSize(surface->w, maxLevel) > 1 || levelSize(surface->h, maxLevel) > 1) ++maxLevel;
    level = std::clamp(level, pic.baseLevel, std::max(pic.baseLevel, maxLevel));
    for (int l = level; l <= std::max(level, maxLevel); ++l)
        if (SDL_Texture* t = pictureLevel(pic, l)) return t;
    pic.failed = true;
    reportOnce("cannot make a texture of picture '" + key + "': " + SDL_GetError());
    return nullptr;
}

void SdlRenderer::drawBitmap(Bitmap& b, const Matrix& m, double alpha) {
    if (b.image.empty() || b.w <= 0 || b.h <= 0) return;
    double x0 = -b.regX, y0 = -b.regY, x1 = b.w - b.regX, y1 = b.h - b.regY;
    Point p[4] = {m.apply({x0, y0}), m.apply({x1, y0}), m.apply({x1, y1}), m.apply({x0, y1})};
    if (outside(p)) return;
    SDL_Texture* tex = pictureTexture(b.image, m, b.w, b.h);
    if (!tex) return;
    drawQuad(tex, p, 0, 0, 1, 1, 0xffffff00u | toByte(alpha));
}

void SdlRenderer::drawRect(RectShape& r, const Matrix& m, double alpha) {
    if (r.w <= 0 || r.h <= 0) return;
    double a = alpha * (r.color & 0xff) / 255.0;
    if (a * 255.0 < 0.5) return;
    double x0 = r.centered ? -r.w / 2 : 0, y0 = r.centered ? -r.h / 2 : 0;
    double x1 = x0 + r.w, y1 = y0 + r.h;
    Point corners[4] = {m.apply({x0, y0}), m.apply({x1, y0}), m.apply({x1, y1}), m.apply({x0, y1})};
    if (outside(corners)) return;
    uint32_t rgba = (r.color & 0xffffff00u) | toByte(a);
    double radius = std::min({r.radius, r.w / 2, r.h / 2});
    double pxPerUnit = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    if (radius <= 0 || radius * pxPerUnit < 0.5) {
        drawQuad(nullptr, corners, 0, 0, 0, 0, rgba);
        return;
    }
    // A fan from the centre around the outline; each corner is an arc fine enough for its size on screen.
    int steps = std::clamp(static_cast<int>(std::ceil(radius * pxPerUnit / 2.0)), 2, 16);
    SDL_Color c = {static_cast<Uint8>(rgba >> 24), static_cast<Uint8>(rgba >> 16), static_cast<Uint8>(rgba >> 8),
                   static_cast<Uint8>(rgba)};
    vertices_.clear();
    indices_.clear();
    auto add = [&](double x, double y) {
        Point q = m.apply({x, y});
        vertices_.push_back({{float(q.x), float(q.y)}, c, {0, 0}});
    };
    add((x0 + x1) / 2, (y0 + y1) / 2);
    // Corner centres clockwise from the top-left, each with its arc's start angle (y down: 180 deg is left).
    const double cx[4] = {x0 + radius, x1 - radius, x1 - radius, x0 + radius};
    const double cy[4] = {y0 + radius, y0 + radius, y1 - radius, y1 - radius};
    for (int k = 0; k < 4; ++k) {
        double start = M_PI + k * M_PI / 2;
        for (int i = 0; i <= steps; ++i) {
            double ang = start + (M_PI / 2) * i / steps;
            add(cx[k] + radius * std::cos(ang), cy[k] + radius * std::sin(ang));
        }
    }
    int n = static_cast<int>(vertices_.size()) - 1;
    for (int i = 1; i <= n; ++i) {
        indices_.push_back(0);
        indices_.push_back(i);
        indices_.push_back(i == n ? 1 : i + 1);
    }
    SDL_RenderGeometry(sdl_, nullptr, vertices_.data(), static_cast<int>(vertices_.size()), indices_.data(),
                       static_cast<int>(indices_.size()));
}

void SdlRenderer::drawText(TextField& t, const Matrix& m, double alpha) {
    if (t.text.empty() || t.boxWidth <= 0 || t.boxHeight <= 0 || t.format.size <= 0) return;
    const TextFormat& f = t.format;
    double a = alpha * (f.color & 0xff) / 255.0;
    if (a * 255.0 < 0.5) return;
    Point box[4] = {m.apply({0, 0}), m.apply({t.boxWidth, 0}), m.apply({t.boxWidth, t.boxHeight}),
                    m.apply({0, t.boxHeight})};
    if (outside(box)) return;
    // Glyphs are made at the size they take on screen, so text stays crisp at any scale.
    double pxPerUnit = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    int onScreen = static_cast<int>(std::min(std::lround(f.size * pxPerUnit), 100000L));
    if (onScreen < 1) return;
    int pixelSize = std::min(onScreen, TextCache::MAX_PIXEL_SIZE);
    double k = pixelSize / f.size;  // texture pixels per local unit
    int wrapWidth = f.wrap ? std::max(1, static_cast<int>(std::lround(t.boxWidth * k))) : 0;
    const TextCache::Entry* e = text_.get(t.text, f.font, pixelSize, f.wrap, wrapWidth, f.align, frame_);
    if (!e) return;

    double tw = e->width / k, th = e->height / k;
    double tx = f.align == "center" ? (t.boxWidth - tw) / 2 : f.align == "right" ? t.boxWidth - tw : 0;
    double ty = f.valign == "middle" ? (t.boxHeight - th) / 2 : 0;
    uint32_t rgba = (f.color & 0xffffff00u) | toByte(a);

    bool upright = pixelSize == onScreen && std::abs(m.b) < 1e-9 && std::abs(m.c) < 1e-9 && m.a > 0 && m.d > 0 &&
                   std::abs(m.a - m.d) <= 1e-6 * m.a;
    if (upright) {
        // One texture pixel per screen pixel on whole pixels: the sharpest text there is.
        double ox = std::round(m.tx + m.a * tx), oy = std::round(m.ty + m.d * ty);
        double bl = std::round(box[0].x), bt = std::round(box[0].y), br = std::round(box[2].x), bb = std::round(box[2].y);
        double l = std::max(ox, bl), top = std::max(oy, bt);
        double r = std::min(ox + e->width, br), bottom = std::min(oy + e->height, bb);
        if (r <= l || bottom <= top) return;
        Point q[4] = {{l, top}, {r, top}, {r, bottom}, {l, bottom}};
        drawQuad(e->texture, q, float((l - ox) / e->width), float((top - oy) / e->height),
                 float((r - ox) / e->width), float((bottom - oy) / e->height), rgba);
        return;
    }
    // Rotated or skewed: the text's quad, cut to the field's box in the field's own coordinates.
    double l = std::max(tx, 0.0), top = std::max(ty, 0.0);
    double r = std::min(tx + tw, t.boxWidth), bottom = std::min(ty + th, t.boxHeight);
    if (r <= l || bottom <= top) return;
    Point q[4] = {m.apply({l, top}), m.apply({r, top}), m.apply({r, bottom}), m.apply({l, bottom})};
    drawQuad(e->texture, q, float((l - tx) / tw), float((top - ty) / th), float((r - tx) / tw),
             float((bottom - ty) / th), rgba);
}

bool SdlRenderer::saveScreenshot(const std::filesystem::path& file) {
    if (!sdl_ || file.empty()) return false;
    bool owned = false;
    SDL_Surface* s = capture(owned);
    if (!s) return false;
    // Written beside the target and renamed into place, so a failed write leaves no broken picture.
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    int rc = IMG_SavePNG(s, tmp.string().c_str());
    if (owned) SDL_FreeSurface(s);
    std::error_code ec;
    if (rc != 0) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace platform
