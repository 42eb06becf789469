// Content downloads counted in memory and written to the store together, so that a download
// costs no write of its own. The server writes them every second and when it stops; a process
// killed outright loses those counted since the last write.
#ifndef CORVANE_SERVER_DOWNLOAD_COUNTS_H
#define CORVANE_SERVER_DOWNLOAD_COUNTS_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "store.h"

namespace server {

class DownloadCounts {
public:
    void add(const std::string& content);
    // Writes what was counted in one store call; on a failing store the counts are kept for the
    // next write, and the error is thrown.
    void flush(Store& store);

private:
    std::mutex mutex_;
    std::map<std::string, int64_t> counts_;
};

}  // namespace server

#endif
