// An ordered record of what the worker did: session calls made by the fake API and callbacks
// received by the test's game, plus marks the test adds itself.
#ifndef CORVANE_TESTS_WRAPPER_CALL_LOG_H
#define CORVANE_TESTS_WRAPPER_CALL_LOG_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "sdk/served_views.h"

struct WrapperCell;

struct Call {
    std::string name;
    const WrapperCell* cell = nullptr;  // the cell a call concerns, if any
    int32_t number = 0;                 // count or seconds
    float size = 0.0f;
    float angle = 0.0f;
    bool has_content = false;  // ready callback: content or the null form
    const char* content_type = nullptr;
    void* data = nullptr;
    uint32_t content_size = 0;
    void* context = nullptr;
    int32_t* state = nullptr;
    ServedViews views{};  // track: the views the wrapper served with it
    platform::ThreadId thread = platform::current_thread_id();
};

class CallLog {
public:
    // Long enough for a loaded machine; a correct wrapper needs a fraction of a second.
    static constexpr std::chrono::seconds kPatience{30};

    void add(Call call);
    std::vector<Call> calls() const;
    size_t count(const std::string& name) const;
    // True once the predicate holds on the log; false when patience ran out.
    bool wait_until(const std::function<bool(const std::vector<Call>&)>& holds) const;
    bool wait_for_count(const std::string& name, size_t at_least) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
};

#endif
