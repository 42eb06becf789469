#include "sqlite_store.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "impression_file.h"

namespace server {
namespace {

constexpr int kKeptErrors = 20;
constexpr int64_t kSchemaVersion = 4;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS applications(id INTEGER PRIMARY KEY, name TEXT NOT NULL, enabled INTEGER NOT NULL,
                                        script INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY AUTOINCREMENT, client_key TEXT NOT NULL,
                                 created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(id TEXT PRIMARY KEY, user INTEGER NOT NULL, app INTEGER NOT NULL,
                                    started INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS packages(script INTEGER PRIMARY KEY, timestamp INTEGER NOT NULL, file TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS contents(name TEXT PRIMARY KEY, size INTEGER NOT NULL, md5 TEXT NOT NULL,
                                    added INTEGER NOT NULL, downloads INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS campaigns(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, app INTEGER NOT NULL,
                                     content TEXT NOT NULL, weight INTEGER NOT NULL, start INTEGER NOT NULL,
                                     end_time INTEGER NOT NULL, cap_per_day INTEGER NOT NULL, min_size REAL NOT NULL,
                                     min_time INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS decisions(user INTEGER NOT NULL, app INTEGER NOT NULL, campaign INTEGER NOT NULL,
                                     cell INTEGER NOT NULL, time INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS decisions_by_user ON decisions(user, campaign, time);
CREATE TABLE IF NOT EXISTS impressions(user INTEGER NOT NULL, id TEXT NOT NULL, session TEXT NOT NULL,
                                       app INTEGER NOT NULL, campaign INTEGER NOT NULL, content TEXT NOT NULL,
                                       cell INTEGER NOT NULL, served INTEGER NOT NULL, viewable INTEGER NOT NULL,
                                       in_view_ms INTEGER NOT NULL, PRIMARY KEY(user, id));
CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS errors(seq INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL, text TEXT NOT NULL);
)sql";

// Version 2: the figures of the status page kept as running totals, changed in the transaction
// that changes the rows they count, so that reading them costs the same at any number of rows.
// The totals of rows already there are counted once, here.
// Version 3: records signed again for a new user are looked up by id alone
// (written_for_another_user).
constexpr const char* kRecordIdStep = "CREATE INDEX IF NOT EXISTS impressions_by_id ON impressions(id)";

// Version 4: the figures over time, a running total per bucket of an hour and of a day, so that a
// report reads as many rows as it has buckets at any number of records. Those of the rows already
// there are counted once, here.
constexpr const char* kReportStep = R"sql(
CREATE TABLE report_totals(span INTEGER NOT NULL, start INTEGER NOT NULL, app INTEGER NOT NULL,
                           campaign INTEGER NOT NULL, decisions INTEGER NOT NULL DEFAULT 0,
                           impressions INTEGER NOT NULL DEFAULT 0, viewable INTEGER NOT NULL DEFAULT 0,
                           PRIMARY KEY(span, start, app, campaign)) WITHOUT ROWID;
WITH spans(span) AS (VALUES(3600), (86400))
INSERT INTO report_totals(span, start, app, campaign, decisions)
    SELECT span, time - time % span, app, campaign, count(*) FROM decisions, spans GROUP BY 1, 2, 3, 4;
WITH spans(span) AS (VALUES(3600), (86400))
INSERT INTO report_totals(span, start, app, campaign, impressions, viewable)
    SELECT span, served - served % span, app, campaign, count(*), sum(viewable) FROM impressions, spans WHERE true
    GROUP BY 1, 2, 3, 4
    ON CONFLICT(span, start, app, campaign) DO UPDATE SET impressions = excluded.impressions,
                                                          viewable = excluded.viewable;
)sql";

constexpr const char* kTotalsStep = R"sql(
CREATE TABLE campaign_totals(campaign INTEGER PRIMARY KEY, decisions INTEGER NOT NULL DEFAULT 0,
                             impressions INTEGER NOT NULL DEFAULT 0, viewable INTEGER NOT NULL DEFAULT 0);
CREATE TABLE content_totals(content TEXT PRIMARY KEY, impressions INTEGER NOT NULL, viewable INTEGER NOT NULL);
CREATE TABLE cell_totals(app INTEGER NOT NULL, cell INTEGER NOT NULL, impressions INTEGER NOT NULL,
                         viewable INTEGER NOT NULL, PRIMARY KEY(app, cell));
INSERT INTO campaign_totals(campaign, decisions) SELECT campaign, count(*) FROM decisions GROUP BY campaign;
INSERT INTO campaign_totals(campaign, impressions, viewable)
    SELECT campaign, count(*), sum(viewable) FROM impressions WHERE true GROUP BY campaign
    ON CONFLICT(campaign) DO UPDATE SET impressions = excluded.impressions, viewable = excluded.viewable;
INSERT INTO content_totals SELECT content, count(*), sum(viewable) FROM impressions GROUP BY content;
INSERT INTO cell_totals SELECT app, cell, count(*), sum(viewable) FROM impressions GROUP BY app, cell;
INSERT OR REPLACE INTO counters(name, value) SELECT 'users', count(*) FROM users;
INSERT OR REPLACE INTO counters(name, value) SELECT 'sessions', count(*) FROM sessions;
)sql";

// Adds one upload batch's stored records to the totals of their groups.
class GroupTotals {
public:
    explicit GroupTotals(SqliteDatabase& database) : database_(database) {}

    void add(const ImpressionRecord& record, int32_t app) {
        const int64_t viewable = record.viewable ? 1 : 0;
        add_to(campaigns_[record.campaign], viewable);
        add_to(contents_[record.content], viewable);
        add_to(cells_[{app, record.cell}], viewable);
        for (const int64_t span : kReportSpans) {
            add_to(buckets_[{span, bucket_start(record.served, span), app, record.campaign}], viewable);
        }
    }

    void write() {
        SqliteStatement campaign(
            database_,
            "INSERT INTO campaign_totals(campaign, impressions, viewable) VALUES(?, ?, ?) "
            "ON CONFLICT(campaign) DO UPDATE SET impressions = impressions + excluded.impressions, "
            "viewable = viewable + excluded.viewable");
        for (const auto& [id, total] : campaigns_) {
            campaign.reset();
            campaign.bind(1, int64_t{id}).bind(2, total.first).bind(3, total.second).run();
        }
        SqliteStatement content(
            database_,
            "INSERT INTO content_totals(content, impressions, viewable) VALUES(?, ?, ?) "
            "ON CONFLICT(content) DO UPDATE SET impressions = impressions + excluded.impressions, "
            "viewable = viewable + excluded.viewable");
        for (const auto& [name, total] : contents_) {
            content.reset();
            content.bind(1, name).bind(2, total.first).bind(3, total.second).run();
        }
        SqliteStatement cell(
            database_,
            "INSERT INTO cell_totals(app, cell, impressions, viewable) VALUES(?, ?, ?, ?) "
            "ON CONFLICT(app, cell) DO UPDATE SET impressions = impressions + excluded.impressions, "
            "viewable = viewable + excluded.viewable");
        for (const auto& [key, total] : cells_) {
            cell.reset();
            cell.bind(1, int64_t{key.first})
                .bind(2, int64_t{key.second})
                .bind(3, total.first)
                .bind(4, total.second)
                .run();
        }
        SqliteStatement bucket(
            database_,
            "INSERT INTO report_totals(span, start, app, campaign, impressions, viewable) "
            "VALUES(?, ?, ?, ?, ?, ?) ON CONFLICT(span, start, app, campaign) DO UPDATE SET "
            "impressions = impressions + excluded.impressions, viewable = viewable + excluded.viewable");
        for (const auto& [key, total] : buckets_) {
            bucket.reset();
            bucket.bind(1, std::get<0>(key)).bind(2, std::get<1>(key)).bind(3, int64_t{std::get<2>(key)});
            bucket.bind(4, int64_t{std::get<3>(key)});
            bucket.bind(5, total.first).bind(6, total.second).run();
        }
    }

private:
    using Total = std::pair<int64_t, int64_t>;  // records, viewable ones
    static void add_to(Total& total, int64_t viewable) {
        ++total.first;
        total.second += viewable;
    }

    SqliteDatabase& database_;
    std::map<int32_t, Total> campaigns_;
    std::map<std::string, Total> contents_;
    std::map<std::pair<int32_t, int32_t>, Total> cells_;
    std::map<std::tuple<int64_t, int64_t, int32_t, int32_t>, Total> buckets_;  // span, start, app, campaign
};

Campaign campaign_of_row(const SqliteStatement& row, int first) {
    Campaign campaign;
    campaign.id = static_cast<int32_t>(row.integer(first));
    campaign.name = row.text(first + 1);
    campaign.app = static_cast<int32_t>(row.integer(first + 2));
    campaign.content = row.text(first + 3);
    campaign.weight = static_cast<int32_t>(row.integer(first + 4));
    campaign.start = row.integer(first + 5);
    campaign.end = row.integer(first + 6);
    campaign.cap_per_day = static_cast<int32_t>(row.integer(first + 7));
    campaign.min_size = row.real(first + 8);
    campaign.min_time = static_cast<int32_t>(row.integer(first + 9));
    return campaign;
}

// The writes of the scope wait for the disk; the store's other writes only survive a crash of
// the process.
class SynchronousFull {
public:
    explicit SynchronousFull(SqliteDatabase& database) : database_(database) {
        database_.execute("PRAGMA synchronous=FULL");
    }
    ~SynchronousFull() {
        try {
            database_.execute("PRAGMA synchronous=NORMAL");
        } catch (const std::exception&) {
            // The next durable write sets it again; the other writes only lose some durability.
        }
    }
    SynchronousFull(const SynchronousFull&) = delete;
    SynchronousFull& operator=(const SynchronousFull&) = delete;

private:
    SqliteDatabase& database_;
};

// What an upload's records must name to be stored.
class KnownNames {
public:
    explicit KnownNames(SqliteDatabase& database)
        : applications_(database, "SELECT 1 FROM applications WHERE id = ?"),
          users_(database, "SELECT 1 FROM users WHERE id = ?"),
          sessions_(database, "SELECT 1 FROM sessions WHERE id = ? AND user = ? AND app = ?"),
          campaigns_(database, "SELECT 1 FROM campaigns WHERE id = ? AND app = ?"),
          removed_before_(database, "SELECT value FROM counters WHERE name = 'records_removed_before'") {}

    // The endpoint checked the signature with the user's key before this transaction; a user
    // forgotten since then must not get records back.
    bool user(int32_t user) {
        users_.reset();
        return users_.bind(1, int64_t{user}).step();
    }
    // Records served before this were removed (by any server, with any retention): a resend of
    // one could not be told from a first upload.
    int64_t removed_before() {
        removed_before_.reset();
        return removed_before_.step() ? removed_before_.integer(0) : 0;
    }
    bool application(int32_t app) {
        applications_.reset();
        return applications_.bind(1, int64_t{app}).step();
    }
    // An empty session names records made offline, before any handshake of the session. A
    // session vouches only for the application its handshake named.
    bool session(const std::string& session, int32_t user, int32_t app, bool vouched) {
        if (session.empty() || vouched) return true;
        sessions_.reset();
        return sessions_.bind(1, session).bind(2, int64_t{user}).bind(3, int64_t{app}).step();
    }
    bool campaign(int32_t campaign, int32_t app) {
        campaigns_.reset();
        return campaigns_.bind(1, int64_t{campaign}).bind(2, int64_t{app}).step();
    }

private:
    SqliteStatement applications_, users_, sessions_, campaigns_, removed_before_;
};

constexpr const char* kCampaignColumns =
    "id, name, app, content, weight, start, end_time, cap_per_day, min_size, min_time";

}  // namespace

namespace {

int64_t schema_version(SqliteDatabase& database) {
    SqliteStatement found(database, "SELECT coalesce(max(version), 0) FROM schema_version");
    found.step();
    return found.integer(0);
}

void refuse_newer_schema(int64_t version) {
    if (version > kSchemaVersion) {
        throw std::runtime_error("the database's schema is version " + std::to_string(version) +
                                 ", newer than this server's " + std::to_string(kSchemaVersion));
    }
}

}  // namespace

SqliteStore::SqliteStore(const std::filesystem::path& file, SqliteAccess access)
    : database_(file, access), readers_(file, access) {
    if (access == SqliteAccess::ReadOnly) {
        const int64_t version = schema_version(database_);
        refuse_newer_schema(version);
        if (version < kSchemaVersion) {
            throw std::runtime_error("the database's schema is version " + std::to_string(version) +
                                     ", older than this server's " + std::to_string(kSchemaVersion) +
                                     ", and cannot be brought up to date where it is read-only");
        }
        return;
    }
    if (database_.read_only()) throw StoreIsReadOnly(file.string() + " is read-only");
    database_.execute("PRAGMA journal_mode=WAL");
    // Committed transactions survive a crash of the process; an impression upload asks for more.
    database_.execute("PRAGMA synchronous=NORMAL");
    database_.execute(kSchema);
    // The tables above are version 1; each later version is a step from the one before.
    SqliteTransaction transaction(database_);
    database_.execute("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER PRIMARY KEY)");
    const int64_t version = schema_version(database_);
    refuse_newer_schema(version);
    if (version < 2) database_.execute(kTotalsStep);
    if (version < 3) database_.execute(kRecordIdStep);
    if (version < 4) database_.execute(kReportStep);
    SqliteStatement(database_, "INSERT OR IGNORE INTO schema_version(version) VALUES(?)")
        .bind(1, kSchemaVersion)
        .run();
    transaction.commit();
    committer_ = std::thread([this] { commit_queued(); });
}

SqliteStore::~SqliteStore() {
    if (!committer_.joinable()) return;
    {
        std::lock_guard lock(writes_mutex_);
        closing_ = true;
    }
    writes_queued_.notify_one();
    committer_.join();
}

std::optional<Application> SqliteStore::application(int32_t id) {
    const auto reader = readers_.lend();
    SqliteStatement row(*reader, "SELECT name, enabled, script FROM applications WHERE id = ?");
    row.bind(1, int64_t{id});
    if (!row.step()) return std::nullopt;
    return Application{id, row.text(0), row.integer(1) != 0, static_cast<int32_t>(row.integer(2))};
}

void SqliteStore::put_application(const Application& application) {
    std::lock_guard lock(mutex_);
    SqliteStatement(database_,
                    "INSERT OR REPLACE INTO applications(id, name, enabled, script) VALUES(?, ?, ?, ?)")
        .bind(1, int64_t{application.id})
        .bind(2, application.name)
        .bind(3, int64_t{application.enabled ? 1 : 0})
        .bind(4, int64_t{application.script})
        .run();
}

std::optional<std::string> SqliteStore::user_key(int32_t user) {
    const auto reader = readers_.lend();
    SqliteStatement row(*reader, "SELECT client_key FROM users WHERE id = ?");
    row.bind(1, int64_t{user});
    if (!row.step()) return std::nullopt;
    return row.text(0);
}

int32_t SqliteStore::add_user(const std::string& key_hex, int64_t now, bool counted) {
    int32_t user = 0;
    write(true, [&] {
        SqliteStatement(database_, "INSERT INTO users(client_key, created) VALUES(?, ?)")
            .bind(1, key_hex)
            .bind(2, now)
            .run();
        user = static_cast<int32_t>(database_.last_insert_id());
        if (counted) add_to_counter("users", 1);
    });
    return user;
}

bool SqliteStore::forget_user(int32_t user) {
    settle();
    std::lock_guard lock(mutex_);
    const SynchronousFull durable(database_);
    SqliteTransaction transaction(database_);
    SqliteStatement key(database_, "DELETE FROM users WHERE id = ?");
    key.bind(1, int64_t{user}).run();
    if (key.changes() == 0) return false;
    // Ids are never handed out again (AUTOINCREMENT), so nothing of another user is named here.
    for (const char* sql : {"DELETE FROM sessions WHERE user = ?", "DELETE FROM decisions WHERE user = ?",
                            "DELETE FROM impressions WHERE user = ?"}) {
        SqliteStatement(database_, sql).bind(1, int64_t{user}).run();
    }
    transaction.commit();
    return true;
}

int64_t SqliteStore::remove_records_before(int64_t time) {
    settle();
    std::lock_guard lock(mutex_);
    SqliteTransaction transaction(database_);
    // Kept beside the rows, so that no server, whatever its own retention, takes a resend of a
    // removed record as new. Just past the newest record removed rather than the time asked: a
    // clock run ahead once must not refuse, for good, records that were never there.
    SqliteStatement(
        database_,
        "INSERT INTO counters(name, value) SELECT 'records_removed_before', max(served) + 1 FROM "
        "impressions WHERE served < ?1 HAVING count(*) > 0 "
        "ON CONFLICT(name) DO UPDATE SET value = max(value, excluded.value)")
        .bind(1, time)
        .run();
    SqliteStatement impressions(database_, "DELETE FROM impressions WHERE served < ?");
    impressions.bind(1, time).run();
    const int64_t removed = impressions.changes();
    SqliteStatement(database_, "DELETE FROM decisions WHERE time < ?").bind(1, time).run();
    SqliteStatement(database_, "DELETE FROM sessions WHERE started < ?").bind(1, time).run();
    transaction.commit();
    return removed;
}

void SqliteStore::add_session(const std::string& session, int32_t user, int32_t app, int64_t now) {
    // Its id vouches for it: the row is there for the figures.
    write_later(now, [this, session, user, app, now] {
        SqliteStatement(database_, "INSERT INTO sessions(id, user, app, started) VALUES(?, ?, ?, ?)")
            .bind(1, session)
            .bind(2, int64_t{user})
            .bind(3, int64_t{app})
            .bind(4, now)
            .run();
        add_to_counter("sessions", 1);
    });
}

std::optional<PackageEntry> SqliteStore::package(int32_t script) {
    const auto reader = readers_.lend();
    SqliteStatement row(*reader, "SELECT timestamp, file FROM packages WHERE script = ?");
    row.bind(1, int64_t{script});
    if (!row.step()) return std::nullopt;
    return PackageEntry{script, row.integer(0), row.text(1)};
}

void SqliteStore::put_package(const PackageEntry& package) {
    std::lock_guard lock(mutex_);
    SqliteStatement(database_, "INSERT OR REPLACE INTO packages(script, timestamp, file) VALUES(?, ?, ?)")
        .bind(1, int64_t{package.script})
        .bind(2, package.timestamp)
        .bind(3, package.file)
        .run();
}

std::optional<Content> SqliteStore::content(const std::string& name) {
    const auto reader = readers_.lend();
    SqliteStatement row(*reader, "SELECT size, md5, added FROM contents WHERE name = ?");
    row.bind(1, name);
    if (!row.step()) return std::nullopt;
    return Content{name, row.integer(0), row.text(1), row.integer(2)};
}

void SqliteStore::put_content(const Content& content) {
    std::lock_guard lock(mutex_);
    SqliteStatement(
        database_,
        "INSERT INTO contents(name, size, md5, added) VALUES(?, ?, ?, ?) "
        "ON CONFLICT(name) DO UPDATE SET size = excluded.size, md5 = excluded.md5, added = excluded.added")
        .bind(1, content.name)
        .bind(2, content.size)
        .bind(3, content.md5)
        .bind(4, content.added)
        .run();
}

void SqliteStore::add_content_download(const std::string& name) {
    std::lock_guard lock(mutex_);
    SqliteStatement(database_, "UPDATE contents SET downloads = downloads + 1 WHERE name = ?")
        .bind(1, name)
        .run();
}

void SqliteStore::add_content_downloads(const std::map<std::string, int64_t>& counts) {
    std::lock_guard lock(mutex_);
    SqliteTransaction transaction(database_);
    SqliteStatement update(database_, "UPDATE contents SET downloads = downloads + ? WHERE name = ?");
    for (const auto& [name, count] : counts) {
        update.reset();
        update.bind(1, count).bind(2, name).run();
    }
    transaction.commit();
}

int32_t SqliteStore::put_campaign(const Campaign& campaign) {
    std::lock_guard lock(mutex_);
    SqliteStatement statement(
        database_,
        "INSERT OR REPLACE INTO campaigns(id, name, app, content, weight, start, end_time, "
        "cap_per_day, min_size, min_time) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (campaign.id != 0) statement.bind(1, int64_t{campaign.id});
    statement.bind(2, campaign.name)
        .bind(3, int64_t{campaign.app})
        .bind(4, campaign.content)
        .bind(5, int64_t{campaign.weight})
        .bind(6, campaign.start)
        .bind(7, campaign.end)
        .bind(8, int64_t{campaign.cap_per_day})
        .bind(9, campaign.min_size)
        .bind(10, int64_t{campaign.min_time})
        .run();
    return static_cast<int32_t>(database_.last_insert_id());
}

std::vector<Campaign> SqliteStore::campaigns_where(SqliteDatabase& database, const char* condition,
                                                   int64_t value) {
    const std::string sql =
        std::string("SELECT ") + kCampaignColumns + " FROM campaigns " + condition + " ORDER BY id";
    SqliteStatement rows(database, sql.c_str());
    if (condition[0] != '\0') rows.bind(1, value);
    std::vector<Campaign> campaigns;
    while (rows.step()) campaigns.push_back(campaign_of_row(rows, 0));
    return campaigns;
}

std::vector<Campaign> SqliteStore::campaigns_of(int32_t app) {
    const auto reader = readers_.lend();
    return campaigns_where(*reader, "WHERE app = ?", app);
}

int64_t SqliteStore::decisions_since(int32_t user, int32_t campaign, int64_t since) {
    settle();
    const auto reader = readers_.lend();
    SqliteStatement row(*reader,
                        "SELECT count(*) FROM decisions WHERE user = ? AND campaign = ? AND time >= ?");
    row.bind(1, int64_t{user}).bind(2, int64_t{campaign}).bind(3, since);
    row.step();
    return row.integer(0);
}

void SqliteStore::add_decision(int32_t user, int32_t app, int32_t campaign, int32_t cell, int64_t now) {
    write_later(now, [this, user, app, campaign, cell, now] {
        SqliteStatement(database_,
                        "INSERT INTO decisions(user, app, campaign, cell, time) VALUES(?, ?, ?, ?, ?)")
            .bind(1, int64_t{user})
            .bind(2, int64_t{app})
            .bind(3, int64_t{campaign})
            .bind(4, int64_t{cell})
            .bind(5, now)
            .run();
        // Campaign 0 holds the empty answers.
        SqliteStatement(database_,
                        "INSERT INTO campaign_totals(campaign, decisions) VALUES(?, 1) "
                        "ON CONFLICT(campaign) DO UPDATE SET decisions = decisions + 1")
            .bind(1, int64_t{campaign})
            .run();
        SqliteStatement bucket(
            database_,
            "INSERT INTO report_totals(span, start, app, campaign, decisions) VALUES(?, ?, ?, ?, 1) "
            "ON CONFLICT(span, start, app, campaign) DO UPDATE SET decisions = decisions + 1");
        for (const int64_t span : kReportSpans) {
            bucket.reset();
            bucket.bind(1, span)
                .bind(2, bucket_start(now, span))
                .bind(3, int64_t{app})
                .bind(4, int64_t{campaign})
                .run();
        }
    });
}

UploadCount SqliteStore::add_impressions(const ImpressionUpload& upload) {
    UploadCount count;
    // Taken impressions are what the figures are paid on: their commit waits for the disk.
    write(true, [&] { count = store_upload(upload); });
    return count;
}

void SqliteStore::write(bool durable, std::function<void()> work) {
    auto mine = std::make_shared<PendingWrite>();
    mine->work = std::move(work);
    mine->durable = durable;
    queue(mine);
    std::unique_lock lock(writes_mutex_);
    writes_done_.wait(lock, [&] { return mine->done; });
    if (mine->error) std::rethrow_exception(mine->error);
}

void SqliteStore::write_later(int64_t now, std::function<void()> work) {
    auto write = std::make_shared<PendingWrite>();
    write->work = std::move(work);
    write->unwatched = true;
    write->queued_at = now;
    queue(std::move(write));
}

void SqliteStore::queue(std::shared_ptr<PendingWrite> write) {
    // Opened read-only: there is no committer, and a write would wait for one for good.
    if (!committer_.joinable()) throw StoreIsReadOnly("the store is open for reading only");
    {
        std::unique_lock lock(writes_mutex_);
        writes_done_.wait(lock, [&] { return queued_writes_.size() < kMostWritesWaiting; });
        queued_writes_.push_back(std::move(write));
        ++writes_queued_count_;
    }
    writes_queued_.notify_one();
}

void SqliteStore::settle() {
    std::unique_lock lock(writes_mutex_);
    const uint64_t queued = writes_queued_count_;
    writes_done_.wait(lock, [&] { return writes_committed_count_ >= queued; });
}

void SqliteStore::commit_queued() {
    std::unique_lock lock(writes_mutex_);
    for (;;) {
        writes_queued_.wait(lock, [&] { return !queued_writes_.empty() || closing_; });
        if (queued_writes_.empty()) return;
        const Batch batch = std::move(queued_writes_);
        queued_writes_.clear();
        lock.unlock();
        commit_writes(batch);
        lock.lock();
        for (const auto& pending : batch) pending->done = true;
        writes_committed_count_ += batch.size();
        writes_done_.notify_all();
    }
}

void SqliteStore::commit_writes(const Batch& batch) {
    std::lock_guard lock(mutex_);
    if (!commit_together(batch) && batch.size() > 1) {
        // A write that fails must not take down the others that happened to share its commit.
        for (const auto& pending : batch) commit_together({pending});
    }
    for (const auto& pending : batch) {
        if (pending->error && pending->unwatched) note_failed_write(*pending);
    }
}

bool SqliteStore::commit_together(const Batch& writes) {
    try {
        std::optional<SynchronousFull> durable;
        if (std::any_of(writes.begin(), writes.end(),
                        [](const auto& pending) { return pending->durable; })) {
            durable.emplace(database_);
        }
        SqliteTransaction transaction(database_);
        for (const auto& pending : writes) pending->work();
        transaction.commit();
        for (const auto& pending : writes) pending->error = nullptr;
        return true;
    } catch (...) {
        for (const auto& pending : writes) pending->error = std::current_exception();
        return false;
    }
}

// Nobody waits for the write to hear of its failure: the status page's errors show it.
void SqliteStore::note_failed_write(const PendingWrite& write) {
    std::string reason = "unknown error";
    try {
        std::rethrow_exception(write.error);
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
    }
    try {
        insert_error(write.queued_at, unwritten_figure(reason));
    } catch (...) {
        // The store cannot be written at all; the next write that someone waits for says so.
    }
}

UploadCount SqliteStore::store_upload(const ImpressionUpload& upload) {
    KnownNames known(database_);
    SqliteStatement insert(
        database_,
        // A record signed again for a new user (?11) is known by its id alone;
        // see written_for_another_user.
        "INSERT OR IGNORE INTO impressions(user, id, session, app, campaign, content, cell, "
        "served, viewable, in_view_ms) SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10 "
        "WHERE ?11 = 0 OR NOT EXISTS(SELECT 1 FROM impressions WHERE id = ?2)");
    GroupTotals totals(database_);
    UploadCount count;
    const bool known_source =
        known.user(upload.user) && known.application(upload.app) &&
        known.session(upload.session, upload.user, upload.app, upload.session_vouched);
    const int64_t oldest_kept = std::max(upload.oldest_kept, known.removed_before());
    for (const ImpressionRecord& record : upload.records) {
        if (!known_source || record.served < oldest_kept || !known.campaign(record.campaign, upload.app)) {
            ++count.refused;
            continue;
        }
        insert.reset();
        insert.bind(1, int64_t{upload.user})
            .bind(2, record.id)
            .bind(3, upload.session)
            .bind(4, int64_t{upload.app})
            .bind(5, int64_t{record.campaign})
            .bind(6, record.content)
            .bind(7, int64_t{record.cell})
            .bind(8, record.served)
            .bind(9, int64_t{record.viewable ? 1 : 0})
            .bind(10, int64_t{record.in_view_ms})
            .bind(11, int64_t{written_for_another_user(record.id, upload.user) ? 1 : 0});
        insert.run();
        if (insert.changes() == 1) {
            ++count.stored;
            totals.add(record, upload.app);
        } else {
            ++count.duplicates;
        }
    }
    totals.write();
    if (count.duplicates > 0) add_to_counter("duplicates", count.duplicates);
    if (count.refused > 0) add_to_counter("refused_records", count.refused);
    // A resend stores nothing: its report of dropped records was counted the first time.
    if (count.stored > 0 && upload.dropped > 0) add_to_counter("dropped_records", upload.dropped);
    return count;
}

void SqliteStore::add_to_counter(const char* name, int64_t amount) {
    SqliteStatement(
        database_,
        "INSERT INTO counters(name, value) VALUES(?, ?) ON CONFLICT(name) DO UPDATE SET value = value + ?")
        .bind(1, std::string_view(name))
        .bind(2, amount)
        .bind(3, amount)
        .run();
}

void SqliteStore::count(Counter counter, int64_t amount) {
    std::lock_guard lock(mutex_);
    add_to_counter(counter_name(counter), amount);
}

void SqliteStore::add_error(int64_t now, const std::string& text) {
    std::lock_guard lock(mutex_);
    insert_error(now, text);
}

void SqliteStore::insert_error(int64_t now, const std::string& text) {
    SqliteTransaction transaction(database_);
    SqliteStatement(database_, "INSERT INTO errors(time, text) VALUES(?, ?)")
        .bind(1, now)
        .bind(2, text)
        .run();
    SqliteStatement(database_, "DELETE FROM errors WHERE seq <= (SELECT max(seq) FROM errors) - ?")
        .bind(1, int64_t{kKeptErrors})
        .run();
    transaction.commit();
}

Figures SqliteStore::figures() {
    settle();
    // The reading connection: in WAL mode its snapshot neither waits for the writer nor holds it up.
    const auto lease = readers_.lend();
    SqliteDatabase& reader = *lease;
    // One read transaction, so that the figures agree with each other.
    reader.execute("BEGIN");
    Figures figures;
    try {
        SqliteStatement counters(reader, "SELECT name, value FROM counters");
        while (counters.step()) take_counter(figures, counters.text(0), counters.integer(1));
        SqliteStatement totals(
            reader,
            "SELECT coalesce(sum(decisions), 0), coalesce(sum(decisions) FILTER (WHERE campaign = 0), 0),"
            " coalesce(sum(impressions), 0), coalesce(sum(viewable), 0) FROM campaign_totals");
        totals.step();
        figures.decisions = totals.integer(0);
        figures.empty_decisions = totals.integer(1);
        figures.impressions = {totals.integer(2), totals.integer(3)};
        SqliteStatement downloads(reader, "SELECT coalesce(sum(downloads), 0) FROM contents");
        downloads.step();
        figures.content_downloads = downloads.integer(0);

        SqliteStatement applications(reader,
                                     "SELECT id, name, enabled, script FROM applications ORDER BY id");
        while (applications.step()) {
            figures.applications.push_back({static_cast<int32_t>(applications.integer(0)),
                                            applications.text(1), applications.integer(2) != 0,
                                            static_cast<int32_t>(applications.integer(3))});
        }
        const std::string campaign_sql =
            std::string("SELECT ") + kCampaignColumns +
            ", coalesce(t.decisions, 0), coalesce(t.impressions, 0), coalesce(t.viewable, 0)"
            " FROM campaigns c LEFT JOIN campaign_totals t ON t.campaign = c.id ORDER BY id";
        SqliteStatement campaigns(reader, campaign_sql.c_str());
        while (campaigns.step()) {
            figures.campaigns.push_back({campaign_of_row(campaigns, 0),
                                         campaigns.integer(10),
                                         {campaigns.integer(11), campaigns.integer(12)}});
        }
        SqliteStatement contents(
            reader,
            "SELECT name, size, md5, added, downloads, coalesce(t.impressions, 0),"
            " coalesce(t.viewable, 0)"
            " FROM contents c LEFT JOIN content_totals t ON t.content = c.name ORDER BY name");
        while (contents.step()) {
            figures.contents.push_back(
                {{contents.text(0), contents.integer(1), contents.text(2), contents.integer(3)},
                 contents.integer(4),
                 {contents.integer(5), contents.integer(6)}});
        }
        SqliteStatement cells(
            reader, "SELECT app, cell, impressions, viewable FROM cell_totals ORDER BY app, cell");
        while (cells.step()) {
            figures.cells.push_back({static_cast<int32_t>(cells.integer(0)),
                                     static_cast<int32_t>(cells.integer(1)),
                                     {cells.integer(2), cells.integer(3)}});
        }
        SqliteStatement errors(reader, "SELECT time, text FROM errors ORDER BY seq DESC");
        while (errors.step()) figures.errors.push_back({errors.integer(0), errors.text(1)});
    } catch (...) {
        reader.execute("ROLLBACK");
        throw;
    }
    reader.execute("COMMIT");
    return figures;
}

std::vector<ReportRow> SqliteStore::report(const ReportQuery& query) {
    settle();
    // A reading connection, as for the figures: a report never waits for the writer.
    const auto reader = readers_.lend();
    SqliteStatement rows(
        *reader,
        "SELECT start, campaign, sum(decisions), sum(impressions), sum(viewable) FROM report_totals "
        "WHERE span = ?1 AND start >= ?2 AND start < ?3 AND (?4 = 0 OR app = ?5) "
        "AND (?6 = 0 OR campaign = ?7) GROUP BY start, campaign ORDER BY start, campaign");
    rows.bind(1, query.span).bind(2, query.from).bind(3, query.to);
    rows.bind(4, int64_t{query.app ? 1 : 0}).bind(5, int64_t{query.app.value_or(0)});
    rows.bind(6, int64_t{query.campaign ? 1 : 0}).bind(7, int64_t{query.campaign.value_or(0)});
    std::vector<ReportRow> report;
    while (rows.step()) {
        report.push_back({rows.integer(0),
                          static_cast<int32_t>(rows.integer(1)),
                          rows.integer(2),
                          {rows.integer(3), rows.integer(4)}});
    }
    return report;
}

}  // namespace server
