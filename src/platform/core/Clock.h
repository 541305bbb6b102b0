// The game's millisecond clock and its timers: real time on the desktop, a virtual clock when headless.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace platform {

class Clock {
public:
    // Milliseconds since the clock started.
    static double now();
    // Headless runs drive the clock themselves; the desktop reads real time.
    static void useVirtual(bool on);
    static bool isVirtual();
    static void advance(double ms);
    static void reset();
};

// One-shot and repeating timers on the game clock, fired by `update` from the frame loop.
class Timers {
public:
    using Id = uint64_t;
    static Timers& instance();
    Id setTimeout(double ms, std::function<void()> fn);
    Id setInterval(double ms, std::function<void()> fn);
    void cancel(Id id);
    bool active(Id id) const { return timers_.count(id) > 0; }
    // Fires every timer that is due at the clock's current time, in due order.
    void update();
    void clear() { timers_.clear(); }
    size_t size() const { return timers_.size(); }

private:
    struct Timer {
        double due;
        double interval;  // 0 for one-shot
        std::function<void()> fn;
    };
    std::map<Id, Timer> timers_;
    Id next_ = 1;
};

// Uniform random numbers in [0, 1) from a seeded source, so replays repeat.
class Random {
public:
    static void seed(uint64_t s);
    static double next();
};

}  // namespace platform
