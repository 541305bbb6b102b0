// Window backend: a resizable, high-DPI aware SDL window with an accelerated renderer, and the hand cursor.
#pragma once

#include <string>

#include "platform/render/SdlRenderer.h"

struct SDL_Window;
struct SDL_Cursor;

namespace platform {

class WindowRenderer : public SdlRenderer {
public:
    // Opens a window of `width` x `height` window units (shrunk to fit the desktop). Starts SDL's
    // video system when nobody has. Throws std::runtime_error when no window or renderer can be made.
    WindowRenderer(const std::string& title, int width, int height);
    ~WindowRenderer() override;

    bool render(Stage& stage) override;
    void present() override;
    // After the window changed size: `width` x `height` are window units; the drawable size is read back.
    void resize(int width, int height) override;
    // Hand or arrow; the system cursor is switched only when this changes.
    void setHandCursor(bool hand) override;
    bool handCursor() const { return hand_; }

    void setFullscreen(bool on);
    bool fullscreen() const { return fullscreen_; }

    // Input mapping: mouse positions come in window units, touch positions normalised to the window.
    Point windowToStage(int x, int y) const;
    Point normalizedToStage(float x, float y) const;

    SDL_Window* window() const { return window_; }
    // Whether the renderer in use is the software fallback.
    bool software() const { return software_; }

protected:
    SDL_Surface* capture(bool& owned) override;

private:
    void readDrawableSize();
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Cursor* handCursor_ = nullptr;
    SDL_Cursor* arrowCursor_ = nullptr;
    bool hand_ = false;
    bool cursorSet_ = false;
    bool fullscreen_ = false;
    bool software_ = false;
    bool startedVideo_ = false;
};

}  // namespace platform
