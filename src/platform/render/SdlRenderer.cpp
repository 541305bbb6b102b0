// Draws the display tree with SDL: show-all mapping, affine pictures as textured triangles, rectangles, texts.
#include "platform/render/SdlRenderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/display/Stage.h"
#include "platform/display/SymbolLibrary.h"
#include "platform/render/PngWriter.h"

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

// True when no pixel of the surface lets anything behind it show.
bool isOpaque(SDL_Surface* s) {
    if (SDL_HasColorKey(s)) return false;
    const SDL_PixelFormat* f = s->format;
    if (f->Amask == 0) return f->palette == nullptr;  // 24-bit and alpha-less 32-bit pictures
    if (f->BytesPerPixel != 4) return false;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    bool opaque = true;
    const uint32_t mask = f->Amask;
    for (int y = 0; y < s->h && opaque; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
        uint32_t all = mask;
        for (int x = 0; x < s->w; ++x) all &= row[x];
        opaque = all == mask;
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    return opaque;
}

uint8_t toByte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); }

// The two triangles of the quad p[0..3] (top-left, top-right, bottom-right, bottom-left of the part
// (u0,v0)-(u1,v1) of the texture). SDL's software renderer draws a pair of triangles that make an
// axis-aligned rectangle as one turned and flipped blit of the texture, and for a quad turned a quarter
// it finds the right turn only when the triangles share the diagonal from the rectangle's top-right
// corner on screen to its bottom-left one: split along the other, a mirrored picture turned by 90
// degrees comes out turned by 180 and not mirrored at all. That diagonal is 0-2 while the picture keeps
// its handedness on screen (its corners run clockwise, y down) and 1-3 when it is mirrored. Triangles
// drawn one by one look the same split either way, so this costs the other renderers nothing.
const int* quadIndices(const Point p[4], float u0, float v0, float u1, float v1) {
    static const int kept[6] = {0, 1, 2, 0, 2, 3}, mirrored[6] = {0, 1, 3, 1, 2, 3};
    double screen = (p[1].x - p[0].x) * (p[3].y - p[0].y) - (p[1].y - p[0].y) * (p[3].x - p[0].x);
    double texture = double(u1 - u0) * double(v1 - v0);
    return screen * texture < 0 ? mirrored : kept;
}

}  // namespace

SdlRenderer::~SdlRenderer() { detach(); }

void SdlRenderer::attach(SDL_Renderer* renderer, int pixelW, int pixelH) {
    detach();
    shown_ = backBuffer_ = false;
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
    shown_ = false;
    shownCmds_.clear();
}

bool SdlRenderer::pictureOpaque(const std::string& key) const {
    auto it = pictures_.find(key);
    return it != pictures_.end() && it->second.opaque;
}

size_t SdlRenderer::cachedPictures() const {
    size_t n = 0;
    for (auto& [k, p] : pictures_)
        for (auto* t : p.levels) n += t != nullptr;
    return n;
}

void SdlRenderer::clearPictures() {
    clearCopies();
    for (auto& [k, p] : pictures_)
        for (auto* t : p.levels)
            if (t) SDL_DestroyTexture(t);
    pictures_.clear();
    shown_ = false;
    shownCmds_.clear();
}

void SdlRenderer::evictPictures() {
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        if (it->second.lastUsed + PICTURE_FRAMES < frame_) {
            for (auto* t : it->second.levels)
                if (t) {
                    forgetCopiesOf(t);
                    SDL_DestroyTexture(t);
                }
            it = pictures_.erase(it);
        } else {
            ++it;
        }
    }
}

void SdlRenderer::reportOnce(const std::string& what) {
    if (reported_.insert(what).second) std::fprintf(stderr, "haulerbay: %s\n", what.c_str());
}

bool SdlRenderer::render(Stage& stage) {
    if (!sdl_) return false;
    ++frame_;
    StageMapping map = mapping();
    clip_ = map.screen;
    cmds_.clear();
    vertices_.clear();
    indices_.clear();
    pending_.clear();
    drawObject(stage, map.matrix(), 1.0);
    bool same = sameAsShown();
    if (!same) {
        makePendingCopies();
        std::swap(cmds_, shownCmds_);
        std::swap(vertices_, shownVertices_);
        std::swap(indices_, shownIndices_);
        shownW_ = pixelW_;
        shownH_ = pixelH_;
        shownClip_ = clip_;
        shownBand_ = bandColor;
        rasterise();
    }
    // Textures used by the picture just made were touched this frame, so none of them goes here.
    text_.evict(frame_);
    evictCopies(false);
    if (frame_ % 30 == 0) evictPictures();
    return !same;
}

bool SdlRenderer::sameAsShown() const {
    if (!shown_ || shownW_ != pixelW_ || shownH_ != pixelH_ || shownBand_ != bandColor) return false;
    if (shownClip_.x != clip_.x || shownClip_.y != clip_.y || shownClip_.width != clip_.width ||
        shownClip_.height != clip_.height)
        return false;
    if (cmds_ != shownCmds_ || indices_ != shownIndices_ || vertices_.size() != shownVertices_.size()) return false;
    // SDL_Vertex is plain floats and bytes with no padding.
    return vertices_.empty() ||
           std::memcmp(vertices_.data(), shownVertices_.data(), vertices_.size() * sizeof(SDL_Vertex)) == 0;
}

void SdlRenderer::rasterise() {
    SDL_RenderSetClipRect(sdl_, nullptr);
    SDL_SetRenderDrawColor(sdl_, shownBand_ >> 24, (shownBand_ >> 16) & 0xff, (shownBand_ >> 8) & 0xff,
                           shownBand_ & 0xff);
    SDL_RenderClear(sdl_);
    if (shownClip_.x > 0 || shownClip_.y > 0 || shownClip_.width < pixelW_ || shownClip_.height < pixelH_) {
        SDL_Rect r = {int(shownClip_.x), int(shownClip_.y), int(shownClip_.width), int(shownClip_.height)};
        SDL_RenderSetClipRect(sdl_, &r);
    }
    for (const Command& c : shownCmds_) {
        SDL_BlendMode mode = c.blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE;
        if (c.fill) {
            SDL_SetRenderDrawBlendMode(sdl_, mode);
            SDL_SetRenderDrawColor(sdl_, c.rgba >> 24, (c.rgba >> 16) & 0xff, (c.rgba >> 8) & 0xff, c.rgba & 0xff);
            SDL_FRect r = {c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0};
            SDL_RenderFillRectF(sdl_, &r);
            continue;
        }
        if (c.texture) SDL_SetTextureBlendMode(c.texture, mode);
        else SDL_SetRenderDrawBlendMode(sdl_, mode);
        SDL_RenderGeometry(sdl_, c.texture, shownVertices_.data() + c.firstVertex, c.vertexCount,
                           shownIndices_.data() + c.firstIndex, c.indexCount);
    }
    shown_ = backBuffer_ = true;
    ++drawn_;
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
    return r < clip_.x || b < clip_.y || l > clip_.right() || t > clip_.bottom();
}

void SdlRenderer::addFill(double x0, double y0, double x1, double y1, uint32_t rgba) {
    x0 = std::clamp(x0, clip_.x, clip_.right());
    x1 = std::clamp(x1, clip_.x, clip_.right());
    y0 = std::clamp(y0, clip_.y, clip_.bottom());
    y1 = std::clamp(y1, clip_.y, clip_.bottom());
    if (x1 <= x0 || y1 <= y0) return;
    Command c;
    c.fill = true;
    c.blend = (rgba & 0xff) != 0xff;
    c.x0 = float(x0), c.y0 = float(y0), c.x1 = float(x1), c.y1 = float(y1);
    c.rgba = rgba;
    cmds_.push_back(c);
}

size_t SdlRenderer::CopyKeyHash::operator()(const CopyKey& k) const {
    size_t h = std::hash<const void*>()(k.texture);
    for (int v : {k.ux, k.uy, k.vx, k.vy}) h = h * 1000003u ^ std::hash<int>()(v);
    for (float v : {k.u0, k.v0, k.u1, k.v1}) h = h * 1000003u ^ std::hash<float>()(v);
    return h;
}

// The software renderer draws a scaled or turned picture pixel by pixel, and a blended one through a
// temporary surface as well. Most of them keep their size and angle from frame to frame (the HUD, the
// controls, parked and straight-driving cars), so the picture is drawn once into a copy of exactly its
// screen footprint, and each frame blends that copy unscaled, snapped to whole pixels.
bool SdlRenderer::useCopy(SDL_Texture* tex, const Point p[4], float u0, float v0, float u1, float v1, SDL_Color colour) {
    double minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, p[i].x), maxX = std::max(maxX, p[i].x);
        minY = std::min(minY, p[i].y), maxY = std::max(maxY, p[i].y);
    }
    if (maxX - minX + 2 > MAX_COPY_SIDE || maxY - minY + 2 > MAX_COPY_SIDE) return false;
    // Quarter-pixel steps in the quad's edges keep a copy while an angle only wobbles.
    CopyKey key{tex,
                int(std::lround((p[1].x - p[0].x) * 4)),
                int(std::lround((p[1].y - p[0].y) * 4)),
                int(std::lround((p[3].x - p[0].x) * 4)),
                int(std::lround((p[3].y - p[0].y) * 4)),
                u0, v0, u1, v1};
    auto it = copies_.find(key);
    if (it == copies_.end()) {
        // A picture that turns or scales every frame would only pay for copies it never reuses: the copy
        // is wanted the second frame in a row that asks for it, and made only if that frame is drawn
        // anyway, so making it never costs a picture of its own.
        auto [seen, fresh] = seen_.try_emplace(key, frame_);
        if (!fresh && seen->second + 1 >= frame_) {
            PendingCopy want;
            want.key = key;
            want.command = UNCLAIMED;  // the direct command the caller adds next claims it
            for (int i = 0; i < 4; ++i) want.p[i] = p[i];
            pending_.push_back(want);
        }
        seen->second = frame_;
        return false;
    }
    Copy& c = it->second;
    c.lastUsed = frame_;
    double x = std::round(p[0].x - c.offsetX), y = std::round(p[0].y - c.offsetY);
    if (x > clip_.right() || y > clip_.bottom() || x + c.w < clip_.x || y + c.h < clip_.y) return true;
    Command cmd;
    cmd.firstVertex = static_cast<int>(vertices_.size());
    cmd.vertexCount = 4;
    cmd.firstIndex = static_cast<int>(indices_.size());
    cmd.indexCount = 6;
    vertices_.resize(vertices_.size() + 4);
    indices_.resize(indices_.size() + 6);
    cmds_.push_back(cmd);
    placeCopy(cmds_.back(), c, x, y, colour);
    return true;
}

void SdlRenderer::placeCopy(Command& cmd, const Copy& c, double x, double y, SDL_Color colour) {
    cmd.texture = c.texture;
    cmd.blend = true;
    float x0 = float(x), y0 = float(y), x1 = float(x + c.w), y1 = float(y + c.h);
    SDL_Vertex* v = vertices_.data() + cmd.firstVertex;
    v[0] = {{x0, y0}, colour, {0, 0}};
    v[1] = {{x1, y0}, colour, {1, 0}};
    v[2] = {{x1, y1}, colour, {1, 1}};
    v[3] = {{x0, y1}, colour, {0, 1}};
    const Point corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    std::copy_n(quadIndices(corners, 0, 0, 1, 1), 6, indices_.data() + cmd.firstIndex);
}

void SdlRenderer::makePendingCopies() {
    for (const PendingCopy& want : pending_) {
        if (want.command >= cmds_.size() || copies_.count(want.key)) continue;  // unclaimed, or made already
        Command& cmd = cmds_[want.command];
        if (cmd.texture != want.key.texture || cmd.vertexCount != 4) continue;
        const Point* p = want.p;
        double minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
        for (int i = 1; i < 4; ++i) {
            minX = std::min(minX, p[i].x), maxX = std::max(maxX, p[i].x);
            minY = std::min(minY, p[i].y), maxY = std::max(maxY, p[i].y);
        }
        int ox = static_cast<int>(std::floor(minX)), oy = static_cast<int>(std::floor(minY));
        int w = static_cast<int>(std::ceil(maxX)) - ox, h = static_cast<int>(std::ceil(maxY)) - oy;
        if (w < 1 || h < 1) continue;
        if (copyPixels_ + size_t(w) * h > MAX_COPY_PIXELS) evictCopies(true);
        if (copyPixels_ + size_t(w) * h > MAX_COPY_PIXELS) continue;
        SDL_Texture* t = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!t) continue;
        SDL_Texture* previous = SDL_GetRenderTarget(sdl_);
        if (SDL_SetRenderTarget(sdl_, t) != 0) {
            SDL_DestroyTexture(t);
            continue;
        }
        SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(sdl_, 0, 0, 0, 0);
        SDL_RenderClear(sdl_);
        SDL_SetTextureBlendMode(want.key.texture, SDL_BLENDMODE_NONE);
        SDL_Color white = {255, 255, 255, 255};
        const CopyKey& k = want.key;
        float fx = float(ox), fy = float(oy);
        SDL_Vertex v[4] = {
            {{float(p[0].x) - fx, float(p[0].y) - fy}, white, {k.u0, k.v0}},
            {{float(p[1].x) - fx, float(p[1].y) - fy}, white, {k.u1, k.v0}},
            {{float(p[2].x) - fx, float(p[2].y) - fy}, white, {k.u1, k.v1}},
            {{float(p[3].x) - fx, float(p[3].y) - fy}, white, {k.u0, k.v1}},
        };
        SDL_RenderGeometry(sdl_, want.key.texture, v, 4, quadIndices(p, k.u0, k.v0, k.u1, k.v1), 6);
        SDL_SetRenderTarget(sdl_, previous);
        Copy c;
        c.texture = t;
        c.w = w;
        c.h = h;
        c.offsetX = p[0].x - ox;
        c.offsetY = p[0].y - oy;
        c.lastUsed = frame_;
        copyPixels_ += size_t(w) * h;
        seen_.erase(want.key);
        auto& made = copies_.emplace(want.key, c).first->second;
        // The direct command becomes the copy, in place: same vertices and indices, now a plain blit.
        placeCopy(cmd, made, ox, oy, vertices_[cmd.firstVertex].color);
    }
    pending_.clear();
}

void SdlRenderer::evictCopies(bool all) {
    std::erase_if(seen_, [&](const auto& e) { return e.second + 1 < frame_; });
    for (auto it = copies_.begin(); it != copies_.end();) {
        // A copy in the picture on show stays: a screenshot may draw that picture again.
        bool inUse = it->second.lastUsed == frame_;
        if (!inUse && (all || it->second.lastUsed + COPY_FRAMES < frame_)) {
            SDL_DestroyTexture(it->second.texture);
            copyPixels_ -= size_t(it->second.w) * it->second.h;
            it = copies_.erase(it);
        } else {
            ++it;
        }
    }
}

void SdlRenderer::forgetCopiesOf(SDL_Texture* texture) {
    std::erase_if(seen_, [&](const auto& e) { return e.first.texture == texture; });
    for (auto it = copies_.begin(); it != copies_.end();) {
        if (it->first.texture == texture) {
            SDL_DestroyTexture(it->second.texture);
            copyPixels_ -= size_t(it->second.w) * it->second.h;
            it = copies_.erase(it);
        } else {
            ++it;
        }
    }
}

void SdlRenderer::clearCopies() {
    for (auto& [k, c] : copies_) SDL_DestroyTexture(c.texture);
    copies_.clear();
    seen_.clear();
    pending_.clear();
    copyPixels_ = 0;
}

void SdlRenderer::drawQuad(SDL_Texture* tex, const Point p[4], float u0, float v0, float u1, float v1, uint32_t rgba,
                           bool blend, bool picture) {
    SDL_Color c = {static_cast<Uint8>(rgba >> 24), static_cast<Uint8>(rgba >> 16), static_cast<Uint8>(rgba >> 8),
                   static_cast<Uint8>(rgba)};
    // A wanted copy that no command claimed (its quad was cut away) is dropped.
    if (!pending_.empty() && pending_.back().command == UNCLAIMED) pending_.pop_back();
    bool upright = p[0].y == p[1].y && p[0].x == p[3].x && p[1].x > p[0].x && p[3].y > p[0].y;
    // An opaque upright picture is stretched straight onto the target, which is as fast as a copy.
    // Only pictures: their textures live as long as the picture, where a text's goes with the text.
    if (picture && tex && !filtersTriangles_ && (blend || !upright)) {
        // Already a plain copy: upright, whole pixels, one texture pixel per screen pixel.
        int tw = 0, th = 0;
        SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
        bool plain = upright && p[0].x == std::floor(p[0].x) && p[0].y == std::floor(p[0].y) &&
                     p[1].x - p[0].x == (u1 - u0) * tw && p[3].y - p[0].y == (v1 - v0) * th;
        if (!plain && useCopy(tex, p, u0, v0, u1, v1, c)) return;
    }
    // An upright textured quad reaching past the target is cut to it here: SDL's software renderer
    // would otherwise scale it through a temporary surface of its full size, every frame.
    Point clipped[4];
    if (tex && p[0].y == p[1].y && p[2].y == p[3].y && p[0].x == p[3].x && p[1].x == p[2].x && p[0].x != p[1].x &&
        p[0].y != p[3].y) {
        double x0 = p[0].x, x1 = p[1].x, y0 = p[0].y, y1 = p[3].y;
        double cx0 = std::clamp(x0, clip_.x, clip_.right()), cx1 = std::clamp(x1, clip_.x, clip_.right());
        double cy0 = std::clamp(y0, clip_.y, clip_.bottom()), cy1 = std::clamp(y1, clip_.y, clip_.bottom());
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
    Command cmd;
    cmd.texture = tex;
    cmd.blend = blend || c.a != 255;
    cmd.firstVertex = static_cast<int>(vertices_.size());
    cmd.vertexCount = 4;
    cmd.firstIndex = static_cast<int>(indices_.size());
    cmd.indexCount = 6;
    vertices_.push_back({{float(p[0].x), float(p[0].y)}, c, {u0, v0}});
    vertices_.push_back({{float(p[1].x), float(p[1].y)}, c, {u1, v0}});
    vertices_.push_back({{float(p[2].x), float(p[2].y)}, c, {u1, v1}});
    vertices_.push_back({{float(p[3].x), float(p[3].y)}, c, {u0, v1}});
    const int* split = quadIndices(p, u0, v0, u1, v1);
    indices_.insert(indices_.end(), split, split + 6);
    cmds_.push_back(cmd);
    if (!pending_.empty() && pending_.back().command == UNCLAIMED) pending_.back().command = cmds_.size() - 1;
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

SDL_Texture* SdlRenderer::pictureTexture(const std::string& key, const Matrix& m, double w, double h, bool& opaque) {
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
        // The library has a new surface for the picture: its textures, and copies made from them, go.
        for (auto* t : pic.levels)
            if (t) {
                forgetCopiesOf(t);
                SDL_DestroyTexture(t);
            }
        shown_ = false;
        pic = Picture{};
        pic.source = surface;
        pic.opaque = isOpaque(surface);
        while ((maxTextureW_ > 0 && levelSize(surface->w, pic.baseLevel) > maxTextureW_) ||
               (maxTextureH_ > 0 && levelSize(surface->h, pic.baseLevel) > maxTextureH_))
            ++pic.baseLevel;
        if (pic.baseLevel > 0)
            reportOnce("picture '" + key + "' is larger than this renderer's textures; it is drawn at reduced size");
    }
    pic.lastUsed = frame_;
    if (pic.failed) return nullptr;
    opaque = pic.opaque;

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
    bool opaque = false;
    SDL_Texture* tex = pictureTexture(b.image, m, b.w, b.h, opaque);
    if (!tex) return;
    drawQuad(tex, p, 0, 0, 1, 1, 0xffffff00u | toByte(alpha), !opaque, true);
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
        // An upright rectangle is a plain fill: no triangles, and no blending when it is opaque.
        if (std::abs(m.b) < 1e-12 && std::abs(m.c) < 1e-12) {
            addFill(std::min(corners[0].x, corners[2].x), std::min(corners[0].y, corners[2].y),
                    std::max(corners[0].x, corners[2].x), std::max(corners[0].y, corners[2].y), rgba);
            return;
        }
        drawQuad(nullptr, corners, 0, 0, 0, 0, rgba, false);
        return;
    }
    // A fan from the centre around the outline; each corner is an arc fine enough for its size on screen.
    int steps = std::clamp(static_cast<int>(std::ceil(radius * pxPerUnit / 2.0)), 2, 16);
    SDL_Color c = {static_cast<Uint8>(rgba >> 24), static_cast<Uint8>(rgba >> 16), static_cast<Uint8>(rgba >> 8),
                   static_cast<Uint8>(rgba)};
    Command cmd;
    cmd.blend = (rgba & 0xff) != 0xff;
    cmd.firstVertex = static_cast<int>(vertices_.size());
    cmd.firstIndex = static_cast<int>(indices_.size());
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
    int n = static_cast<int>(vertices_.size()) - cmd.firstVertex - 1;
    for (int i = 1; i <= n; ++i) {
        indices_.push_back(0);
        indices_.push_back(i);
        indices_.push_back(i == n ? 1 : i + 1);
    }
    cmd.vertexCount = n + 1;
    cmd.indexCount = static_cast<int>(indices_.size()) - cmd.firstIndex;
    cmds_.push_back(cmd);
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
    bool upright = pixelSize == onScreen && std::abs(m.b) < 1e-9 && std::abs(m.c) < 1e-9 && m.a > 0 && m.d > 0 &&
                   std::abs(m.a - m.d) <= 1e-6 * m.a;
    // Upright text is drawn one texture pixel per screen pixel at the rounded glyph size, so its lines break
    // where the box ends on screen; other text is scaled by 1 / k into the box.
    int wrapWidth = 0;
    if (f.wrap)
        wrapWidth = std::max(1, static_cast<int>(upright ? std::floor(t.boxWidth * m.a + 1e-6) : std::lround(t.boxWidth * k)));
    const TextCache::Entry* e = text_.get(t.text, f.font, pixelSize, f.wrap, wrapWidth, f.align, frame_);
    if (!e) return;

    double tw = e->width / k, th = e->height / k;
    double tx = f.align == "center" ? (t.boxWidth - tw) / 2 : f.align == "right" ? t.boxWidth - tw : 0;
    double ty = f.valign == "middle" ? (t.boxHeight - th) / 2 : 0;
    uint32_t rgba = (f.color & 0xffffff00u) | toByte(a);
    if (upright) {
        // One texture pixel per screen pixel on whole pixels: the sharpest text there is.
        // Placed in screen pixels too, so a centred line stays centred in the box as drawn.
        double sx = f.align == "center" ? (t.boxWidth * m.a - e->width) / 2 : f.align == "right" ? t.boxWidth * m.a - e->width : 0;
        double sy = f.valign == "middle" ? (t.boxHeight * m.d - e->height) / 2 : 0;
        double ox = std::round(m.tx + sx), oy = std::round(m.ty + sy);
        double bl = std::round(box[0].x), bt = std::round(box[0].y), br = std::round(box[2].x), bb = std::round(box[2].y);
        double l = std::max(ox, bl), top = std::max(oy, bt);
        double r = std::min(ox + e->width, br), bottom = std::min(oy + e->height, bb);
        if (r <= l || bottom <= top) return;
        Point q[4] = {{l, top}, {r, top}, {r, bottom}, {l, bottom}};
        drawQuad(e->texture, q, float((l - ox) / e->width), float((top - oy) / e->height),
                 float((r - ox) / e->width), float((bottom - oy) / e->height), rgba, true);
        return;
    }
    // Rotated or skewed: the text's quad, cut to the field's box in the field's own coordinates.
    double l = std::max(tx, 0.0), top = std::max(ty, 0.0);
    double r = std::min(tx + tw, t.boxWidth), bottom = std::min(ty + th, t.boxHeight);
    if (r <= l || bottom <= top) return;
    Point q[4] = {m.apply({l, top}), m.apply({r, top}), m.apply({r, bottom}), m.apply({l, bottom})};
    drawQuad(e->texture, q, float((l - tx) / tw), float((top - ty) / th), float((r - tx) / tw),
             float((bottom - ty) / th), rgba, true);
}

bool SdlRenderer::saveScreenshot(const std::filesystem::path& file) {
    if (!sdl_ || file.empty()) return false;
    if (!backBuffer_ && shown_) rasterise();
    bool owned = false;
    SDL_Surface* s = capture(owned);
    if (!s) return false;
    // Written beside the target and renamed into place, so a failed write leaves no broken picture.
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    bool written = writePng(s, tmp);
    if (owned) SDL_FreeSurface(s);
    std::error_code ec;
    if (!written) {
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
