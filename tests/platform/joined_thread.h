// A platform thread running a callable, waited for and closed when the object goes.
#ifndef CORVANE_TESTS_PLATFORM_JOINED_THREAD_H
#define CORVANE_TESTS_PLATFORM_JOINED_THREAD_H

#include <chrono>
#include <functional>
#include <utility>

#include "platform/thread.h"

namespace platform_test {

class JoinedThread {
public:
    explicit JoinedThread(std::function<void()> body)
        : body_(std::move(body)), thread_(platform::thread_create(&run, &body_)) {}
    ~JoinedThread() {
        platform::thread_wait(thread_, platform::kInfinite);
        platform::thread_close(thread_);
    }
    JoinedThread(const JoinedThread&) = delete;
    JoinedThread& operator=(const JoinedThread&) = delete;

    platform::Thread* handle() const { return thread_; }

private:
    static uint32_t run(void* body) {
        (*static_cast<std::function<void()>*>(body))();
        return 0;
    }

    std::function<void()> body_;
    platform::Thread* thread_;
};

// Milliseconds that a call took, on the standard library's steady clock rather than ours.
template <typename Call>
double elapsed_ms(Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Generous bounds: a loaded machine must never fail them.
inline constexpr uint32_t kShortTimeoutMs = 50;
inline constexpr double kShortTimeoutFloorMs = 45.0;
inline constexpr uint32_t kPatienceMs = 20000;

}  // namespace platform_test

#endif
