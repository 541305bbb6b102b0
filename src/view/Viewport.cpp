// The camera's follow step and opening framing, with every integer store truncating toward zero.
#include "view/Viewport.h"

#include "app/Main.h"

// Computes how far the level must scroll to keep the actor inside a rectangle, and hands the
// result to one listener. Each update starts with begin, which measures the stage positions and
// clears the last scroll, and ends with report. The container is not moved here; the listener has
// to do that, or the next update measures the same positions again.
std::string ViewportScroll::toString() const {
    return "[ViewportScroll type=\"" + type + "\" bubbles=" + (bubbles ? "true" : "false") +
           " cancelable=" + (cancelable ? "true" : "false") + " eventPhase=" + std::to_string(eventPhase) + "]";
}

namespace {
int32_t trunc32(double v) { return static_cast<int32_t>(v); }
}  // namespace

Viewport::Viewport(platform::Rect viewRectangle, std::shared_ptr<platform::Container> container,
                   std::shared_ptr<platform::DisplayObject> actor, double visibleWidth, double visibleHeight)
    : _viewRectangle(viewRectangle), _container(std::move(container)), _actor(std::move(actor)) {
    // The background is the child `bg` of the first child named `graphics`; if either is absent,
    // the background sizes stay 0.
    for (auto& c : _container->children()) {
        if (c->name == "graphics") {
            if (auto* g = c->asContainer()) _graphics = g->getChildByName("bg");
            break;
        }
    }
    double scale = static_cast<double>(Main::STAGEWIDTHScale) / Main::STAGEWIDTH;
    if (_graphics) {
        _gh = _graphics->width() * scale;
        _ge = _graphics->height() * scale;
    }
    _wh = visibleWidth + Main::STAGEOFFSETTO0;
    _he = visibleHeight;
}

void Viewport::begin() {
    graphicsPosition = _graphics ? _container->localToGlobal({_graphics->x(), _graphics->y()}) : platform::Point{};
    actorPosition = _container->localToGlobal({_actor->x(), _actor->y()});
    actorX = trunc32(actorPosition.x);
    actorY = trunc32(actorPosition.y);
    x = 0;
    y = 0;
}

void Viewport::report() {
    // A zero scroll is not reported, so the listener runs only when there is something to move.
    if (x == 0 && y == 0) return;
    ViewportScroll e(ViewportScroll::ON_SCROLL, false, false, x, y);
    if (listener_) listener_(e);
}

void Viewport::updateViewport() {
    begin();
    const auto& R = _viewRectangle;
    const auto& gp = graphicsPosition;
    // Scrolls right only while the background still reaches more than 10 pixels past the visible
    // left edge. With R.x at 300 and the actor at 280, x becomes 20.
    if (actorX < R.x && gp.x < Main::STAGEOFFSETTO0 - 10) x = trunc32(R.x - actorX);
    if (actorX > R.x + R.width && _gh + gp.x > _wh + 20) x = trunc32(R.x + R.width - actorX);
    if (actorY < R.y && gp.y < -10) y = trunc32(R.y - actorY);
    if (actorY > R.y + R.height && _ge + gp.y > _he + 20) y = trunc32(R.y + R.height - actorY);
    report();
}

void Viewport::updateViewportFirst() {
    begin();
    const auto& R = _viewRectangle;
    const auto& gp = graphicsPosition;
    x = trunc32(-(gp.x + (_gh - Main::STAGEWIDTHScale) / 2));
    y = trunc32(-(gp.y + (_ge - Main::STAGEHEIGHT) / 2));
    // An actor far to the left overrides the middle framing: the background's left edge lands 2
    // pixels outside the visible area, so no gap shows.
    if (actorX < R.x - R.width - 10) x = trunc32(-(gp.x - (Main::STAGEOFFSETTO0 - 2)));
    if (actorX > R.x + R.width + 10) x = trunc32(-(gp.x + _gh - (Main::STAGEWIDTHScale + 2)));
    if (actorY < R.y - R.height - 10) y = trunc32(-(gp.y + 2));
    // Puts the background's bottom edge 2 pixels below the stage.
    if (actorY > R.y + R.height + 10) y = trunc32(-(gp.y + _ge - (Main::STAGEHEIGHT + 2)));
    report();
}
