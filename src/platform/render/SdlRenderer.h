// Drawing of the display tree through an SDL_Renderer, shared by the window and offscreen backends.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/display/DisplayObject.h"
#include "platform/render/Renderer.h"
#include "platform/render/TextCache.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
struct SDL_Vertex;
struct SDL_Color;

namespace platform {

class Bitmap;
class RectShape;

class SdlRenderer : public Renderer {
public:
    // Pictures unused for this many frames give their textures back.
    static constexpr uint64_t PICTURE_FRAMES = 900;
    // Screen-sized copies of scaled or turned pictures (software renderer): kept this many frames unused,
    // at most this many pixels in all, none larger than this a side.
    static constexpr uint64_t COPY_FRAMES = 30;
    static constexpr size_t MAX_COPY_PIXELS = 16u << 20;
    static constexpr int MAX_COPY_SIDE = 2048;

    ~SdlRenderer() override;

    bool render(Stage& stage) override;
    bool saveScreenshot(const std::filesystem::path& file) override;
    int pixelWidth() const override { return pixelW_; }
    int pixelHeight() const override { return pixelH_; }

    // Colour of the bands around the logical stage, rgba.
    uint32_t bandColor = 0x101418ff;

    // Forgets that the target holds the last picture, so the next render draws it again
    // (a window that was uncovered, a benchmark that measures drawing).
    void invalidate() { shown_ = false; }
    // Drops every texture, for example after the art library was loaded again.
    void dropTextures();
    // Cache sizes, for tests and benchmarks.
    size_t cachedPictures() const;
    size_t cachedTexts() const { return text_.size(); }
    size_t cachedCopies() const { return copies_.size(); }
    uint64_t framesRendered() const { return frame_; }
    // Pictures actually drawn, and draw commands of the last one, for tests and benchmarks.
    uint64_t picturesDrawn() const { return drawn_; }
    size_t lastCommandCount() const { return shownCmds_.size(); }
    // Whether the picture `key` has been found opaque (drawn without blending); false when not yet seen.
    bool pictureOpaque(const std::string& key) const;

protected:
    SdlRenderer() = default;
    // Starts drawing through `renderer` (owned by the backend) into a target of the given pixel size.
    void attach(SDL_Renderer* renderer, int pixelW, int pixelH);
    // Gives every texture back before the backend destroys its renderer.
    void detach();
    void setPixelSize(int w, int h) {
        pixelW_ = w;
        pixelH_ = h;
    }
    SDL_Renderer* sdl() const { return sdl_; }
    // The current picture as a surface; `owned` tells whether the caller frees it.
    virtual SDL_Surface* capture(bool& owned) = 0;
    // After a window shows its picture its back buffer is undefined; a screenshot then draws it again.
    void backBufferShown() { backBuffer_ = false; }

private:
    // One picture of the library as textures: level 0 is full size, level n is halved n times.
    struct Picture {
        SDL_Surface* source = nullptr;  // the library's surface the textures were made from
        std::vector<SDL_Texture*> levels;
        int baseLevel = 0;      // the first level that fits the renderer's largest texture
        bool failed = false;
        bool opaque = false;    // every pixel fully opaque: drawn without blending
        uint64_t lastUsed = 0;
    };

    // One step of drawing: triangles (textured or plain) or a plain rectangle fill.
    struct Command {
        SDL_Texture* texture = nullptr;
        bool blend = true;
        bool fill = false;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // fill: the rectangle, already cut to the screen
        uint32_t rgba = 0;                     // fill colour
        int firstVertex = 0, vertexCount = 0, firstIndex = 0, indexCount = 0;
        bool operator==(const Command&) const = default;
    };

    // The display tree becomes a list of commands; the list is drawn only when it differs from the last.
    void drawObject(DisplayObject& o, const Matrix& parent, double parentAlpha);
    void drawBitmap(Bitmap& b, const Matrix& m, double alpha);
    void drawRect(RectShape& r, const Matrix& m, double alpha);
    void drawText(TextField& t, const Matrix& m, double alpha);
    // Adds the part (u0,v0)-(u1,v1) of a texture (or a plain colour) on the quad p[0..3] (top-left,
    // top-right, bottom-right, bottom-left).
    void drawQuad(SDL_Texture* tex, const Point p[4], float u0, float v0, float u1, float v1, uint32_t rgba,
                  bool blend, bool picture = false);
    void addFill(double x0, double y0, double x1, double y1, uint32_t rgba);
    // Adds the quad as an unscaled copy made once for its size and angle; false when it takes none.
    bool useCopy(SDL_Texture* tex, const Point p[4], float u0, float v0, float u1, float v1, SDL_Color colour);
    // Makes the copies wanted while the list was built, turning their direct commands into copies.
    void makePendingCopies();
    void evictCopies(bool all);
    void clearCopies();
    void forgetCopiesOf(SDL_Texture* texture);
    void rasterise();
    SDL_Texture* pictureTexture(const std::string& key, const Matrix& m, double w, double h, bool& opaque);
    SDL_Texture* pictureLevel(Picture& pic, int level);
    bool outside(const Point p[4]) const;
    bool sameAsShown() const;
    void reportOnce(const std::string& what);
    void evictPictures();
    void clearPictures();

    SDL_Renderer* sdl_ = nullptr;
    int pixelW_ = 0, pixelH_ = 0;
    int maxTextureW_ = 0, maxTextureH_ = 0;  // 0: no limit
    bool filtersTriangles_ = true;           // false for the software renderer, which samples rotated quads unfiltered
    uint64_t frame_ = 0;
    std::unordered_map<std::string, Picture> pictures_;
    TextCache text_;
    std::set<std::string> reported_;
    struct CopyKey {
        SDL_Texture* texture;
        int ux, uy, vx, vy;  // the quad's edges in quarter pixels
        float u0, v0, u1, v1;
        bool operator==(const CopyKey&) const = default;
    };
    struct CopyKeyHash {
        size_t operator()(const CopyKey& k) const;
    };
    struct Copy {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        double offsetX = 0, offsetY = 0;  // where the quad's first corner lies in the copy
        uint64_t lastUsed = 0;
    };
    static constexpr size_t UNCLAIMED = ~size_t(0);
    struct PendingCopy {
        CopyKey key;
        size_t command = 0;  // index of the direct command it replaces
        Point p[4];
    };
    void placeCopy(Command& cmd, const Copy& c, double x, double y, SDL_Color colour);
    std::unordered_map<CopyKey, Copy, CopyKeyHash> copies_;
    std::vector<PendingCopy> pending_;
    std::unordered_map<CopyKey, uint64_t, CopyKeyHash> seen_;  // asked for once: the frame it was
    size_t copyPixels_ = 0;

    Rect clip_;  // the virtual screen's area on the target, whole pixels
    std::vector<Command> cmds_, shownCmds_;
    std::vector<SDL_Vertex> vertices_, shownVertices_;
    std::vector<int> indices_, shownIndices_;
    int shownW_ = 0, shownH_ = 0;
    Rect shownClip_;
    uint32_t shownBand_ = 0;
    bool shown_ = false;       // the target holds the picture of the shown list
    bool backBuffer_ = false;  // and so does the buffer that is drawn into
    uint64_t drawn_ = 0;
};

}  // namespace platform
