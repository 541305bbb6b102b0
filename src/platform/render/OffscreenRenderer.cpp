// Offscreen backend: an SDL surface with a software renderer on it.
#include "platform/render/OffscreenRenderer.h"

#include <SDL.h>

#include <stdexcept>
#include <string>

namespace platform {

// Owns a memory surface and the software renderer bound to it, and lends that renderer to the base
// class for drawing. Construction and resizing go through create, and teardown through destroy, so
// the pair is made and released together.
OffscreenRenderer::OffscreenRenderer(int width, int height) { create(width, height); }

OffscreenRenderer::~OffscreenRenderer() { destroy(); }

void OffscreenRenderer::create(int width, int height) {
    if (width < 1 || height < 1 || width > MAX_SIZE || height > MAX_SIZE)
        throw std::invalid_argument("offscreen picture size must be 1 to " + std::to_string(MAX_SIZE) +
                                    " pixels a side, not " + std::to_string(width) + "x" + std::to_string(height));
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) throw std::runtime_error(std::string("cannot make an offscreen picture: ") + SDL_GetError());
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
    if (!r) {
        std::string why = SDL_GetError();
        SDL_FreeSurface(s);
        throw std::runtime_error("cannot start the software renderer: " + why);
    }
    // Members are set only once both objects exist, so a throw above leaves them null for the
    // destructor or a later resize.
    surface_ = s;
    renderer_ = r;
    attach(renderer_, width, height);
}

// The renderer goes before the surface it draws into. Nulling both lets this run again after a
// resize whose create threw.
void OffscreenRenderer::destroy() {
    detach();  // textures go before their renderer
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
    renderer_ = nullptr;
    surface_ = nullptr;
}

void OffscreenRenderer::resize(int width, int height) {
    if (surface_ && width == surface_->w && height == surface_->h) return;
    // Checked before destroy, so a refused size leaves the current picture intact.
    if (width < 1 || height < 1 || width > MAX_SIZE || height > MAX_SIZE)
        throw std::invalid_argument("offscreen picture size must be 1 to " + std::to_string(MAX_SIZE) +
                                    " pixels a side, not " + std::to_string(width) + "x" + std::to_string(height));
    destroy();
    create(width, height);
}

uint32_t OffscreenRenderer::pixel(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= surface_->w || y >= surface_->h) return 0;
    auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface_->pixels) + y * surface_->pitch);
    uint32_t p = row[x];  // ARGB
    // Rotates alpha from the top byte to the bottom: 0xFF112233 becomes 0x112233FF.
    return (p << 8) | (p >> 24);
}

SDL_Surface* OffscreenRenderer::capture(bool& owned) {
    // The surface stays ours; saveScreenshot frees only a capture marked as owned.
    owned = false;
    return surface_;
}

}  // namespace platform
