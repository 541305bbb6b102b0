// Window backend: window and renderer creation with fallbacks, presenting, read-back and the cursor.
#include "platform/render/WindowRenderer.h"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>

namespace platform {

// Opens an SDL window with a renderer and keeps the pixel size used for drawing in step with the
// window's real drawable. The constructor hands the finished renderer to attach; after that
// readDrawableSize passes the current size to setPixelSize before each frame, after a resize and
// after a fullscreen switch. Input mapping and capture both work from that pixel size. The
// destructor detaches first, then frees cursors, renderer and window in that order, and stops the
// video subsystem only if this object started it.
WindowRenderer::WindowRenderer(const std::string& title, int width, int height) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            throw std::runtime_error(std::string("cannot start the video system: ") + SDL_GetError());
        startedVideo_ = true;
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    // A window larger than the desktop would open partly off screen: shrink it, keeping its shape.
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0 &&
        (width > usable.w || height > usable.h)) {
        // The smaller ratio makes both sides fit: 2000 x 1000 on a usable 1000 x 800 gives
        // min(0.5, 0.8) = 0.5, so the window opens at 1000 x 500.
        double f = std::min(double(usable.w) / width, double(usable.h) / height);
        width = std::max(1, static_cast<int>(width * f));
        height = std::max(1, static_cast<int>(height * f));
    }
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        // The message is copied before the cleanup, whose own SDL calls could replace it. A
        // throwing constructor never reaches the destructor, so the cleanup is done by hand.
        std::string why = SDL_GetError();
        if (startedVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("cannot open a window: " + why);
    }
    const Uint32 tries[] = {SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC, SDL_RENDERER_ACCELERATED,
                            SDL_RENDERER_SOFTWARE};
    // The first set of flags that works wins, so vsync is given up before hardware drawing is.
    for (Uint32 flags : tries) {
        renderer_ = SDL_CreateRenderer(window_, -1, flags);
        if (renderer_) break;
    }
    if (!renderer_) {
        std::string why = SDL_GetError();
        SDL_DestroyWindow(window_);
        if (startedVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("cannot start a renderer for the window: " + why);
    }
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) == 0) software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    attach(renderer_, w, h);
}

WindowRenderer::~WindowRenderer() {
    detach();
    if (handCursor_ || arrowCursor_) SDL_SetCursor(SDL_GetDefaultCursor());
    if (handCursor_) SDL_FreeCursor(handCursor_);
    if (arrowCursor_) SDL_FreeCursor(arrowCursor_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (startedVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowRenderer::readDrawableSize() {
    int w = 0, h = 0;
    // A failed or zero size is ignored, and the last good size stays in use.
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) == 0 && w > 0 && h > 0) setPixelSize(w, h);
}

bool WindowRenderer::render(Stage& stage) {
    // The drawable can change without an event reaching us (moving between screens of different density).
    readDrawableSize();
    return SdlRenderer::render(stage);
}

void WindowRenderer::present() {
    SDL_RenderPresent(renderer_);
    backBufferShown();
}

void WindowRenderer::resize(int, int) { readDrawableSize(); }

void WindowRenderer::setHandCursor(bool hand) {
    // hand_ starts out false, so without cursorSet_ a first request for the arrow would be
    // skipped.
    if (cursorSet_ && hand == hand_) return;
    // A reference to the member, so a cursor created here is kept and reused by later calls.
    SDL_Cursor*& c = hand ? handCursor_ : arrowCursor_;
    if (!c) c = SDL_CreateSystemCursor(hand ? SDL_SYSTEM_CURSOR_HAND : SDL_SYSTEM_CURSOR_ARROW);
    if (c) SDL_SetCursor(c);
    hand_ = hand;
    cursorSet_ = true;
}

void WindowRenderer::setFullscreen(bool on) {
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) fullscreen_ = on;
    readDrawableSize();
}

Point WindowRenderer::windowToStage(int x, int y) const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    // A window 800 units wide with 1600 pixels gives fx = 2, so x = 100 maps to pixel 200. A
    // window of no size uses a factor of 1 instead of dividing by zero.
    double fx = ww > 0 ? double(pixelWidth()) / ww : 1, fy = wh > 0 ? double(pixelHeight()) / wh : 1;
    return pixelToStage({x * fx, y * fy});
}

Point WindowRenderer::normalizedToStage(float x, float y) const {
    return pixelToStage({double(x) * pixelWidth(), double(y) * pixelHeight()});
}

SDL_Surface* WindowRenderer::capture(bool& owned) {
    owned = true;
    int w = pixelWidth(), h = pixelHeight();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return nullptr;
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) != 0) {
        SDL_FreeSurface(s);
        return nullptr;
    }
    return s;
}

}  // namespace platform
