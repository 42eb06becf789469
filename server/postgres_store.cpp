#include "postgres_store.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <stdexcept>
#include <tuple>

#include "impression_file.h"

namespace server {
namespace {

constexpr int kKeptErrors = 20;
// Taken for the transaction that makes or upgrades the schema, so that processes starting
// together upgrade it once.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7317001)";
// Shared by uploads, taken alone by a removal of old records: an upload sees the time before which
// records were removed as it stands once the removal committed, never one about to change.
constexpr int64_t kRemovalLock = 7317003;
// Every table the steps below make; a step that adds one adds it here.
constexpr const char* kDropSchema =
    "DROP TABLE IF EXISTS applications, users, sessions, packages, contents, campaigns, decisions, impressions, "
    "counters, errors, schema_version, totals, campaign_totals, content_totals, cell_totals, report_totals";
// Records per INSERT of an upload: eleven parameters each, far below the protocol's limit of 65535.
constexpr size_t kRecordsPerInsert = 500;
// A record's values: its ten columns, then whether it was signed again for a new user.
constexpr size_t kImpressionValues = 11;
// A row of VALUES outside INSERT ... VALUES takes no types from the table: each value names its.
constexpr const char* kImpressionColumnTypes[kImpressionValues] = {"::integer", "::text",    "::text",
                                                                   "::integer", "::integer", "::text",
                                                                   "::integer", "::bigint",  "::boolean",
                                                                   "::integer", "::boolean"};

// The schema's versions in order: entry i brings a database from version i to version i + 1.
// A released entry never changes; a change of the schema is a new entry.
const std::vector<const char*> kSchemaSteps = {
    R"sql(
CREATE TABLE applications(id integer PRIMARY KEY, name text NOT NULL, enabled boolean NOT NULL,
                          script integer NOT NULL);
CREATE TABLE users(id serial PRIMARY KEY, client_key text NOT NULL, created bigint NOT NULL);
CREATE TABLE sessions(id text PRIMARY KEY, user_id integer NOT NULL, app integer NOT NULL, started bigint NOT NULL);
CREATE TABLE packages(script integer PRIMARY KEY, timestamp bigint NOT NULL, file text NOT NULL);
CREATE TABLE contents(name text PRIMARY KEY, size bigint NOT NULL, md5 text NOT NULL, added bigint NOT NULL,
                      downloads bigint NOT NULL DEFAULT 0);
CREATE TABLE campaigns(id serial PRIMARY KEY, name text NOT NULL, app integer NOT NULL, content text NOT NULL,
                       weight integer NOT NULL, start_time bigint NOT NULL, end_time bigint NOT NULL,
                       cap_per_day integer NOT NULL, min_size double precision NOT NULL, min_time integer NOT NULL);
CREATE INDEX campaigns_by_app ON campaigns(app);
CREATE TABLE decisions(user_id integer NOT NULL, app integer NOT NULL, campaign integer NOT NULL,
                       cell integer NOT NULL, decided bigint NOT NULL);
CREATE INDEX decisions_by_user ON decisions(user_id, campaign, decided);
CREATE INDEX decisions_by_campaign ON decisions(campaign);
CREATE TABLE impressions(user_id integer NOT NULL, id text NOT NULL, session text NOT NULL, app integer NOT NULL,
                         campaign integer NOT NULL, content text NOT NULL, cell integer NOT NULL,
                         served bigint NOT NULL, viewable boolean NOT NULL, in_view_ms integer NOT NULL,
                         PRIMARY KEY(user_id, id));
CREATE INDEX impressions_by_campaign ON impressions(campaign);
CREATE INDEX impressions_by_content ON impressions(content);
CREATE TABLE counters(name text PRIMARY KEY, value bigint NOT NULL);
CREATE TABLE errors(seq bigserial PRIMARY KEY, logged bigint NOT NULL, text text NOT NULL);
)sql",
    // The figures of the status page kept as running totals, changed in the transaction that
    // changes the rows they count, so that reading them costs the same at any number of rows. Each
    // total is split over shards chosen by the writing connection, so that the server processes do
    // not queue on one row; the figures are the sums. The rows already there are counted once, here.
    R"sql(
CREATE TABLE totals(name text NOT NULL, shard integer NOT NULL, value bigint NOT NULL, PRIMARY KEY(name, shard));
CREATE TABLE campaign_totals(campaign integer NOT NULL, shard integer NOT NULL, decisions bigint NOT NULL DEFAULT 0,
                             impressions bigint NOT NULL DEFAULT 0, viewable bigint NOT NULL DEFAULT 0,
                             PRIMARY KEY(campaign, shard));
CREATE TABLE content_totals(content text NOT NULL, shard integer NOT NULL, impressions bigint NOT NULL,
                            viewable bigint NOT NULL, PRIMARY KEY(content, shard));
CREATE TABLE cell_totals(app integer NOT NULL, cell integer NOT NULL, shard integer NOT NULL,
                         impressions bigint NOT NULL, viewable bigint NOT NULL, PRIMARY KEY(app, cell, shard));
INSERT INTO totals SELECT 'users', 0, count(*) FROM users;
INSERT INTO totals SELECT 'sessions', 0, count(*) FROM sessions;
INSERT INTO campaign_totals(campaign, shard, decisions) SELECT campaign, 0, count(*) FROM decisions GROUP BY campaign;
INSERT INTO campaign_totals(campaign, shard, impressions, viewable)
    SELECT campaign, 0, count(*), count(*) FILTER (WHERE viewable) FROM impressions GROUP BY campaign
    ON CONFLICT(campaign, shard) DO UPDATE SET impressions = excluded.impressions, viewable = excluded.viewable;
INSERT INTO content_totals SELECT content, 0, count(*), count(*) FILTER (WHERE viewable) FROM impressions
    GROUP BY content;
INSERT INTO cell_totals SELECT app, cell, 0, count(*), count(*) FILTER (WHERE viewable) FROM impressions
    GROUP BY app, cell;
)sql",
    // Records signed again for a new user are looked up by id alone (written_for_another_user).
    "CREATE INDEX IF NOT EXISTS impressions_by_id ON impressions(id)",
    // The figures over time, a running total per bucket of an hour and of a day, sharded as the
    // totals above, so that a report reads as many rows as it has buckets at any number of records.
    // The rows already there are counted once, here.
    R"sql(
CREATE TABLE report_totals(span integer NOT NULL, start_time bigint NOT NULL, app integer NOT NULL,
                           campaign integer NOT NULL, shard integer NOT NULL, decisions bigint NOT NULL DEFAULT 0,
                           impressions bigint NOT NULL DEFAULT 0, viewable bigint NOT NULL DEFAULT 0,
                           PRIMARY KEY(span, start_time, app, campaign, shard));
INSERT INTO report_totals(span, start_time, app, campaign, shard, decisions)
    SELECT s.span, d.decided - d.decided % s.span, d.app, d.campaign, 0, count(*)
    FROM decisions d, (VALUES (3600), (86400)) AS s(span) GROUP BY 1, 2, 3, 4;
INSERT INTO report_totals(span, start_time, app, campaign, shard, impressions, viewable)
    SELECT s.span, i.served - i.served % s.span, i.app, i.campaign, 0, count(*), count(*) FILTER (WHERE i.viewable)
    FROM impressions i, (VALUES (3600), (86400)) AS s(span) GROUP BY 1, 2, 3, 4
    ON CONFLICT(span, start_time, app, campaign, shard) DO UPDATE SET impressions = excluded.impressions,
                                                                     viewable = excluded.viewable;
)sql",
};

// The shard of the totals a connection writes.
constexpr const char* kShard = "(pg_backend_pid() % 16)";

constexpr const char* kCampaignColumns =
    "id, name, app, content, weight, start_time, end_time, cap_per_day, min_size, min_time";

Campaign campaign_of_row(const PgResult& rows, int row) {
    Campaign campaign;
    campaign.id = static_cast<int32_t>(rows.integer(row, 0));
    campaign.name = rows.text(row, 1);
    campaign.app = static_cast<int32_t>(rows.integer(row, 2));
    campaign.content = rows.text(row, 3);
    campaign.weight = static_cast<int32_t>(rows.integer(row, 4));
    campaign.start = rows.integer(row, 5);
    campaign.end = rows.integer(row, 6);
    campaign.cap_per_day = static_cast<int32_t>(rows.integer(row, 7));
    campaign.min_size = rows.real(row, 8);
    campaign.min_time = static_cast<int32_t>(rows.integer(row, 9));
    return campaign;
}

bool flag(const PgResult& rows, int row, int column) { return rows.text(row, column) == "t"; }

// The schema's version, or -1 when the database holds no server.
int64_t schema_version(PgConnection& connection) {
    if (connection.run("SELECT to_regclass('schema_version') IS NULL").text(0, 0) == "t") return -1;
    return connection.run("SELECT coalesce(max(version), 0) FROM schema_version").integer(0, 0);
}

void apply_steps(PgConnection& connection, int64_t from) {
    for (size_t step = static_cast<size_t>(from); step < kSchemaSteps.size(); ++step) {
        connection.execute(kSchemaSteps[step]);
    }
    connection.run("INSERT INTO schema_version(version) VALUES($1) ON CONFLICT DO NOTHING",
                   PgParameters().add(static_cast<int64_t>(kSchemaSteps.size())));
}

void add_to_total(PgConnection& connection, const char* name, int64_t amount) {
    connection.run(std::string("INSERT INTO totals(name, shard, value) VALUES($1, ") + kShard +
                       ", $2) ON CONFLICT(name, shard) DO UPDATE SET value = totals.value + $2",
                   PgParameters().add(std::string(name)).add(amount));
}

// Adds an upload's stored records to the totals of their groups. Every transaction takes the rows
// of these tables in one order (campaigns, contents, cells, report buckets, each by key), so none
// waits in a circle.
class GroupTotals {
public:
    void add(int64_t campaign, std::string content, int64_t app, int64_t cell, int64_t served,
             bool viewable) {
        add_to(campaigns_[campaign], viewable);
        add_to(contents_[std::move(content)], viewable);
        add_to(cells_[{app, cell}], viewable);
        for (const int64_t span : kReportSpans)
            add_to(buckets_[{span, bucket_start(served, span), app, campaign}], viewable);
    }

    void write(PgConnection& connection) const {
        for (const auto& [campaign, total] : campaigns_) {
            add_total(connection, "campaign_totals", "campaign", PgParameters().add(campaign), total);
        }
        for (const auto& [content, total] : contents_) {
            add_total(connection, "content_totals", "content", PgParameters().add(content), total);
        }
        for (const auto& [cell, total] : cells_) {
            add_total(connection, "cell_totals", "app, cell",
                      PgParameters().add(cell.first).add(cell.second), total);
        }
        for (const auto& [bucket, total] : buckets_) {
            const auto& [span, start, app, campaign] = bucket;
            add_total(connection, "report_totals", "span, start_time, app, campaign",
                      PgParameters().add(span).add(start).add(app).add(campaign), total);
        }
    }

private:
    using Total = std::pair<int64_t, int64_t>;  // records, viewable ones
    static void add_to(Total& total, bool viewable) {
        ++total.first;
        if (viewable) ++total.second;
    }

    // Adds the total to the table's row of the key (the key's columns, their values as $1 on).
    static void add_total(PgConnection& connection, const std::string& table,
                          const std::string& key_columns, PgParameters key, const Total& total) {
        const size_t keys = key.values().size();
        std::string values;
        for (size_t at = 1; at <= keys; ++at) {
            // Appended piece by piece, as in the upload's insert (-Wrestrict at -O3).
            values += '$';
            values += std::to_string(at);
            values += ", ";
        }
        connection.run("INSERT INTO " + table + "(" + key_columns +
                           ", shard, impressions, viewable) VALUES(" + values + kShard + ", $" +
                           std::to_string(keys + 1) + ", $" + std::to_string(keys + 2) + ") ON CONFLICT(" +
                           key_columns + ", shard) DO UPDATE SET impressions = " + table +
                           ".impressions + excluded.impressions, viewable = " + table +
                           ".viewable + excluded.viewable",
                       key.add(total.first).add(total.second));
    }

    std::map<int64_t, Total> campaigns_;
    std::map<std::string, Total> contents_;
    std::map<std::pair<int64_t, int64_t>, Total> cells_;
    std::map<std::tuple<int64_t, int64_t, int64_t, int64_t>, Total> buckets_;  // span, start, app, campaign
};

void add_to_counter(PgConnection& connection, const char* name, int64_t amount) {
    connection.run(
        "INSERT INTO counters(name, value) VALUES($1, $2) ON CONFLICT(name) DO UPDATE SET value = counters.value + $2",
        PgParameters().add(std::string(name)).add(amount));
}

}  // namespace

void PostgresStore::drop_schema(const std::string& uri) {
    PgConnection connection(uri);
    PgTransaction transaction(connection);
    connection.execute(kSchemaLock);
    connection.execute(kDropSchema);
    transaction.commit();
}

bool PostgresStore::holds_server(const std::string& uri) {
    PgConnection connection(uri);
    return schema_version(connection) >= 0;
}

void PostgresStore::make_schema(const std::string& uri) {
    PgConnection connection(uri);
    PgTransaction transaction(connection);
    connection.execute(kSchemaLock);
    if (schema_version(connection) >= 0) throw std::runtime_error("the database already holds a server");
    connection.execute("CREATE TABLE schema_version(version integer PRIMARY KEY)");
    apply_steps(connection, 0);
    transaction.commit();
}

PostgresStore::PostgresStore(std::string uri)
    : uri_(std::move(uri)),
      later_(std::make_unique<BackgroundWrites>(kDefaultServeThreads, kMostWritesWaiting)) {
    Lease connection(*this);
    PgTransaction transaction(*connection);
    connection->execute(kSchemaLock);
    const int64_t version = schema_version(*connection);
    if (version < 0) throw std::runtime_error("the database holds no server (make one with init --store)");
    if (version > static_cast<int64_t>(kSchemaSteps.size())) {
        throw std::runtime_error("the database's schema is version " + std::to_string(version) +
                                 ", newer than this server's " + std::to_string(kSchemaSteps.size()));
    }
    apply_steps(*connection, version);
    transaction.commit();
}

PostgresStore::Lease::Lease(PostgresStore& store) : store_(store) {
    {
        std::lock_guard lock(store_.idle_mutex_);
        // A connection the database closed while it lay idle would fail the request it serves.
        while (!connection_ && !store_.idle_.empty()) {
            connection_ = std::move(store_.idle_.back());
            store_.idle_.pop_back();
            if (!connection_->still_open()) connection_.reset();
        }
    }
    // Connecting is a round trip of its own, made outside the lock.
    if (!connection_) connection_ = std::make_unique<PgConnection>(store_.uri_);
}

PostgresStore::Lease::~Lease() {
    if (!connection_->healthy()) return;
    std::lock_guard lock(store_.idle_mutex_);
    store_.idle_.push_back(std::move(connection_));
}

std::optional<Application> PostgresStore::application(int32_t id) {
    Lease connection(*this);
    const PgResult row = connection->run("SELECT name, enabled, script FROM applications WHERE id = $1",
                                         PgParameters().add(int64_t{id}));
    if (row.rows() == 0) return std::nullopt;
    return Application{id, row.text(0, 0), flag(row, 0, 1), static_cast<int32_t>(row.integer(0, 2))};
}

void PostgresStore::put_application(const Application& application) {
    Lease connection(*this);
    connection->run(
        "INSERT INTO applications(id, name, enabled, script) VALUES($1, $2, $3, $4) ON CONFLICT(id) DO UPDATE "
        "SET name = excluded.name, enabled = excluded.enabled, script = excluded.script",
        PgParameters()
            .add(int64_t{application.id})
            .add(application.name)
            .add(std::string(application.enabled ? "t" : "f"))
            .add(int64_t{application.script}));
}

std::optional<std::string> PostgresStore::user_key(int32_t user) {
    Lease connection(*this);
    const PgResult row =
        connection->run("SELECT client_key FROM users WHERE id = $1", PgParameters().add(int64_t{user}));
    if (row.rows() == 0) return std::nullopt;
    return row.text(0, 0);
}

int32_t PostgresStore::add_user(const std::string& key_hex, int64_t now, bool counted) {
    Lease connection(*this);
    PgTransaction transaction(*connection);
    const auto user =
        static_cast<int32_t>(connection
                                 ->run("INSERT INTO users(client_key, created) VALUES($1, $2) RETURNING id",
                                       PgParameters().add(key_hex).add(now))
                                 .integer(0, 0));
    if (counted) add_to_total(*connection, "users", 1);
    transaction.commit();
    return user;
}

bool PostgresStore::forget_user(int32_t user) {
    later_->settle();
    Lease connection(*this);
    PgTransaction transaction(*connection);
    const PgParameters id = PgParameters().add(int64_t{user});
    if (connection->run("DELETE FROM users WHERE id = $1", id).changed() == 0) return false;
    // Ids are never handed out again (serial), so nothing of another user is named here.
    for (const char* sql :
         {"DELETE FROM sessions WHERE user_id = $1", "DELETE FROM decisions WHERE user_id = $1",
          "DELETE FROM impressions WHERE user_id = $1"}) {
        connection->run(sql, id);
    }
    transaction.commit();
    return true;
}

int64_t PostgresStore::remove_records_before(int64_t time) {
    later_->settle();
    Lease connection(*this);
    PgTransaction transaction(*connection);
    const PgParameters before = PgParameters().add(time);
    connection->run("SELECT pg_advisory_xact_lock($1)", PgParameters().add(kRemovalLock));
    // Kept beside the rows, so that no server, whatever its own retention, takes a resend of a
    // removed record as new. Just past the newest record removed rather than the time asked: a
    // clock run ahead once must not refuse, for good, records that were never there.
    connection->run(
        "INSERT INTO counters(name, value) SELECT 'records_removed_before', max(served) + 1 FROM "
        "impressions WHERE served < $1 HAVING count(*) > 0 "
        "ON CONFLICT(name) DO UPDATE SET value = greatest(counters.value, excluded.value)",
        before);
    const int64_t removed = connection->run("DELETE FROM impressions WHERE served < $1", before).changed();
    connection->run("DELETE FROM decisions WHERE decided < $1", before);
    connection->run("DELETE FROM sessions WHERE started < $1", before);
    transaction.commit();
    return removed;
}

void PostgresStore::add_session(const std::string& session, int32_t user, int32_t app, int64_t now) {
    // One statement: its own transaction, without the round trips of BEGIN and COMMIT. Its id
    // vouches for the session, so its commit need not wait for the log to be written (a crash of
    // the database may lose the last rows, which only the figures count).
    write_later(now, [session, user, app, now](PgConnection& connection) {
        connection.run(std::string("WITH added AS (INSERT INTO sessions(id, user_id, app, started) "
                                   "SELECT $1, $2, $3, $4 FROM (SELECT set_config('synchronous_commit', "
                                   "'off', true)) AS unhurried) INSERT INTO totals(name, shard, value) "
                                   "VALUES('sessions', ") +
                           kShard + ", 1) ON CONFLICT(name, shard) DO UPDATE SET value = totals.value + 1",
                       PgParameters().add(session).add(int64_t{user}).add(int64_t{app}).add(now));
    });
}

void PostgresStore::expect_callers(int threads) {
    // The writes a caller does not wait for keep up with the callers: one writer each, so that
    // each process takes the database's round trips in the measure it serves.
    later_ = std::make_unique<BackgroundWrites>(threads, kMostWritesWaiting);
}

void PostgresStore::write_later(int64_t now, std::function<void(PgConnection&)> write) {
    later_->add([this, now, write = std::move(write)] {
        try {
            Lease connection(*this);
            write(*connection);
        } catch (const std::exception& error) {
            // Nobody waits for the write to hear of its failure: the status page's errors show it.
            try {
                add_error(now, unwritten_figure(error.what()));
            } catch (const std::exception&) {
                // The database cannot be written at all; the next write someone waits for says so.
            }
        }
    });
}

std::optional<PackageEntry> PostgresStore::package(int32_t script) {
    Lease connection(*this);
    const PgResult row = connection->run("SELECT timestamp, file FROM packages WHERE script = $1",
                                         PgParameters().add(int64_t{script}));
    if (row.rows() == 0) return std::nullopt;
    return PackageEntry{script, row.integer(0, 0), row.text(0, 1)};
}

void PostgresStore::put_package(const PackageEntry& package) {
    Lease connection(*this);
    connection->run(
        "INSERT INTO packages(script, timestamp, file) VALUES($1, $2, $3) ON CONFLICT(script) DO UPDATE "
        "SET timestamp = excluded.timestamp, file = excluded.file",
        PgParameters().add(int64_t{package.script}).add(package.timestamp).add(package.file));
}

std::optional<Content> PostgresStore::content(const std::string& name) {
    Lease connection(*this);
    const PgResult row =
        connection->run("SELECT size, md5, added FROM contents WHERE name = $1", PgParameters().add(name));
    if (row.rows() == 0) return std::nullopt;
    return Content{name, row.integer(0, 0), row.text(0, 1), row.integer(0, 2)};
}

void PostgresStore::put_content(const Content& content) {
    Lease connection(*this);
    connection->run(
        "INSERT INTO contents(name, size, md5, added) VALUES($1, $2, $3, $4) ON CONFLICT(name) DO UPDATE "
        "SET size = excluded.size, md5 = excluded.md5, added = excluded.added",
        PgParameters().add(content.name).add(content.size).add(content.md5).add(content.added));
}

void PostgresStore::add_content_download(const std::string& name) {
    Lease connection(*this);
    connection->run("UPDATE contents SET downloads = downloads + 1 WHERE name = $1",
                    PgParameters().add(name));
}

void PostgresStore::add_content_downloads(const std::map<std::string, int64_t>& counts) {
    Lease connection(*this);
    PgTransaction transaction(*connection);
    for (const auto& [name, count] : counts) {
        connection->run("UPDATE contents SET downloads = downloads + $2 WHERE name = $1",
                        PgParameters().add(name).add(count));
    }
    transaction.commit();
}

int32_t PostgresStore::put_campaign(const Campaign& campaign) {
    Lease connection(*this);
    PgParameters values;
    values.add(campaign.name)
        .add(int64_t{campaign.app})
        .add(campaign.content)
        .add(int64_t{campaign.weight})
        .add(campaign.start)
        .add(campaign.end)
        .add(int64_t{campaign.cap_per_day})
        .add(campaign.min_size)
        .add(int64_t{campaign.min_time});
    if (campaign.id == 0) {
        return static_cast<int32_t>(
            connection
                ->run(
                    "INSERT INTO campaigns(name, app, content, weight, start_time, end_time, cap_per_day, min_size, "
                    "min_time) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
                    values)
                .integer(0, 0));
    }
    values.add(int64_t{campaign.id});
    PgTransaction transaction(*connection);
    connection->run(
        "INSERT INTO campaigns(id, name, app, content, weight, start_time, end_time, cap_per_day, min_size, min_time) "
        "VALUES($10, $1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
        "app = excluded.app, content = excluded.content, weight = excluded.weight, start_time = excluded.start_time, "
        "end_time = excluded.end_time, cap_per_day = excluded.cap_per_day, min_size = excluded.min_size, "
        "min_time = excluded.min_time",
        values);
    // A campaign given its id moves the numbering past it, so that a new one never takes that id.
    connection->run(
        "SELECT setval(pg_get_serial_sequence('campaigns', 'id'), greatest($1, "
        "(SELECT last_value FROM campaigns_id_seq)))",
        PgParameters().add(int64_t{campaign.id}));
    transaction.commit();
    return campaign.id;
}

std::vector<Campaign> PostgresStore::campaigns_of(int32_t app) {
    Lease connection(*this);
    const PgResult rows = connection->run(std::string("SELECT ") + kCampaignColumns +
                                              " FROM campaigns WHERE app = $1 ORDER BY id",
                                          PgParameters().add(int64_t{app}));
    std::vector<Campaign> campaigns;
    for (int row = 0; row < rows.rows(); ++row) campaigns.push_back(campaign_of_row(rows, row));
    return campaigns;
}

int64_t PostgresStore::decisions_since(int32_t user, int32_t campaign, int64_t since) {
    later_->settle();
    Lease connection(*this);
    return connection
        ->run("SELECT count(*) FROM decisions WHERE user_id = $1 AND campaign = $2 AND decided >= $3",
              PgParameters().add(int64_t{user}).add(int64_t{campaign}).add(since))
        .integer(0, 0);
}

void PostgresStore::add_decision(int32_t user, int32_t app, int32_t campaign, int32_t cell, int64_t now) {
    write_later(now, [user, app, campaign, cell, now](PgConnection& connection) {
        // One statement, as above; campaign 0 holds the empty answers. The buckets read the campaign's
        // row, so they are taken after it, in the order GroupTotals takes them.
        connection.run(
            std::string("WITH added AS (INSERT INTO decisions(user_id, app, campaign, cell, decided) "
                        "VALUES($1, $2, $3, $4, $5)), counted AS (INSERT INTO campaign_totals(campaign, "
                        "shard, decisions) VALUES($3, ") +
                kShard +
                ", 1) ON CONFLICT(campaign, shard) DO UPDATE SET decisions = campaign_totals.decisions + 1 "
                "RETURNING shard) INSERT INTO report_totals(span, start_time, app, campaign, shard, decisions) "
                "SELECT s.span, $5 - $5 % s.span, $2, $3, counted.shard, 1 FROM counted, "
                "(VALUES (3600), (86400)) AS s(span) ON CONFLICT(span, start_time, app, campaign, shard) "
                "DO UPDATE SET decisions = report_totals.decisions + 1",
            PgParameters()
                .add(int64_t{user})
                .add(int64_t{app})
                .add(int64_t{campaign})
                .add(int64_t{cell})
                .add(now));
    });
}

UploadCount PostgresStore::add_impressions(const ImpressionUpload& upload) {
    Lease connection(*this);
    PgTransaction transaction(*connection);
    UploadCount count;
    // The endpoint checked the signature with the user's key before this transaction: the user's
    // row, held until the commit, keeps a forget from removing it in between, and a user
    // forgotten since then gets no records back. Taken first, so that the statement below sees
    // what a removal of old records committed.
    const bool user_kept =
        connection
            ->run("SELECT pg_advisory_xact_lock_shared($2) FROM users WHERE id = $1 FOR KEY SHARE",
                  PgParameters().add(int64_t{upload.user}).add(kRemovalLock))
            .rows() == 1;
    // What the records must name: the application, a session of the user for that application
    // (an empty one: made offline; a vouched one needs no row) and campaigns of the application.
    const PgResult source = connection->run(
        "SELECT EXISTS(SELECT 1 FROM applications WHERE id = $1) AND "
        "($2 = '' OR $4 OR EXISTS(SELECT 1 FROM sessions WHERE id = $2 AND user_id = $3 AND app = $1)),"
        " coalesce((SELECT value FROM counters WHERE name = 'records_removed_before'), 0)",
        PgParameters()
            .add(int64_t{upload.app})
            .add(upload.session)
            .add(int64_t{upload.user})
            .add(std::string(upload.session_vouched ? "true" : "false")));
    const bool known_source = user_kept && flag(source, 0, 0);
    // Records served before a removal could be resends of removed ones.
    const int64_t oldest_kept = std::max(upload.oldest_kept, source.integer(0, 1));
    std::set<int64_t> campaigns;
    if (known_source) {
        const PgResult rows = connection->run("SELECT id FROM campaigns WHERE app = $1",
                                              PgParameters().add(int64_t{upload.app}));
        for (int row = 0; row < rows.rows(); ++row) campaigns.insert(rows.integer(row, 0));
    }
    GroupTotals totals;
    std::vector<const ImpressionRecord*> taken;
    for (const ImpressionRecord& record : upload.records) {
        if (campaigns.count(record.campaign) != 0 && record.served >= oldest_kept) {
            taken.push_back(&record);
        } else {
            ++count.refused;
        }
    }
    // Records signed again for a new user are known by their id alone (see written_for_another_user);
    // two uploads of such an id under different users take their turns by these locks, so that
    // the test in the insert sees what the other stored.
    std::set<std::string> ids;
    for (const ImpressionRecord* record : taken) {
        if (written_for_another_user(record->id, upload.user)) ids.insert(record->id);
    }
    if (!ids.empty()) {
        std::string list = "{";
        for (const std::string& id : ids) list += (list.size() > 1 ? "," : "") + id;
        connection->run(
            "SELECT pg_advisory_xact_lock(7317002, hashtext(id)) FROM "
            "(SELECT DISTINCT unnest($1::text[]) AS id ORDER BY 1) AS ids",
            PgParameters().add(list + "}"));
    }
    for (size_t first = 0; first < taken.size(); first += kRecordsPerInsert) {
        const size_t end = std::min(taken.size(), first + kRecordsPerInsert);
        // The same statement text for every full batch, so that it stays prepared.
        std::string sql =
            "INSERT INTO impressions(user_id, id, session, app, campaign, content, cell, served, viewable, in_view_ms) "
            "SELECT v.user_id, v.id, v.session, v.app, v.campaign, v.content, v.cell, v.served, v.viewable, "
            "v.in_view_ms FROM (VALUES";
        PgParameters values;
        for (size_t index = first; index < end; ++index) {
            const ImpressionRecord& record = *taken[index];
            const size_t base = (index - first) * kImpressionValues;
            sql += index == first ? " (" : ", (";
            for (size_t column = 1; column <= kImpressionValues; ++column) {
                // Appended piece by piece: GCC 12 at -O3 takes "$" + a temporary for an
                // overlapping copy (-Wrestrict).
                sql += '$';
                sql += std::to_string(base + column);
                sql += kImpressionColumnTypes[column - 1];
                sql += column == kImpressionValues ? ")" : ", ";
            }
            values.add(int64_t{upload.user})
                .add(record.id)
                .add(upload.session)
                .add(int64_t{upload.app})
                .add(int64_t{record.campaign})
                .add(record.content)
                .add(int64_t{record.cell})
                .add(record.served)
                .add(std::string(record.viewable ? "t" : "f"))
                .add(int64_t{record.in_view_ms})
                .add(std::string(written_for_another_user(record.id, upload.user) ? "t" : "f"));
        }
        // The primary key, and for a record signed again its id, decide across every process on
        // the database what was sent before.
        sql +=
            ") AS v(user_id, id, session, app, campaign, content, cell, served, viewable, in_view_ms, signed_again) "
            "WHERE NOT v.signed_again OR NOT EXISTS(SELECT 1 FROM impressions i WHERE i.id = v.id) "
            "ON CONFLICT DO NOTHING RETURNING campaign, content, cell, served, viewable";
        const PgResult added = connection->run(sql, values);
        const int64_t stored = added.rows();
        for (int row = 0; row < added.rows(); ++row) {
            totals.add(added.integer(row, 0), added.text(row, 1), int64_t{upload.app},
                       added.integer(row, 2), added.integer(row, 3), flag(added, row, 4));
        }
        count.stored += static_cast<int>(stored);
        count.duplicates += static_cast<int>(static_cast<int64_t>(end - first) - stored);
    }
    totals.write(*connection);
    if (count.duplicates > 0) add_to_counter(*connection, "duplicates", count.duplicates);
    if (count.refused > 0) add_to_counter(*connection, "refused_records", count.refused);
    // A resend stores nothing: its report of dropped records was counted the first time.
    if (count.stored > 0 && upload.dropped > 0)
        add_to_counter(*connection, "dropped_records", upload.dropped);
    transaction.commit();
    return count;
}

void PostgresStore::count(Counter counter, int64_t amount) {
    Lease connection(*this);
    add_to_counter(*connection, counter_name(counter), amount);
}

void PostgresStore::add_error(int64_t now, const std::string& text) {
    Lease connection(*this);
    PgTransaction transaction(*connection);
    connection->run("INSERT INTO errors(logged, text) VALUES($1, $2)", PgParameters().add(now).add(text));
    connection->run("DELETE FROM errors WHERE seq <= (SELECT max(seq) FROM errors) - $1",
                    PgParameters().add(int64_t{kKeptErrors}));
    transaction.commit();
}

Figures PostgresStore::figures() {
    later_->settle();
    Lease connection(*this);
    // One snapshot, so that the figures agree with each other whatever the other processes write.
    PgTransaction transaction(*connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    Figures figures;
    const PgResult sums = connection->run(
        "SELECT coalesce(sum(value) FILTER (WHERE name = 'sessions'), 0),"
        " coalesce(sum(value) FILTER (WHERE name = 'users'), 0) FROM totals");
    figures.sessions = sums.integer(0, 0);
    figures.users = sums.integer(0, 1);
    const PgResult decided = connection->run(
        "SELECT coalesce(sum(decisions), 0), coalesce(sum(decisions) FILTER (WHERE campaign = 0), 0),"
        " coalesce(sum(impressions), 0), coalesce(sum(viewable), 0) FROM campaign_totals");
    figures.decisions = decided.integer(0, 0);
    figures.empty_decisions = decided.integer(0, 1);
    figures.impressions = {decided.integer(0, 2), decided.integer(0, 3)};
    figures.content_downloads =
        connection->run("SELECT coalesce(sum(downloads), 0) FROM contents").integer(0, 0);

    const PgResult counters = connection->run("SELECT name, value FROM counters");
    for (int row = 0; row < counters.rows(); ++row) {
        take_counter(figures, counters.text(row, 0), counters.integer(row, 1));
    }

    const PgResult applications =
        connection->run("SELECT id, name, enabled, script FROM applications ORDER BY id");
    for (int row = 0; row < applications.rows(); ++row) {
        figures.applications.push_back({static_cast<int32_t>(applications.integer(row, 0)),
                                        applications.text(row, 1), flag(applications, row, 2),
                                        static_cast<int32_t>(applications.integer(row, 3))});
    }
    const PgResult campaigns = connection->run(
        std::string("SELECT ") + kCampaignColumns +
        ", coalesce(t.decisions, 0), coalesce(t.impressions, 0), coalesce(t.viewable, 0) FROM campaigns c"
        " LEFT JOIN (SELECT campaign, sum(decisions) AS decisions, sum(impressions) AS impressions,"
        " sum(viewable) AS viewable FROM campaign_totals GROUP BY campaign) t ON t.campaign = c.id ORDER BY id");
    for (int row = 0; row < campaigns.rows(); ++row) {
        figures.campaigns.push_back({campaign_of_row(campaigns, row),
                                     campaigns.integer(row, 10),
                                     {campaigns.integer(row, 11), campaigns.integer(row, 12)}});
    }
    const PgResult contents = connection->run(
        "SELECT name, size, md5, added, downloads, coalesce(t.impressions, 0), coalesce(t.viewable, 0)"
        " FROM contents c LEFT JOIN (SELECT content, sum(impressions) AS impressions, sum(viewable) AS viewable"
        " FROM content_totals GROUP BY content) t ON t.content = c.name ORDER BY name COLLATE \"C\"");
    for (int row = 0; row < contents.rows(); ++row) {
        figures.contents.push_back({{contents.text(row, 0), contents.integer(row, 1), contents.text(row, 2),
                                     contents.integer(row, 3)},
                                    contents.integer(row, 4),
                                    {contents.integer(row, 5), contents.integer(row, 6)}});
    }
    const PgResult cells = connection->run(
        "SELECT app, cell, sum(impressions), sum(viewable) FROM cell_totals GROUP BY app, cell ORDER BY app, cell");
    for (int row = 0; row < cells.rows(); ++row) {
        figures.cells.push_back({static_cast<int32_t>(cells.integer(row, 0)),
                                 static_cast<int32_t>(cells.integer(row, 1)),
                                 {cells.integer(row, 2), cells.integer(row, 3)}});
    }
    const PgResult errors = connection->run("SELECT logged, text FROM errors ORDER BY seq DESC");
    for (int row = 0; row < errors.rows(); ++row)
        figures.errors.push_back({errors.integer(row, 0), errors.text(row, 1)});
    transaction.commit();
    return figures;
}

std::vector<ReportRow> PostgresStore::report(const ReportQuery& query) {
    later_->settle();
    Lease connection(*this);
    const PgResult rows = connection->run(
        "SELECT start_time, campaign, sum(decisions), sum(impressions), sum(viewable) FROM report_totals "
        "WHERE span = $1 AND start_time >= $2 AND start_time < $3 AND ($4 = 0 OR app = $5) "
        "AND ($6 = 0 OR campaign = $7) GROUP BY start_time, campaign ORDER BY start_time, campaign",
        PgParameters()
            .add(query.span)
            .add(query.from)
            .add(query.to)
            .add(int64_t{query.app ? 1 : 0})
            .add(int64_t{query.app.value_or(0)})
            .add(int64_t{query.campaign ? 1 : 0})
            .add(int64_t{query.campaign.value_or(0)}));
    std::vector<ReportRow> report;
    for (int row = 0; row < rows.rows(); ++row) {
        report.push_back({rows.integer(row, 0),
                          static_cast<int32_t>(rows.integer(row, 1)),
                          rows.integer(row, 2),
                          {rows.integer(row, 3), rows.integer(row, 4)}});
    }
    return report;
}

}  // namespace server
