// The embedded store: one SQLite file in WAL mode, so that the commands of corvane-server can
// read and change it while a server runs on it.
#ifndef CORVANE_SERVER_SQLITE_STORE_H
#define CORVANE_SERVER_SQLITE_STORE_H

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sqlite_database.h"
#include "sqlite_reader_pool.h"
#include "store.h"

namespace server {

class SqliteStore final : public Store {
public:
    // Opens the file, creating it and its tables when they are not there; StoreIsReadOnly when it
    // cannot be written. ReadOnly opens a file on read-only media as it is, for reading only.
    explicit SqliteStore(const std::filesystem::path& file, SqliteAccess access = SqliteAccess::ReadWrite);
    // Commits the writes still queued.
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    std::optional<Application> application(int32_t id) override;
    void put_application(const Application& application) override;
    std::optional<std::string> user_key(int32_t user) override;
    int32_t add_user(const std::string& key_hex, int64_t now, bool counted) override;
    bool forget_user(int32_t user) override;
    int64_t remove_records_before(int64_t time) override;
    void add_session(const std::string& session, int32_t user, int32_t app, int64_t now) override;
    std::optional<PackageEntry> package(int32_t script) override;
    void put_package(const PackageEntry& package) override;
    std::optional<Content> content(const std::string& name) override;
    void put_content(const Content& content) override;
    void add_content_download(const std::string& name) override;
    void add_content_downloads(const std::map<std::string, int64_t>& counts) override;
    int32_t put_campaign(const Campaign& campaign) override;
    std::vector<Campaign> campaigns_of(int32_t app) override;
    int64_t decisions_since(int32_t user, int32_t campaign, int64_t since) override;
    void add_decision(int32_t user, int32_t app, int32_t campaign, int32_t cell, int64_t now) override;
    UploadCount add_impressions(const ImpressionUpload& upload) override;
    void count(Counter counter, int64_t amount) override;
    void add_error(int64_t now, const std::string& text) override;
    Figures figures() override;
    std::vector<ReportRow> report(const ReportQuery& query) override;

private:
    // A write queued for the commit that takes it.
    struct PendingWrite {
        std::function<void()> work;  // on the writing connection, inside the commit's transaction
        bool durable = false;
        // Nobody waits for it: a failure of it goes into the errors, dated then.
        bool unwatched = false;
        int64_t queued_at = 0;
        std::exception_ptr error;
        bool done = false;
    };
    using Batch = std::vector<std::shared_ptr<PendingWrite>>;
    // Runs the work in the next commit, which it shares with the writes queued while one runs:
    // one transaction, and one wait for the disk when any of them is durable. Waits for it and
    // rethrows what the work threw.
    void write(bool durable, std::function<void()> work);
    // Queues the work of a figure for the next commit and returns at once: a request need not
    // wait for the commit of what only counts it. A failure lands in the errors.
    void write_later(int64_t now, std::function<void()> work);
    void queue(std::shared_ptr<PendingWrite> write);
    // Returns once every write queued before the call is committed, so that a read sees them.
    void settle();
    // The committing thread: takes what is queued, commits it together, and again.
    void commit_queued();
    void commit_writes(const Batch& batch);
    bool commit_together(const Batch& writes);
    void note_failed_write(const PendingWrite& write);
    void insert_error(int64_t now, const std::string& text);
    UploadCount store_upload(const ImpressionUpload& upload);
    void add_to_counter(const char* name, int64_t amount);
    std::vector<Campaign> campaigns_where(SqliteDatabase& database, const char* condition, int64_t value);

    // Guards the writing connection.
    std::mutex mutex_;
    SqliteDatabase database_;
    // Every read but a write's own, so that reading never waits for the writing connection.
    SqliteReaderPool readers_;

    // Group commit: writes queued while one commit runs go into the next together.
    std::mutex writes_mutex_;
    std::condition_variable writes_queued_;
    std::condition_variable writes_done_;
    Batch queued_writes_;
    uint64_t writes_queued_count_ = 0;
    uint64_t writes_committed_count_ = 0;
    bool closing_ = false;
    // Last: it starts once everything it uses is made.
    std::thread committer_;
};

}  // namespace server

#endif
