// The game clock, its timers and the seeded random source.
#include "platform/core/Clock.h"

#include <SDL.h>

#include <limits>
#include <random>
#include <vector>

namespace platform {

namespace {
// Supplies game time from SDL's ticks or from a counter that moves only through advance and reset,
// and runs the timers against it. Timers::update reads that time once, then fires due callbacks
// one by one. Random draws from one generator with a fixed default seed.
bool virtualClock = false;
double virtualNow = 0;
uint64_t realStart = 0;
bool realStarted = false;
std::mt19937_64& rng() {
    static std::mt19937_64 r(20261223);
    return r;
}
}  // namespace

double Clock::now() {
    if (virtualClock) return virtualNow;
    uint64_t t = SDL_GetTicks64();
    // The first real-time read after a reset becomes the zero point.
    if (!realStarted) {
        realStarted = true;
        realStart = t;
    }
    return static_cast<double>(t - realStart);
}

void Clock::useVirtual(bool on) { virtualClock = on; }
bool Clock::isVirtual() { return virtualClock; }
void Clock::advance(double ms) { virtualNow += ms; }
void Clock::reset() {
    virtualNow = 0;
    realStarted = false;
}

Timers& Timers::instance() {
    static Timers* t = new Timers();
    return *t;
}

Timers::Id Timers::setTimeout(double ms, std::function<void()> fn) {
    Id id = next_++;
    timers_[id] = {Clock::now() + ms, 0, std::move(fn)};
    return id;
}

Timers::Id Timers::setInterval(double ms, std::function<void()> fn) {
    Id id = next_++;
    // Zero marks a one-shot, so a repeat needs a positive interval, which also lets the catch-up
    // loop in update finish.
    timers_[id] = {Clock::now() + ms, ms > 0 ? ms : 1, std::move(fn)};
    return id;
}

void Timers::cancel(Id id) { timers_.erase(id); }

void Timers::update() {
    double now = Clock::now();
    // Fire in due order; a repeating timer fires once per update at most, then catches up its schedule.
    for (;;) {
        Id best = 0;
        double bestDue = std::numeric_limits<double>::infinity();
        // Searched afresh each round, since callbacks may add or cancel timers; on equal due times
        // the lower id wins.
        for (auto& [id, t] : timers_)
            if (t.due <= now && t.due < bestDue) {
                best = id;
                bestDue = t.due;
            }
        if (!best) break;
        Timer& t = timers_[best];
        // Copied because the callback may cancel its own timer, destroying the stored function.
        auto fn = t.fn;
        // Due 100, interval 50, now 230: the next due time is 250, after one call.
        if (t.interval > 0) {
            while (t.due <= now) t.due += t.interval;
        } else {
            timers_.erase(best);
        }
        fn();
    }
}

void Random::seed(uint64_t s) { rng().seed(s); }

double Random::next() {
    // 53 random bits: uniform in [0, 1), never 1.
    return static_cast<double>(rng()() >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace platform
