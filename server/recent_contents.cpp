#include "recent_contents.h"

namespace server {

std::optional<Content> RecentContents::find(const std::string& name, Store& store) {
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard lock(mutex_);
        const auto entry = entries_.find(name);
        if (entry != entries_.end() && now - entry->second.read_at < kept_for_)
            return entry->second.content;
    }
    // Read outside the lock: a slow store must not hold up the downloads of other contents.
    std::optional<Content> content = store.content(name);
    std::lock_guard lock(mutex_);
    if (content) {
        entries_.insert_or_assign(name, Entry{*content, now});
    } else {
        entries_.erase(name);
    }
    return content;
}

}  // namespace server
