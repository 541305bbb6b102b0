// The stage's frame loop and the routing of pointer, key and touch input.
#include "platform/display/Stage.h"

namespace platform {

// Drives the display tree frame by frame and turns raw input into events. A tick moves clips on,
// parents before their children, and then runs the per-frame handlers. Pointer positions are
// resolved to an object by a hit test, which a visible modal overlay on the stage confines to
// itself. The overlay and the pressed object are held weakly, so they may disappear between calls.
Stage::Stage() { name = "stage"; }

Stage& Stage::instance() {
    // Never destroyed: display objects unregister from it in their destructors at exit.
    static std::shared_ptr<Stage>* s = new std::shared_ptr<Stage>(new Stage());
    return **s;
}

// Children go first because their RemovedFromStage listeners may still register handlers, which
// the clears below then drop as well.
void Stage::reset() {
    while (numChildren() > 0) removeChildAt(numChildren() - 1);
    frameHandlers.clear();
    keyDownHandlers.clear();
    keyUpHandlers.clear();
    touchHandlers.clear();
    pointerHandlers.clear();
    frameRate = 30;
    keyboardFocus = true;
    frameCount_ = 0;
    pressTarget_ = nullptr;
    pressTargetRef_.reset();
    handCursor_ = false;
    redrawRequested_ = false;
    modal_.reset();
    modalKey_ = nullptr;
}

void Stage::advanceClips(DisplayObject* o) {
    auto keep = o->shared_from_this();
    // The clip moves on before its children are listed, so a child created by the new frame is
    // advanced in this same tick.
    if (Clip* c = o->asClip()) c->advance();
    if (Container* ct = o->asContainer()) {
        // Copy: a frame script may change the children.
        std::vector<DisplayObjectPtr> kids = ct->children();
        for (auto& k : kids)
            if (k->parent() == ct) advanceClips(k.get());
    }
}

void Stage::tick() {
    ++frameCount_;
    std::vector<DisplayObjectPtr> kids = children();
    for (auto& k : kids)
        if (k->parent() == this) advanceClips(k.get());
    frameHandlers.run();
}

DisplayObject* Stage::objectUnder(double x, double y) {
    if (modalActive()) return modal_.lock()->hitTarget({x, y});
    return hitTarget({x, y});
}

void Stage::setModal(const DisplayObjectPtr& overlay, std::function<void(KeyEvent&)> onKey) {
    modal_ = overlay;
    modalKey_ = std::move(onKey);
}

void Stage::clearModal(const DisplayObject* overlay) {
    // An overlay that has been replaced by a newer one must not end the newer one's hold on the
    // input.
    if (modal_.lock().get() != overlay) return;
    modal_.reset();
    modalKey_ = nullptr;
}

bool Stage::modalActive() const {
    auto m = modal_.lock();
    return m && m->onStage() && m->visible();
}

void Stage::modalKeyDown(KeyEvent& e) {
    auto fn = modalKey_;  // the handler may end the overlay
    if (fn) fn(e);
}

namespace {
// The object itself or its nearest ancestor that shows a hand cursor.
bool handCursorAt(DisplayObject* o) {
    for (; o; o = o->parent()) {
        if (Clip* c = o->asClip())
            if (c->buttonMode && c->useHandCursor) return true;
    }
    return false;
}
}  // namespace

void Stage::pointerDown(double x, double y) {
    // Runs before the hit test, so changes these handlers make to the tree count for this press.
    pointerHandlers.run();
    DisplayObject* t = objectUnder(x, y);
    pressTarget_ = t;
    pressTargetRef_ = t ? t->weak_from_this() : std::weak_ptr<DisplayObject>();
    handCursor_ = handCursorAt(t);
}

void Stage::pointerUp(double x, double y) {
    DisplayObject* t = objectUnder(x, y);
    auto pressed = pressTargetRef_.lock();
    pressTarget_ = nullptr;
    pressTargetRef_.reset();
    handCursor_ = handCursorAt(t);
    // The weak reference gives nothing once the pressed object is gone, so a new object at the
    // same address cannot pass for it.
    if (!t || !pressed || pressed.get() != t) return;
    Event e;
    e.type = EventType::Click;
    e.target = t;
    e.stageX = x;
    e.stageY = y;
    t->dispatchBubbling(e);
}

void Stage::pointerMove(double x, double y) {
    pointerHandlers.run();
    handCursor_ = handCursorAt(objectUnder(x, y));
}

// Skips the hit test, so visibility, mouseEnabled and a modal overlay do not matter; the event
// carries the centre of the target's stage bounds.
void Stage::clickObject(DisplayObject* target) {
    if (!target) return;
    Rect b = target->getBounds(nullptr);
    Event e;
    e.type = EventType::Click;
    e.target = target;
    e.stageX = b.x + b.width / 2;
    e.stageY = b.y + b.height / 2;
    target->dispatchBubbling(e);
}

void Stage::keyDown(KeyEvent& e) {
    if (modalActive()) return;
    // The flag is read after each handler, so the one that sets it is the last to get the key.
    keyDownHandlers.runUntil([&] { return e.stopped; }, e);
}

void Stage::keyUp(KeyEvent& e) {
    keyUpHandlers.runUntil([&] { return e.stopped; }, e);
}

void Stage::touch(TouchEvent& e) {
    if (modalActive() && e.phase != TouchPhase::End) return;
    pointerHandlers.run();
    touchHandlers.run(e);
}

}  // namespace platform
