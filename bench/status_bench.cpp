// /status.json, /report.json and the dashboard of a store holding 10 M impression records spread
// over a year of hours, against the same requests on a store holding none, on SQLite and on
// PostgreSQL (a throw-away cluster of the tests): the figures are kept as running totals (per
// bucket for the report), so the two should cost about the same. The records are written straight
// into the tables in one transaction, and the totals are then counted by the store's own upgrade
// from a database without them, as a server meets an older data directory.
#include <filesystem>
#include <memory>
#include <string>

#include "anchor_ratio.h"
#include "endpoints.h"
#include "postgres_connection.h"
#include "server_data.h"
#include "sqlite_database.h"

namespace {

constexpr int64_t kFilledRecords = 10'000'000;
// Thu, 24 Dec 2026 12:00:00 GMT: the newest record's time; the others go back an hour at a time.
constexpr int64_t kNewest = 1798113600;
constexpr int64_t kHoursSpread = 8760;

class StatusStore {
public:
    StatusStore(bool postgres, int64_t records) : data_(postgres) {
        if (!data_.made()) {
            reason_ = data_.reason();
            return;
        }
        if (records > 0) {
            if (postgres) {
                fill_postgres(data_.location(), records);
            } else {
                fill_sqlite(data_.directory().database(), records);
            }
        }
        store_ = data_.open();
        const pack::SigningKey no_key;
        context_ = std::make_unique<server::ServerContext>(*store_, data_.directory(), no_key);
        if (store_->figures().impressions.total != records) {
            reason_ = "the totals do not count the records";
            return;
        }
        running_ = true;
    }

    bool running() const { return running_; }
    const std::string& reason() const { return reason_; }
    server::Reply answer(const std::string& target) {
        return server::handle_request({"GET", target, {}, {}, {}}, *context_);
    }

private:
    // Record ids in their index's order, so that the fill appends to it.
    static void fill_sqlite(const std::filesystem::path& file, int64_t records) {
        server::SqliteDatabase database(file);
        database.execute("PRAGMA cache_size=-1000000");
        database.execute("BEGIN");
        const std::string insert =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(records) +
            ") INSERT INTO impressions(user, id, session, app, campaign, content, cell, served, viewable, in_view_ms) "
            "SELECT 1, printf('%09d', i), '', 317, 1, 'example.bik', i % 16, " +
            std::to_string(kNewest) + " - i % " + std::to_string(kHoursSpread) +
            " * 3600, i % 2, 1500 FROM n";
        database.execute(insert.c_str());
        database.execute(
            "DROP TABLE campaign_totals; DROP TABLE content_totals; DROP TABLE cell_totals; DROP TABLE report_totals;"
            "DELETE FROM schema_version; INSERT INTO schema_version(version) VALUES(1); COMMIT");
    }
    static void fill_postgres(const std::string& uri, int64_t records) {
        server::PgConnection connection(uri);
        const std::string insert =
            "BEGIN; INSERT INTO impressions(user_id, id, session, app, campaign, content, cell, served, viewable, "
            "in_view_ms) SELECT 1, lpad(i::text, 9, '0'), '', 317, 1, 'example.bik', i % 16, " +
            std::to_string(kNewest) + " - i % " + std::to_string(kHoursSpread) +
            " * 3600, i % 2 = 1, 1500 FROM generate_series(1, " + std::to_string(records) +
            ") i; DROP TABLE totals, campaign_totals, content_totals, cell_totals, report_totals; "
            "DELETE FROM schema_version; "
            "INSERT INTO schema_version(version) VALUES(1); COMMIT";
        connection.execute(insert.c_str());
    }

    bench::ServerData data_;
    std::unique_ptr<server::Store> store_;
    std::unique_ptr<server::ServerContext> context_;
    bool running_ = false;
    std::string reason_;
};

StatusStore& store_of(bool postgres, bool filled) {
    // Made at first use, so that a run of one benchmark fills only its own store.
    if (postgres) {
        if (filled) {
            static StatusStore store(true, kFilledRecords);
            return store;
        }
        static StatusStore store(true, 0);
        return store;
    }
    if (filled) {
        static StatusStore store(false, kFilledRecords);
        return store;
    }
    static StatusStore store(false, 0);
    return store;
}

// The status figures, the report's longest range by the hour (the newest 2000 of the year's
// hours, every one holding records) and the dashboard of a year by the day.
const std::string kStatusJson = "/status.json";
const std::string kReportJson = "/report.json?by=hour&from=" + std::to_string(kNewest - 1999 * 3600) +
                                "&to=" + std::to_string(kNewest + 3600);
const std::string kDashboard = "/status?by=day&from=" + std::to_string(kNewest - 364 * 86400) +
                               "&to=" + std::to_string(kNewest + 86400);

void answer_of(StatusStore& store, const std::string& target, benchmark::State& state) {
    if (!store.running()) {
        state.SkipWithError(store.reason().c_str());
        return;
    }
    for (auto _ : state) {
        const server::Reply reply = store.answer(target);
        if (reply.status != 200) {
            state.SkipWithError((target + " did not answer 200: " + reply.body).c_str());
            return;
        }
        benchmark::DoNotOptimize(reply.body.data());
    }
}

void status_json_10m_records(benchmark::State& state) {
    answer_of(store_of(false, true), kStatusJson, state);
}
void status_json_empty_store(benchmark::State& state) {
    answer_of(store_of(false, false), kStatusJson, state);
}
void status_json_10m_records_postgres(benchmark::State& state) {
    answer_of(store_of(true, true), kStatusJson, state);
}
void status_json_empty_store_postgres(benchmark::State& state) {
    answer_of(store_of(true, false), kStatusJson, state);
}
void report_json_10m_records(benchmark::State& state) {
    answer_of(store_of(false, true), kReportJson, state);
}
void report_json_empty_store(benchmark::State& state) {
    answer_of(store_of(false, false), kReportJson, state);
}
void report_json_10m_records_postgres(benchmark::State& state) {
    answer_of(store_of(true, true), kReportJson, state);
}
void report_json_empty_store_postgres(benchmark::State& state) {
    answer_of(store_of(true, false), kReportJson, state);
}
void dashboard_10m_records(benchmark::State& state) { answer_of(store_of(false, true), kDashboard, state); }
void dashboard_empty_store(benchmark::State& state) {
    answer_of(store_of(false, false), kDashboard, state);
}
void dashboard_10m_records_postgres(benchmark::State& state) {
    answer_of(store_of(true, true), kDashboard, state);
}
void dashboard_empty_store_postgres(benchmark::State& state) {
    answer_of(store_of(true, false), kDashboard, state);
}

}  // namespace

BENCHMARK(status_json_empty_store)->Unit(benchmark::kMillisecond);
BENCHMARK(status_json_10m_records)->Unit(benchmark::kMillisecond);
BENCHMARK(report_json_empty_store)->Unit(benchmark::kMillisecond);
BENCHMARK(report_json_10m_records)->Unit(benchmark::kMillisecond);
BENCHMARK(dashboard_empty_store)->Unit(benchmark::kMillisecond);
BENCHMARK(dashboard_10m_records)->Unit(benchmark::kMillisecond);
BENCHMARK(status_json_empty_store_postgres)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(status_json_10m_records_postgres)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(report_json_empty_store_postgres)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(report_json_10m_records_postgres)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dashboard_empty_store_postgres)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dashboard_10m_records_postgres)->Unit(benchmark::kMillisecond)->UseRealTime();
CORVANE_COMPARE_TO_ANCHOR(status_json_10m_records, status_json_empty_store);
CORVANE_COMPARE_TO_ANCHOR(report_json_10m_records, report_json_empty_store);
CORVANE_COMPARE_TO_ANCHOR(dashboard_10m_records, dashboard_empty_store);
CORVANE_COMPARE_TO_ANCHOR(status_json_10m_records_postgres, status_json_empty_store_postgres);
CORVANE_COMPARE_TO_ANCHOR(report_json_10m_records_postgres, report_json_empty_store_postgres);
CORVANE_COMPARE_TO_ANCHOR(dashboard_10m_records_postgres, dashboard_empty_store_postgres);
