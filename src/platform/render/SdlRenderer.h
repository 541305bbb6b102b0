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

namespace platform {

class Bitmap;
class RectShape;

class SdlRenderer : public Renderer {
public:
    // Pictures unused for this many frames give their textures back.
    static constexpr uint64_t PICTURE_FRAMES = 900;

    ~SdlRenderer() override;

    void render(Stage& stage) override;
    bool saveScreenshot(const std::filesystem::path& file) override;
    int pixelWidth() const override { return pixelW_; }
    int pixelHeight() const override { return pixelH_; }

    // Colour of the bands around the logical stage, rgba.
    uint32_t bandColor = 0x101418ff;

    // Forgets that the target holds the last picture, so the next render draws it again.
    void invalidate() {}
    // Drops every texture, for example after the art library was loaded again.
    void dropTextures();
    // Cache sizes, for tests and benchmarks.
    size_t cachedPictures() const;
    size_t cachedTexts() const { return text_.size(); }
    uint64_t framesRendered() const { return frame_; }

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

private:
    // One picture of the library as textures: level 0 is full size, level n is halved n times.
    struct Picture {
        SDL_Surface* source = nullptr;  // the library's surface the textures were made from
        std::vector<SDL_Texture*> levels;
        int baseLevel = 0;      // the first level that fits the renderer's largest texture
        bool failed = false;
        uint64_t lastUsed = 0;
    };

    void drawObject(DisplayObject& o, const Matrix& parent, double parentAlpha);
    void drawBitmap(Bitmap& b, const Matrix& m, double alpha);
    void drawRect(RectShape& r, const Matrix& m, double alpha);
    void drawText(TextField& t, const Matrix& m, double alpha);
    // Draws the part (u0,v0)-(u1,v1) of a texture onto the quad p[0..3] (top-left, top-right,
    // bottom-right, bottom-left).
    void drawQuad(SDL_Texture* tex, const Point p[4], float u0, float v0, float u1, float v1, uint32_t rgba);
    SDL_Texture* pictureTexture(const std::string& key, const Matrix& m, double w, double h);
    SDL_Texture* pictureLevel(Picture& pic, int level);
    bool outside(const Point p[4]) const;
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
    std::vector<SDL_Vertex> vertices_;
    std::vector<int> indices_;
};

}  // namespace platform
