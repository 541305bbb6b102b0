// The camera: keeps the truck at an anchor point on the stage by reporting scrolls of the level container.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/display/DisplayObject.h"

// A scroll report: positive x moves the level right, positive y moves it down.
class ViewportScroll {
public:
    static inline const std::string ON_SCROLL = "on_scroll";
    std::string type;
    bool bubbles = false;
    bool cancelable = false;
    int eventPhase = 2;
    int32_t x = 0;
    int32_t y = 0;

    explicit ViewportScroll(std::string type = ON_SCROLL, bool bubbles = false, bool cancelable = false,
                            int32_t x = 0, int32_t y = 0)
        : type(std::move(type)), bubbles(bubbles), cancelable(cancelable), x(x), y(y) {}
    ViewportScroll clone() const { return ViewportScroll(type, bubbles, cancelable, x, y); }
    std::string toString() const;
};

class Viewport {
public:
    Viewport(platform::Rect viewRectangle, std::shared_ptr<platform::Container> container,
             std::shared_ptr<platform::DisplayObject> actor, double visibleWidth, double visibleHeight);

    void updateViewport();
    void updateViewportFirst();

    // The one subscriber of the scroll reports.
    void subscribe(std::function<void(const ViewportScroll&)> fn) { listener_ = std::move(fn); }
    void unsubscribe() { listener_ = nullptr; }
    bool subscribed() const { return static_cast<bool>(listener_); }

    platform::Rect _viewRectangle;
    std::shared_ptr<platform::Container> _container;
    std::shared_ptr<platform::DisplayObject> _graphics;
    std::shared_ptr<platform::DisplayObject> _actor;
    double _gh = 0, _ge = 0, _wh = 0, _he = 0;
    platform::Point graphicsPosition, actorPosition;
    int32_t actorX = 0, actorY = 0;
    int32_t x = 0, y = 0;

private:
    void begin();
    void report();
    std::function<void(const ViewportScroll&)> listener_;
};
