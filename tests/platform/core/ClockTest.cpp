// Timers on the game clock, and the seeded random source.
#include <gtest/gtest.h>

#include "platform/core/Clock.h"

using namespace platform;

// Moves the virtual clock by hand and checks what Timers fires at each update(), then checks that
// Random repeats its sequence for a seed and stays within [0, 1). Clock and Timers are shared by
// the process, so the timer test resets both before it starts.
TEST(Timers, FireOnTheGameClockInDueOrder) {
    Clock::useVirtual(true);
    Clock::reset();
    auto& t = Timers::instance();
    t.clear();
    std::vector<std::string> fired;
    t.setTimeout(100, [&] { fired.push_back("once"); });
    auto rep = t.setInterval(40, [&] { fired.push_back("tick"); });
    Clock::advance(39);
    t.update();
    EXPECT_TRUE(fired.empty());
    Clock::advance(1);
    t.update();
    EXPECT_EQ(fired, (std::vector<std::string>{"tick"}));
    Clock::advance(60);  // 100: interval due at 80 first, then the one-shot at 100
    t.update();
    EXPECT_EQ(fired, (std::vector<std::string>{"tick", "tick", "once"}));
    t.cancel(rep);
    Clock::advance(1000);
    t.update();
    EXPECT_EQ(fired.size(), 3u);
    // The one-shot left the list by firing and the interval by cancel, so none remain.
    EXPECT_EQ(t.size(), 0u);
    // The clock is the game's: with no advance nothing fires.
    t.setTimeout(1, [&] { fired.push_back("late"); });
    t.update();
    EXPECT_EQ(fired.size(), 3u);
    t.clear();
}

TEST(RandomSource, SeededAndWithinUnitInterval) {
    Random::seed(7);
    std::vector<double> a;
    for (int i = 0; i < 1000; ++i) a.push_back(Random::next());
    Random::seed(7);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(Random::next(), a[i]);
    double lo = 1, hi = 0, sum = 0;
    for (double v : a) {
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
    }
    EXPECT_LT(lo, 0.01);
    EXPECT_GT(hi, 0.99);
    // The mean of 1000 even draws strays by about 0.009, so 0.05 is generous; the fixed seed makes
    // the outcome repeatable.
    EXPECT_NEAR(sum / a.size(), 0.5, 0.05);
}
