// Slides of one numeric property of a display object over time, on the game clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/display/DisplayObject.h"

namespace platform {

enum class Ease { Linear, QuadOut, QuadInOut };
enum class TweenProperty { X, Y, Alpha, ScaleX, ScaleY, Rotation };

// Value of a curve at progress t in [0, 1], from 0 to 1.
double easeValue(Ease ease, double t);

class Tweener {
public:
    using Id = uint64_t;
    static Tweener& instance();

    // Puts the property at `from` at once and moves it to `to` over `seconds`; `onEnd` runs when it
    // arrives. A slide already running on the same property of the same object is replaced and
    // does not report its end.
    Id slide(const DisplayObjectPtr& target, TweenProperty prop, double from, double to, double seconds,
             Ease ease, std::function<void()> onEnd = {});
    void cancel(Id id);
    bool running(Id id) const;
    bool runningOn(const DisplayObject* target, TweenProperty prop) const;
    // Moves every slide to the clock's current time. A slide whose object has left the stage
    // (after being on it when the slide started) stops without reporting its end.
    void update();
    void clear() { slides_.clear(); }
    size_t size() const { return slides_.size(); }

private:
    struct Slide {
        Id id;
        std::weak_ptr<DisplayObject> target;
        const DisplayObject* raw;
        TweenProperty prop;
        double from, to, startMs, durationMs;
        Ease ease;
        bool wasOnStage;
        std::function<void()> onEnd;
    };
    std::vector<Slide> slides_;
    Id next_ = 1;
};

}  // namespace platform
