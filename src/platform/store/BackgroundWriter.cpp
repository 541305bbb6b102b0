// The disk-write worker: one thread, tasks in posting order, drained before it ends.
#include "platform/store/BackgroundWriter.h"

namespace platform {

#ifdef __EMSCRIPTEN__
// A browser page has no threads here; its files live in memory, so a write costs no wait, and the
// copy into the browser's storage is asynchronous anyway.
BackgroundWriter::BackgroundWriter() {}
BackgroundWriter::~BackgroundWriter() {}
void BackgroundWriter::post(std::function<void()> task) { task(); }
void BackgroundWriter::waitIdle() {}
void BackgroundWriter::run() {}
#else
BackgroundWriter::BackgroundWriter() : thread_([this] { run(); }) {}

BackgroundWriter::~BackgroundWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundWriter::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void BackgroundWriter::waitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void BackgroundWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            if (stopping_) return;
            continue;
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        task();
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
}
#endif

}  // namespace platform
