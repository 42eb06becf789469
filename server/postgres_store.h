// The shared store: one PostgreSQL database that any number of server processes serve together.
// Each call is one transaction on a connection of its own from a small pool, so that the calls of
// different threads run side by side; what must hold across processes (one user per id, a record
// stored once) is held by the database's constraints, never by a lock in this process.
#ifndef CORVANE_SERVER_POSTGRES_STORE_H
#define CORVANE_SERVER_POSTGRES_STORE_H

#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "postgres_connection.h"
#include "background_writes.h"
#include "store.h"

namespace server {

class PostgresStore final : public Store {
public:
    // Connects and brings the schema up to this build's version; throws when the database holds
    // no server (see make_schema) or one of a newer version.
    explicit PostgresStore(std::string uri);

    // Whether the database already holds a server's tables.
    static bool holds_server(const std::string& uri);
    // Makes the tables in a database that holds none.
    static void make_schema(const std::string& uri);
    // Drops them again (an init that failed after making them).
    static void drop_schema(const std::string& uri);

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
    void expect_callers(int threads) override;

private:
    // A connection taken from the pool for one call; given back unless it broke.
    class Lease {
    public:
        explicit Lease(PostgresStore& store);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        PgConnection& operator*() const { return *connection_; }
        PgConnection* operator->() const { return connection_.get(); }

    private:
        PostgresStore& store_;
        std::unique_ptr<PgConnection> connection_;
    };

    // Runs the write on a connection of the pool after the answer; a failure lands in the errors.
    void write_later(int64_t now, std::function<void(PgConnection&)> write);

    const std::string uri_;
    // Guards the idle list only; never held while a statement runs.
    std::mutex idle_mutex_;
    std::vector<std::unique_ptr<PgConnection>> idle_;
    // Last: its threads use the pool, and end before it goes.
    std::unique_ptr<BackgroundWrites> later_;
};

}  // namespace server

#endif
