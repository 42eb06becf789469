#include "sqlite_reader_pool.h"

namespace server {

SqliteReaderPool::Lease SqliteReaderPool::lend() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            std::unique_ptr<SqliteDatabase> database = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(database));
        }
    }
    // Opened outside the lock: there are at most as many as threads read at once.
    return Lease(*this, std::make_unique<SqliteDatabase>(file_, access_));
}

void SqliteReaderPool::give_back(std::unique_ptr<SqliteDatabase> database) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(database));
}

}  // namespace server
