// Offscreen backend: draws into a picture in memory with SDL's software renderer; no window or video driver.
#pragma once

#include "platform/render/SdlRenderer.h"

namespace platform {

class OffscreenRenderer : public SdlRenderer {
public:
    static constexpr int MAX_SIZE = 16384;

    // Throws std::invalid_argument for a size outside 1..MAX_SIZE, std::runtime_error when SDL fails.
    OffscreenRenderer(int width, int height);
    ~OffscreenRenderer() override;

    // A new picture of the given pixel size; textures are made again on the next frame.
    void resize(int width, int height) override;

    // The current picture (ARGB8888 pixels).
    SDL_Surface* surface() const { return surface_; }
    // One pixel of the current picture as 0xRRGGBBAA; 0 outside it.
    uint32_t pixel(int x, int y) const;

protected:
    SDL_Surface* capture(bool& owned) override;

private:
    void create(int width, int height);
    void destroy();
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

}  // namespace platform
