// The slide layer over tweeny's easing curves.
#include "platform/tween/Tween.h"

#include <algorithm>
#include <tweeny/tweeny.h>

#include "platform/core/Clock.h"

namespace platform {

namespace {
// Moves single properties of display objects along easing curves. slide() writes the first value
// and records the start time; each update() then works out progress from the clock, writes the
// eased value and drops slides that have arrived. The list holds at most one slide per object and
// property, and refers to targets weakly, so a slide does not keep its object alive.
void setProp(DisplayObject& o, TweenProperty p, double v) {
    switch (p) {
        case TweenProperty::X: o.setX(v); break;
        case TweenProperty::Y: o.setY(v); break;
        case TweenProperty::Alpha: o.setAlpha(v); break;
        case TweenProperty::ScaleX: o.setScaleX(v); break;
        case TweenProperty::ScaleY: o.setScaleY(v); break;
        case TweenProperty::Rotation: o.setRotation(v); break;
    }
}
}  // namespace

double easeValue(Ease ease, double t) {
    t = std::clamp(t, 0.0, 1.0);
    // tweeny keeps durations in 16 bits; its curves are read by progress in [0, 1].
    constexpr uint16_t steps = 10000;
    // The float type matters: tweeny's seek() reads a float as progress, but an integer as a time
    // within the duration.
    auto pos = static_cast<float>(t);
    switch (ease) {
        case Ease::Linear: {
            auto tw = tweeny::from(0.0).to(1.0).during(steps).via(tweeny::easing::linear);
            return tw.seek(pos);
        }
        case Ease::QuadOut: {
            auto tw = tweeny::from(0.0).to(1.0).during(steps).via(tweeny::easing::quadraticOut);
            return tw.seek(pos);
        }
        case Ease::QuadInOut: {
            auto tw = tweeny::from(0.0).to(1.0).during(steps).via(tweeny::easing::quadraticInOut);
            return tw.seek(pos);
        }
    }
    return t;
}

Tweener& Tweener::instance() {
    static Tweener* t = new Tweener();
    return *t;
}

Tweener::Id Tweener::slide(const DisplayObjectPtr& target, TweenProperty prop, double from, double to,
                           double seconds, Ease ease, std::function<void()> onEnd) {
    if (!target) return 0;
    // Matching by address also clears an entry left by a destroyed object whose address this one
    // now has.
    std::erase_if(slides_, [&](const Slide& s) { return s.raw == target.get() && s.prop == prop; });
    setProp(*target, prop, from);
    Id id = next_++;
    slides_.push_back({id, target, target.get(), prop, from, to, Clock::now(), seconds * 1000.0, ease,
                       target->onStage(), std::move(onEnd)});
    return id;
}

void Tweener::cancel(Id id) {
    std::erase_if(slides_, [&](const Slide& s) { return s.id == id; });
}

bool Tweener::running(Id id) const {
    return std::any_of(slides_.begin(), slides_.end(), [&](const Slide& s) { return s.id == id; });
}

bool Tweener::runningOn(const DisplayObject* target, TweenProperty prop) const {
    return std::any_of(slides_.begin(), slides_.end(),
                       [&](const Slide& s) { return s.raw == target && s.prop == prop; });
}

void Tweener::update() {
    double now = Clock::now();
    std::vector<std::function<void()>> ended;
    std::vector<Id> done;
    // Copy: an end step may start new slides.
    auto current = slides_;
    for (auto& s : current) {
        auto obj = s.target.lock();
        // An object that has not been on the stage yet keeps sliding; only leaving it ends the
        // slide.
        if (!obj || (s.wasOnStage && !obj->onStage())) {
            done.push_back(s.id);
            continue;
        }
        // Written to slides_ because `s` belongs to the copy, and a change there would be lost by
        // the next update.
        if (!s.wasOnStage && obj->onStage()) {
            for (auto& live : slides_)
                if (live.id == s.id) live.wasOnStage = true;
        }
        // Started at 1000 with 300 ms to run, a slide is at 0.5 when the clock reads 1150. A
        // length of zero or less arrives at once, which also avoids dividing by zero.
        double t = s.durationMs <= 0 ? 1.0 : (now - s.startMs) / s.durationMs;
        double v = s.from + (s.to - s.from) * easeValue(s.ease, t);
        setProp(*obj, s.prop, t >= 1.0 ? s.to : v);
        if (t >= 1.0) {
            done.push_back(s.id);
            if (s.onEnd) ended.push_back(s.onEnd);
        }
    }
    // Finished slides go before the end steps run, so an end step sees its own slide as no longer
    // running.
    std::erase_if(slides_, [&](const Slide& s) { return std::find(done.begin(), done.end(), s.id) != done.end(); });
    for (auto& fn : ended) fn();
}

}  // namespace platform
