// What every handler works with: the store, the files, the signing key, the address the server
// is reached at, the session ids, a clock and a random source. Tests make one over a scratch directory and
// call the handlers directly.
#ifndef CORVANE_SERVER_SERVER_CONTEXT_H
#define CORVANE_SERVER_SERVER_CONTEXT_H

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "data_directory.h"
#include "download_counts.h"
#include "pack/signing_key.h"
#include "recent_rows.h"
#include "session_id.h"
#include "store.h"

namespace server {

class ServerContext {
public:
    ServerContext(Store& store, DataDirectory directory, pack::SigningKey key);

    Store& store() const { return store_; }
    const DataDirectory& directory() const { return directory_; }
    const pack::SigningKey& signing_key() const { return key_; }
    const SessionIds& session_ids() const { return session_ids_; }

    // The dotted IPv4 address and port that the handshake names as every server's.
    void set_address(std::string address, uint16_t port);
    const std::string& address() const { return address_; }
    uint16_t port() const { return port_; }
    int64_t started() const { return started_; }

    // Seconds since 1970 UTC; tests replace it.
    int64_t now() const { return clock_(); }
    void set_clock(std::function<int64_t()> clock) { clock_ = std::move(clock); }

    // How long raw records are kept, in days; 0 keeps them for good.
    void set_record_days(int64_t days) { record_days_ = days; }
    int64_t record_days() const { return record_days_; }
    // The serving time of the oldest raw record kept; 0 when every one is kept.
    int64_t oldest_kept() const { return record_days_ > 0 ? now() - record_days_ * kSecondsPerDay : 0; }

    // Content downloads, written to the store in batches.
    DownloadCounts& downloads() { return downloads_; }
    // The catalog rows that every handshake, decision and download reads, read again from the
    // store at most once a second.
    std::optional<Application> recent_application(int32_t id) {
        return applications_.find(id, [this](int32_t key) { return store_.application(key); });
    }
    std::optional<Content> recent_content(const std::string& name) {
        return contents_.find(name, [this](const std::string& key) { return store_.content(key); });
    }

    // A number in [0, bound), from a generator that tests may seed.
    uint64_t random_below(uint64_t bound);
    void seed_random(uint64_t seed);

private:
    Store& store_;
    DataDirectory directory_;
    pack::SigningKey key_;
    SessionIds session_ids_;
    std::string address_ = "127.0.0.1";
    uint16_t port_ = 4077;
    std::function<int64_t()> clock_;
    int64_t started_ = 0;
    static constexpr int64_t kSecondsPerDay = 86400;
    int64_t record_days_ = 0;
    DownloadCounts downloads_;
    RecentRows<int32_t, Application> applications_;
    RecentRows<std::string, Content> contents_;
    std::mutex random_mutex_;
    std::mt19937_64 random_;
};

}  // namespace server

#endif
