// A worker thread that runs disk writes in order, so the frame loop never waits on the disk (in a
// browser page, where the files are in memory, the writes run at once).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class BackgroundWriter {
public:
    BackgroundWriter();
    // Finishes every write already posted, then ends the thread.
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Runs `task` on the worker after the tasks posted before it.
    void post(std::function<void()> task);
    // Returns once every task posted so far has run.
    void waitIdle();

private:
    void run();
#ifndef __EMSCRIPTEN__
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
#endif
};

}  // namespace platform
