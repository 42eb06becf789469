#include "call_log.h"

#include <algorithm>

void CallLog::add(Call call) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    changed_.notify_all();
}

std::vector<Call> CallLog::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

size_t CallLog::count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.name == name; }));
}

bool CallLog::wait_until(const std::function<bool(const std::vector<Call>&)>& holds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return holds(calls_); });
}

bool CallLog::wait_for_count(const std::string& name, size_t at_least) const {
    return wait_until([&](const std::vector<Call>& calls) {
        return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) {
                   return c.name == name;
               })) >= at_least;
    });
}
