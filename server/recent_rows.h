// Catalog rows as the store gave them within the last moment: every handshake asks for its
// application's row and every download for its content's, and reading them from the store cost
// more than the rest of the request. A row changed since (by another process, or here) is seen
// once the moment is over; a key the store does not know is asked for again each time, so that a
// new application or content is served at once.
#ifndef CORVANE_SERVER_RECENT_ROWS_H
#define CORVANE_SERVER_RECENT_ROWS_H

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace server {

template <class Key, class Row>
class RecentRows {
public:
    using Clock = std::chrono::steady_clock;
    explicit RecentRows(Clock::duration kept_for = std::chrono::seconds(1)) : kept_for_(kept_for) {}

    // The key's row read within the moment, else what read(key) gives now.
    template <class Read>
    std::optional<Row> find(const Key& key, Read&& read) {
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard lock(mutex_);
            const auto entry = entries_.find(key);
            if (entry != entries_.end() && now - entry->second.second < kept_for_)
                return entry->second.first;
        }
        // Read outside the lock: a slow store must not hold up the requests for other rows.
        std::optional<Row> row = read(key);
        std::lock_guard lock(mutex_);
        if (row) {
            entries_.insert_or_assign(key, std::make_pair(*row, now));
        } else {
            entries_.erase(key);
        }
        return row;
    }

private:
    const Clock::duration kept_for_;
    std::mutex mutex_;
    // Only keys the store knows: as many as there are rows.
    std::map<Key, std::pair<Row, Clock::time_point>> entries_;
};

}  // namespace server

#endif
