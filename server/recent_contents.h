// Content rows as the store gave them within the last moment: every download asks for its row,
// and reading it from the store cost more than the rest of the request. A row changed since (by
// another process, or replaced here) is seen once the moment is over; a name the store does not
// know is asked for again each time, so that new content is served at once.
#ifndef CORVANE_SERVER_RECENT_CONTENTS_H
#define CORVANE_SERVER_RECENT_CONTENTS_H

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "store.h"

namespace server {

class RecentContents {
public:
    using Clock = std::chrono::steady_clock;
    explicit RecentContents(Clock::duration kept_for = std::chrono::seconds(1)) : kept_for_(kept_for) {}

    std::optional<Content> find(const std::string& name, Store& store);

private:
    struct Entry {
        Content content;
        Clock::time_point read_at;
    };
    const Clock::duration kept_for_;
    std::mutex mutex_;
    // Only names the store knows: as many as there are contents.
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace server

#endif
