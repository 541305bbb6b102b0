// The disk-write worker: tasks run in order off the calling thread, and nothing posted is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/store/BackgroundWriter.h"

using platform::BackgroundWriter;

TEST(BackgroundWriter, RunsTasksInOrderOffTheCallingThread) {
    BackgroundWriter w;
    std::vector<int> order;  // touched only by the worker until waitIdle returns
    std::thread::id caller = std::this_thread::get_id(), ran;
    for (int i = 0; i < 50; ++i) w.post([&, i] {
        order.push_back(i);
        ran = std::this_thread::get_id();
    });
    w.waitIdle();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_NE(ran, caller);
}

TEST(BackgroundWriter, PostDoesNotWaitForASlowWrite) {
    BackgroundWriter w;
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::atomic<bool> done{false};
    w.post([gate, &done] {
        gate.wait();
        done = true;
    });
    w.post([] {});  // queued behind the slow one
    EXPECT_FALSE(done.load());  // the caller is back while the write still waits
    release.set_value();
    w.waitIdle();
    EXPECT_TRUE(done.load());
}

TEST(BackgroundWriter, DestructionDrainsEveryPostedTask) {
    std::atomic<int> count{0};
    {
        BackgroundWriter w;
        for (int i = 0; i < 20; ++i) w.post([&] {
            std::this_thread::yield();
            ++count;
        });
    }
    EXPECT_EQ(count.load(), 20);
}
