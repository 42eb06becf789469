// Writes that only count something (a session, a decision), done on threads of their own after
// the answer, so that a request does not wait for the database's round trips. Bounded: when too
// many wait, the next caller waits for room, so that a slow database slows the requests down
// rather than filling the memory.
#ifndef CORVANE_SERVER_BACKGROUND_WRITES_H
#define CORVANE_SERVER_BACKGROUND_WRITES_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace server {

class BackgroundWrites {
public:
    // That many writing threads, started at the first write; at most most_waiting works queued.
    BackgroundWrites(int threads, size_t most_waiting);
    // Finishes what is queued, then ends the threads.
    ~BackgroundWrites();
    BackgroundWrites(const BackgroundWrites&) = delete;
    BackgroundWrites& operator=(const BackgroundWrites&) = delete;

    // The work must catch what it throws: nobody waits for it to hear of a failure.
    void add(std::function<void()> work);
    // Returns once every work added before the call is done, so that a read sees what it wrote.
    void settle();

private:
    void write_until_closed();

    const size_t threads_wanted_;
    const size_t most_waiting_;
    std::mutex mutex_;
    std::condition_variable added_;
    std::condition_variable finished_;
    std::deque<std::pair<uint64_t, std::function<void()>>> waiting_;
    std::set<uint64_t> running_;
    uint64_t next_ = 0;
    bool closing_ = false;
    // Under the mutex while they start.
    std::vector<std::thread> threads_;
};

}  // namespace server

#endif
