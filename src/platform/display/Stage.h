// The stage: the 700 x 525 logical area at the top of the display tree, its frame loop and its input.
#pragma once

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/display/DisplayObject.h"

namespace platform {

enum class Key { Up, Down, Left, Right, Space, Back, Enter, Other };

struct KeyEvent {
    Key key = Key::Other;
    int keyCode = 0;                 // Flash-style key code: 37 left, 38 up, 39 right, 40 down, 32 space, 13 enter
    bool defaultPrevented = false;   // the platform's own action for the key is skipped
    bool stopped = false;            // no later listener receives the key
};

enum class TouchPhase { Begin, Move, End };

struct TouchEvent {
    TouchPhase phase = TouchPhase::Begin;
    int touchPointID = 1;            // never 0
    double stageX = 0, stageY = 0;   // logical stage coordinates
};

// Ordered handler lists keyed by (owner, key): adding an existing key keeps a single registration,
// handlers added while a list runs start with the next run, and removed ones do not run again.
template <typename... Args>
class HandlerList {
public:
    using Fn = std::function<void(Args...)>;
    void add(const void* owner, const std::string& key, Fn fn) {
        for (auto& e : entries_)
            if (e.alive && e.owner == owner && e.key == key) return;
        entries_.push_back({owner, key, std::move(fn), true});
    }
    void remove(const void* owner, const std::string& key) {
        for (auto& e : entries_)
            if (e.owner == owner && e.key == key) e.alive = false;
        compactIfIdle();
    }
    void removeOwner(const void* owner) {
        for (auto& e : entries_)
            if (e.owner == owner) e.alive = false;
        compactIfIdle();
    }
    bool has(const void* owner, const std::string& key) const {
        for (auto& e : entries_)
            if (e.alive && e.owner == owner && (key.empty() || e.key == key)) return true;
        return false;
    }
    size_t size() const {
        size_t n = 0;
        for (auto& e : entries_) n += e.alive;
        return n;
    }
    template <typename... CallArgs>
    void run(CallArgs&&... args) {
        size_t n = entries_.size();
        ++depth_;
        for (size_t i = 0; i < n && i < entries_.size(); ++i) {
            if (!entries_[i].alive) continue;
            Fn fn = entries_[i].fn;  // the handler may remove itself
            fn(args...);
        }
        --depth_;
        compactIfIdle();
    }
    // Like run, but stops when `stop()` says so after a handler.
    template <typename Stop, typename... CallArgs>
    void runUntil(Stop stop, CallArgs&&... args) {
        size_t n = entries_.size();
        ++depth_;
        for (size_t i = 0; i < n && i < entries_.size(); ++i) {
            if (!entries_[i].alive) continue;
            Fn fn = entries_[i].fn;
            fn(args...);
            if (stop()) break;
        }
        --depth_;
        compactIfIdle();
    }
    void clear() {
        for (auto& e : entries_) e.alive = false;
        compactIfIdle();
    }

private:
    struct Entry {
        const void* owner;
        std::string key;
        Fn fn;
        bool alive;
    };
    // Dropping a handler may destroy the last owner of an object whose destructor removes its own
    // handlers from this list: the dropped ones are released only once the list is consistent again.
    void compactIfIdle() {
        if (depth_ > 0) return;
        ++depth_;
        for (;;) {
            auto dead = std::stable_partition(entries_.begin(), entries_.end(), [](const Entry& e) { return e.alive; });
            if (dead == entries_.end()) break;
            std::vector<Entry> gone(std::make_move_iterator(dead), std::make_move_iterator(entries_.end()));
            entries_.erase(dead, entries_.end());
            gone.clear();
        }
        --depth_;
    }
    std::vector<Entry> entries_;
    int depth_ = 0;
};

class Stage : public Container {
public:
    static constexpr double WIDTH = 700;
    static constexpr double HEIGHT = 525;

    // The one stage of the process.
    static Stage& instance();
    // Empties the stage and every handler list (tests and a new run).
    void reset();

    // Frames per second; 0 runs no frame until it is set back.
    double frameRate = 30;
    // Whether the keyboard focus is on the stage.
    bool keyboardFocus = true;

    // Per-frame handlers, run in registration order once per frame.
    HandlerList<> frameHandlers;
    HandlerList<KeyEvent&> keyDownHandlers;
    HandlerList<KeyEvent&> keyUpHandlers;
    HandlerList<TouchEvent&> touchHandlers;
    // Told whenever the mouse or a finger is used (press, move or touch), before the input is routed.
    HandlerList<> pointerHandlers;

    // One frame: clips move on, frame scripts and per-frame handlers run.
    void tick();
    int frameCount() const { return frameCount_; }

    // Pointer input in stage coordinates. A press and release on the same target is a click.
    void pointerDown(double x, double y);
    void pointerUp(double x, double y);
    void pointerMove(double x, double y);
    // A click straight on an object, as a tap on it would give.
    void clickObject(DisplayObject* target);
    void keyDown(KeyEvent& e);
    void keyUp(KeyEvent& e);
    void touch(TouchEvent& e);

    // True when the pointer is over something with a hand cursor.
    bool wantsHandCursor() const { return handCursor_; }

    // Ask the display to draw now rather than at the next frame.
    void requestRedraw() { redrawRequested_ = true; }
    bool takeRedrawRequest() {
        bool r = redrawRequested_;
        redrawRequested_ = false;
        return r;
    }

    // The object that takes clicks at a stage point, or nullptr.
    DisplayObject* objectUnder(double x, double y);

    // A full-screen overlay that takes the input while it is on the stage (an interstitial ad):
    // clicks reach only what lies inside it, new touches and key presses reach no handler (releases
    // still do, so nothing stays held), and the device's keys go to `onKey`.
    void setModal(const DisplayObjectPtr& overlay, std::function<void(KeyEvent&)> onKey);
    void clearModal(const DisplayObject* overlay);
    bool modalActive() const;
    void modalKeyDown(KeyEvent& e);

private:
    Stage();
    void advanceClips(DisplayObject* o);
    int frameCount_ = 0;
    DisplayObject* pressTarget_ = nullptr;
    std::weak_ptr<DisplayObject> pressTargetRef_;
    bool handCursor_ = false;
    bool redrawRequested_ = false;
    std::weak_ptr<DisplayObject> modal_;
    std::function<void(KeyEvent&)> modalKey_;
};

inline Stage& stage() { return Stage::instance(); }

}  // namespace platform
