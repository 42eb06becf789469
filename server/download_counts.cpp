/*
 * Keeps a total for each content name under a mutex, which a flush empties into the store.
 */
#include "download_counts.h"

#include <exception>

namespace server {

void DownloadCounts::add(const std::string& content) {
    std::lock_guard lock(mutex_);
    ++counts_[content];
}

void DownloadCounts::flush(Store& store) {
    std::map<std::string, int64_t> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(counts_);
    }
    if (taken.empty()) return;
    try {
        store.add_content_downloads(taken);
    } catch (const std::exception&) {
        std::lock_guard lock(mutex_);
        // Added rather than assigned, since downloads may have been counted while the store call
        // ran unlocked.
        for (const auto& [content, count] : taken) counts_[content] += count;
        throw;
    }
}

}  // namespace server
