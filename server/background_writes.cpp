#include "background_writes.h"

#include <algorithm>

namespace server {

BackgroundWrites::BackgroundWrites(int threads, size_t most_waiting)
    : threads_wanted_(static_cast<size_t>(std::max(threads, 1))), most_waiting_(most_waiting) {}

BackgroundWrites::~BackgroundWrites() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    added_.notify_all();
    // Under no lock: nothing adds once the store is going, so the list no longer changes.
    for (std::thread& thread : threads_) thread.join();
}

void BackgroundWrites::add(std::function<void()> work) {
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return waiting_.size() < most_waiting_; });
        waiting_.emplace_back(next_++, std::move(work));
        // Started at the first write: a command that opens the store only to read needs none.
        while (threads_.size() < threads_wanted_) threads_.emplace_back([this] { write_until_closed(); });
    }
    added_.notify_one();
}

void BackgroundWrites::settle() {
    std::unique_lock lock(mutex_);
    const uint64_t before = next_;
    finished_.wait(lock, [&] {
        return (waiting_.empty() || waiting_.front().first >= before) &&
               (running_.empty() || *running_.begin() >= before);
    });
}

void BackgroundWrites::write_until_closed() {
    std::unique_lock lock(mutex_);
    for (;;) {
        added_.wait(lock, [&] { return !waiting_.empty() || closing_; });
        if (waiting_.empty()) return;
        auto [number, work] = std::move(waiting_.front());
        waiting_.pop_front();
        running_.insert(number);
        lock.unlock();
        try {
            work();
        } catch (...) {
            // The work notes its own failures; one that escapes must not end the thread.
        }
        lock.lock();
        running_.erase(number);
        finished_.notify_all();
    }
}

}  // namespace server
