#include "sqlite_store.h"

#include <stdexcept>

#include "impression_file.h"

namespace server {
namespace {

constexpr int kKeptErrors = 20;
constexpr int64_t kSchemaVersion = 1;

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
CREATE INDEX IF NOT EXISTS impressions_by_id ON impressions(id);
CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS errors(seq INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL, text TEXT NOT NULL);
)sql";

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

// What an upload's records must name to be stored: each asked once per batch of uploads.
class KnownNames {
public:
    explicit KnownNames(SqliteDatabase& database)
        : applications_(database, "SELECT 1 FROM applications WHERE id = ?"),
          sessions_(database, "SELECT 1 FROM sessions WHERE id = ? AND user = ? AND app = ?"),
          campaigns_(database, "SELECT 1 FROM campaigns WHERE id = ? AND app = ?") {}

    bool application(int32_t app) {
        applications_.reset();
        return applications_.bind(1, int64_t{app}).step();
    }
    // An empty session names records made offline, before any handshake of the session. A
    // session vouches only for the application its handshake named.
    bool session(const std::string& session, int32_t user, int32_t app) {
        if (session.empty()) return true;
        sessions_.reset();
        return sessions_.bind(1, session).bind(2, int64_t{user}).bind(3, int64_t{app}).step();
    }
    bool campaign(int32_t campaign, int32_t app) {
        campaigns_.reset();
        return campaigns_.bind(1, int64_t{campaign}).bind(2, int64_t{app}).step();
    }

private:

    SqliteStatement applications_, sessions_, campaigns_;
};

constexpr const char* kCampaignColumns = "id, name, app, content, weight, start, end_time, cap_per_day, min_size, min_time";

}  // namespace

SqliteStore::SqliteStore(const std::filesystem::path& file) : database_(file) {
    database_.execute("PRAGMA journal_mode=WAL");
    // Committed transactions survive a crash of the process; an impression upload asks for more.
    database_.execute("PRAGMA synchronous=NORMAL");
    database_.execute(kSchema);
    // The tables above are version 1; a later change of them is a step from the version found.
    SqliteTransaction transaction(database_);
    database_.execute("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER PRIMARY KEY)");
    int64_t version = 0;
    {
        SqliteStatement found(database_, "SELECT coalesce(max(version), 0) FROM schema_version");
        found.step();
        version = found.integer(0);
    }
    if (version > kSchemaVersion) {
        throw std::runtime_error("the database's schema is version " + std::to_string(version) +
                                 ", newer than this server's " + std::to_string(kSchemaVersion));
    }
    SqliteStatement(database_, "INSERT OR IGNORE INTO schema_version(version) VALUES(?)").bind(1, kSchemaVersion).run();
    transaction.commit();
}

std::optional<Application> SqliteStore::application(int32_t id) {
    std::lock_guard lock(mutex_);
    SqliteStatement row(database_, "SELECT name, enabled, script FROM applications WHERE id = ?");
    row.bind(1, int64_t{id});
    if (!row.step()) return std::nullopt;
    return Application{id, row.text(0), row.integer(1) != 0, static_cast<int32_t>(row.integer(2))};
}

void SqliteStore::put_application(const Application& application) {
    std::lock_guard lock(mutex_);
    SqliteStatement(database_, "INSERT OR REPLACE INTO applications(id, name, enabled, script) VALUES(?, ?, ?, ?)")
        .bind(1, int64_t{application.id})
        .bind(2, application.name)
        .bind(3, int64_t{application.enabled ? 1 : 0})
        .bind(4, int64_t{application.script})
        .run();
}

std::optional<std::string> SqliteStore::user_key(int32_t user) {
    std::lock_guard lock(mutex_);
    SqliteStatement row(database_, "SELECT client_key FROM users WHERE id = ?");
    row.bind(1, int64_t{user});
    if (!row.step()) return std::nullopt;
    return row.text(0);
}

int32_t SqliteStore::add_user(const std::string& key_hex, int64_t now) {
    std::lock_guard lock(mutex_);
    const SynchronousFull durable(database_);
    SqliteStatement(database_, "INSERT INTO users(client_key, created) VALUES(?, ?)").bind(1, key_hex).bind(2, now).run();
    return static_cast<int32_t>(database_.last_insert_id());
}

void SqliteStore::add_session(const std::string& session, int32_t user, int32_t app, int64_t now) {
    std::lock_guard lock(mutex_);
    const SynchronousFull durable(database_);
    SqliteStatement(database_, "INSERT INTO sessions(id, user, app, started) VALUES(?, ?, ?, ?)")
        .bind(1, session)
        .bind(2, int64_t{user})
        .bind(3, int64_t{app})
        .bind(4, now)
        .run();
}

std::optional<PackageEntry> SqliteStore::package(int32_t script) {
    std::lock_guard lock(mutex_);
    SqliteStatement row(database_, "SELECT timestamp, file FROM packages WHERE script = ?");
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
    std::lock_guard lock(mutex_);
    SqliteStatement row(database_, "SELECT size, md5, added FROM contents WHERE name = ?");
    row.bind(1, name);
    if (!row.step()) return std::nullopt;
    return Content{name, row.integer(0), row.text(1), row.integer(2)};
}

void SqliteStore::put_content(const Content& content) {
    std::lock_guard lock(mutex_);
    SqliteStatement(database_,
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
    SqliteStatement(database_, "UPDATE contents SET downloads = downloads + 1 WHERE name = ?").bind(1, name).run();
}

int32_t SqliteStore::put_campaign(const Campaign& campaign) {
    std::lock_guard lock(mutex_);
    SqliteStatement statement(database_,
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

std::vector<Campaign> SqliteStore::campaigns_where(const char* condition, int64_t value) {
    const std::string sql = std::string("SELECT ") + kCampaignColumns + " FROM campaigns " + condition + " ORDER BY id";
    SqliteStatement rows(database_, sql.c_str());
    if (condition[0] != '\0') rows.bind(1, value);
    std::vector<Campaign> campaigns;
    while (rows.step()) campaigns.push_back(campaign_of_row(rows, 0));
    return campaigns;
}

std::vector<Campaign> SqliteStore::campaigns_of(int32_t app) {
    std::lock_guard lock(mutex_);
    return campaigns_where("WHERE app = ?", app);
}

int64_t SqliteStore::decisions_since(int32_t user, int32_t campaign, int64_t since) {
    std::lock_guard lock(mutex_);
    SqliteStatement row(database_, "SELECT count(*) FROM decisions WHERE user = ? AND campaign = ? AND time >= ?");
    row.bind(1, int64_t{user}).bind(2, int64_t{campaign}).bind(3, since);
    row.step();
    return row.integer(0);
}

void SqliteStore::add_decision(int32_t user, int32_t app, int32_t campaign, int32_t cell, int64_t now) {
    std::lock_guard lock(mutex_);
    SqliteStatement(database_, "INSERT INTO decisions(user, app, campaign, cell, time) VALUES(?, ?, ?, ?, ?)")
        .bind(1, int64_t{user})
        .bind(2, int64_t{app})
        .bind(3, int64_t{campaign})
        .bind(4, int64_t{cell})
        .bind(5, now)
        .run();
}

UploadCount SqliteStore::add_impressions(const ImpressionUpload& upload) {
    PendingUpload mine{&upload, {}, nullptr};
    std::unique_lock lock(uploads_mutex_);
    waiting_uploads_.push_back(&mine);
    while (!mine.done) {
        if (committing_) {
            uploads_done_.wait(lock);
            continue;
        }
        committing_ = true;
        const std::vector<PendingUpload*> batch = std::move(waiting_uploads_);
        waiting_uploads_.clear();
        lock.unlock();
        commit_uploads(batch);
        lock.lock();
        for (PendingUpload* pending : batch) pending->done = true;
        committing_ = false;
        uploads_done_.notify_all();
    }
    if (mine.error) std::rethrow_exception(mine.error);
    return mine.count;
}

void SqliteStore::commit_uploads(const std::vector<PendingUpload*>& batch) {
    std::lock_guard lock(mutex_);
    try {
        // Taken impressions are what the figures are paid on: this commit waits for the disk.
        const SynchronousFull durable(database_);
        SqliteTransaction transaction(database_);
        KnownNames known(database_);
        SqliteStatement insert(database_,
                               // A record signed again for a new user (?11) is known by its id
                               // alone; see written_for_another_user.
                               "INSERT OR IGNORE INTO impressions(user, id, session, app, campaign, content, cell, "
                               "served, viewable, in_view_ms) SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10 "
                               "WHERE ?11 = 0 OR NOT EXISTS(SELECT 1 FROM impressions WHERE id = ?2)");
        int64_t duplicates = 0;
        int64_t refused = 0;
        int64_t dropped = 0;
        for (PendingUpload* pending : batch) {
            const ImpressionUpload& upload = *pending->upload;
            pending->count = {};
            const bool known_source =
                known.application(upload.app) && known.session(upload.session, upload.user, upload.app);
            for (const ImpressionRecord& record : upload.records) {
                if (!known_source || !known.campaign(record.campaign, upload.app)) {
                    ++pending->count.refused;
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
                    ++pending->count.stored;
                } else {
                    ++pending->count.duplicates;
                }
            }
            duplicates += pending->count.duplicates;
            refused += pending->count.refused;
            // A resend stores nothing: its report of dropped records was counted the first time.
            if (pending->count.stored > 0) dropped += upload.dropped;
        }
        if (duplicates > 0) add_to_counter("duplicates", duplicates);
        if (refused > 0) add_to_counter("refused_records", refused);
        if (dropped > 0) add_to_counter("dropped_records", dropped);
        transaction.commit();
    } catch (...) {
        // The whole batch is refused together, so no upload of it is stored in part.
        for (PendingUpload* pending : batch) pending->error = std::current_exception();
    }
}

void SqliteStore::add_to_counter(const char* name, int64_t amount) {
    SqliteStatement(database_,
                    "INSERT INTO counters(name, value) VALUES(?, ?) ON CONFLICT(name) DO UPDATE SET value = value + ?")
        .bind(1, std::string_view(name))
        .bind(2, amount)
        .bind(3, amount)
        .run();
}

int64_t SqliteStore::counter(const char* name) {
    SqliteStatement row(database_, "SELECT value FROM counters WHERE name = ?");
    row.bind(1, std::string_view(name));
    return row.step() ? row.integer(0) : 0;
}

void SqliteStore::count(Counter counter, int64_t amount) {
    std::lock_guard lock(mutex_);
    add_to_counter(counter_name(counter), amount);
}

void SqliteStore::add_error(int64_t now, const std::string& text) {
    std::lock_guard lock(mutex_);
    SqliteTransaction transaction(database_);
    SqliteStatement(database_, "INSERT INTO errors(time, text) VALUES(?, ?)").bind(1, now).bind(2, text).run();
    SqliteStatement(database_, "DELETE FROM errors WHERE seq <= (SELECT max(seq) FROM errors) - ?")
        .bind(1, int64_t{kKeptErrors})
        .run();
    transaction.commit();
}

Figures SqliteStore::figures() {
    std::lock_guard lock(mutex_);
    // One read transaction, so that the figures agree with each other.
    database_.execute("BEGIN");
    Figures figures;
    try {
        const auto single = [this](const char* sql) {
            SqliteStatement row(database_, sql);
            row.step();
            return row.integer(0);
        };
        figures.sessions = single("SELECT count(*) FROM sessions");
        figures.users = single("SELECT count(*) FROM users");
        figures.decisions = single("SELECT count(*) FROM decisions");
        figures.empty_decisions = single("SELECT count(*) FROM decisions WHERE campaign = 0");
        figures.impressions.total = single("SELECT count(*) FROM impressions");
        figures.impressions.viewable = single("SELECT count(*) FROM impressions WHERE viewable = 1");
        figures.content_downloads = single("SELECT coalesce(sum(downloads), 0) FROM contents");
        figures.package_downloads = counter(counter_name(Counter::PackageDownload));
        figures.packages_not_modified = counter(counter_name(Counter::PackageNotModified));
        figures.rejected_uploads = counter(counter_name(Counter::RejectedUpload));
        figures.cut_uploads = counter(counter_name(Counter::CutUpload));
        figures.duplicates = counter("duplicates");
        figures.refused_records = counter("refused_records");
        figures.dropped_records = counter("dropped_records");

        SqliteStatement applications(database_, "SELECT id, name, enabled, script FROM applications ORDER BY id");
        while (applications.step()) {
            figures.applications.push_back({static_cast<int32_t>(applications.integer(0)), applications.text(1),
                                            applications.integer(2) != 0,
                                            static_cast<int32_t>(applications.integer(3))});
        }
        const std::string campaign_sql =
            std::string("SELECT ") + kCampaignColumns +
            ", (SELECT count(*) FROM decisions d WHERE d.campaign = c.id),"
            " (SELECT count(*) FROM impressions i WHERE i.campaign = c.id),"
            " (SELECT count(*) FROM impressions i WHERE i.campaign = c.id AND i.viewable = 1)"
            " FROM campaigns c ORDER BY id";
        SqliteStatement campaigns(database_, campaign_sql.c_str());
        while (campaigns.step()) {
            figures.campaigns.push_back(
                {campaign_of_row(campaigns, 0), campaigns.integer(10), {campaigns.integer(11), campaigns.integer(12)}});
        }
        SqliteStatement contents(database_,
                                 "SELECT name, size, md5, added, downloads,"
                                 " (SELECT count(*) FROM impressions i WHERE i.content = c.name),"
                                 " (SELECT count(*) FROM impressions i WHERE i.content = c.name AND i.viewable = 1)"
                                 " FROM contents c ORDER BY name");
        while (contents.step()) {
            figures.contents.push_back({{contents.text(0), contents.integer(1), contents.text(2), contents.integer(3)},
                                        contents.integer(4),
                                        {contents.integer(5), contents.integer(6)}});
        }
        SqliteStatement cells(database_,
                              "SELECT app, cell, count(*), sum(viewable) FROM impressions GROUP BY app, cell "
                              "ORDER BY app, cell");
        while (cells.step()) {
            figures.cells.push_back({static_cast<int32_t>(cells.integer(0)), static_cast<int32_t>(cells.integer(1)),
                                     {cells.integer(2), cells.integer(3)}});
        }
        SqliteStatement errors(database_, "SELECT time, text FROM errors ORDER BY seq DESC");
        while (errors.step()) figures.errors.push_back({errors.integer(0), errors.text(1)});
    } catch (...) {
        database_.execute("ROLLBACK");
        throw;
    }
    database_.execute("COMMIT");
    return figures;
}

}  // namespace server
