// The figures are running totals kept beside the rows they count: after any mix of handshakes,
// decisions, stored, repeated and refused records they equal a count of the rows themselves, and a
// database from before the totals gets them counted once when it is opened.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "postgres_connection.h"
#include "server_fixture.h"
#include "sqlite_database.h"
#include "sqlite_store.h"
#include "store_location.h"

namespace server_test {
namespace {

// What the figures say and what the rows say, in one form: a figure's name and its values.
using Tally = std::map<std::string, std::vector<int64_t>>;

class FigureTotalsTest : public ServerTest {
protected:
    // The rows of a query, each named by its first column, with the integers of the others.
    Tally rows_of(const std::string& prefix, const std::string& sql, int columns) {
        Tally tally;
        if (store_uri_.empty()) {
            server::SqliteDatabase database(directory_.database());
            server::SqliteStatement rows(database, sql.c_str());
            while (rows.step()) {
                std::vector<int64_t>& values = tally[prefix + rows.text(0)];
                for (int column = 1; column <= columns; ++column) values.push_back(rows.integer(column));
            }
        } else {
            server::PgConnection connection(store_uri_);
            const server::PgResult rows = connection.run(sql);
            for (int row = 0; row < rows.rows(); ++row) {
                std::vector<int64_t>& values = tally[prefix + rows.text(row, 0)];
                for (int column = 1; column <= columns; ++column)
                    values.push_back(rows.integer(row, column));
            }
        }
        return tally;
    }

    // The figures counted from the rows, as if there were no totals.
    Tally recount() {
        const std::string viewable = "sum(CASE WHEN viewable THEN 1 ELSE 0 END)";
        const struct {
            std::string prefix, sql;
            int columns;
        } queries[] = {
            {"", "SELECT 'people', (SELECT count(*) FROM users), (SELECT count(*) FROM sessions)", 2},
            {"", "SELECT 'decisions', count(*), count(CASE WHEN campaign = 0 THEN 1 END) FROM decisions",
             2},
            {"", "SELECT 'impressions', count(*), coalesce(" + viewable + ", 0) FROM impressions", 2},
            {"campaign ",
             "SELECT c.id, (SELECT count(*) FROM decisions d WHERE d.campaign = c.id),"
             " (SELECT count(*) FROM impressions i WHERE i.campaign = c.id),"
             " (SELECT count(*) FROM impressions i WHERE i.campaign = c.id AND i.viewable) FROM campaigns c",
             3},
            {"content ",
             "SELECT c.name, count(i.id), coalesce(sum(CASE WHEN i.viewable THEN 1 ELSE 0 END), 0)"
             " FROM contents c LEFT JOIN impressions i ON i.content = c.name GROUP BY c.name",
             2},
            {"cell ",
             "SELECT app || '/' || cell, count(*), " + viewable + " FROM impressions GROUP BY app, cell",
             2},
        };
        Tally tally;
        for (const auto& query : queries) tally.merge(rows_of(query.prefix, query.sql, query.columns));
        return tally;
    }

    static Tally tally_of(const server::Figures& figures) {
        Tally tally;
        tally["people"] = {figures.users, figures.sessions};
        tally["decisions"] = {figures.decisions, figures.empty_decisions};
        tally["impressions"] = {figures.impressions.total, figures.impressions.viewable};
        for (const server::CampaignFigures& campaign : figures.campaigns) {
            tally["campaign " + std::to_string(campaign.campaign.id)] = {campaign.decisions,
                                                                         campaign.impressions.total,
                                                                         campaign.impressions.viewable};
        }
        for (const server::ContentFigures& content : figures.contents) {
            tally["content " + content.content.name] = {content.impressions.total,
                                                        content.impressions.viewable};
        }
        for (const server::CellFigures& cell : figures.cells) {
            tally["cell " + std::to_string(cell.app) + "/" + std::to_string(cell.cell)] = {
                cell.impressions.total, cell.impressions.viewable};
        }
        return tally;
    }

    // Handshakes, decisions and uploads of every outcome; the figures they must give are the rows'.
    void run_traffic() {
        server::Campaign second;
        second.name = "Second";
        second.app = kApp;
        second.content = "second.bik";
        const int32_t second_campaign = store_->put_campaign(second);
        store_->put_content({"second.bik", 10, std::string(32, '0'), kNow});
        const int32_t first = new_user();
        const int32_t other = new_user();
        for (const int32_t user : {first, other, first}) {
            get("/decision?app=317&user=" + std::to_string(user) + "&session=" + session_of(user) +
                "&cell=7");
        }
        get("/decision?app=317&user=" + std::to_string(other) + "&session=" + session_of(other) +
            "&cell=9");
        const struct {
            int32_t user;
            std::vector<std::string> records;
        } uploads[] = {
            {first,
             {record_line("a"), record_line("b", 1, 8, false), record_line("c", second_campaign, 7)}},
            {first, {record_line("a"), record_line("d", 999), record_line("e", second_campaign, 9, false)}},
            {other, {record_line("a"), record_line("a"), record_line("f", 1, 8)}},
            {other,
             {"id=g&campaign=" + std::to_string(second_campaign) +
              "&content=elsewhere.bik&cell=3&served=1&viewable=1&in_view_ms=10"}},
            {first, {record_line("b", 1, 8, false), record_line("c", second_campaign, 7)}},
        };
        for (const auto& upload : uploads) {
            const server::Reply reply =
                post("/impressions?user=" + std::to_string(upload.user),
                     impression_file(upload.user, upload.records, key_of(upload.user)));
            ASSERT_EQ(reply.status, 200) << reply.body;
        }
        // A session the server never started: every record refused.
        const server::Reply refused =
            post("/impressions?user=" + std::to_string(other),
                 impression_file(other, {record_line("h")}, key_of(other), "never-started"));
        ASSERT_EQ(pairs_of(refused.body)["refused"], "1") << refused.body;
    }
};

TEST_P(FigureTotalsTest, TheTotalsEqualACountOfTheRows) {
    run_traffic();
    if (HasFatalFailure()) return;
    const server::Figures figures = store_->figures();
    EXPECT_EQ(tally_of(figures), recount());
    EXPECT_EQ(figures.impressions.total, 7);
    EXPECT_EQ(figures.duplicates, 4);
    EXPECT_EQ(figures.refused_records, 2);
}

// The totals of a database from before them are counted from its rows when a store opens it.
TEST_P(FigureTotalsTest, AnOlderDatabaseGetsItsTotalsAtOpen) {
    run_traffic();
    if (HasFatalFailure()) return;
    const Tally before = tally_of(store_->figures());
    context_.reset();
    store_.reset();
    const std::vector<std::string> back_to_one = {
        "DROP TABLE campaign_totals",
        "DROP TABLE content_totals",
        "DROP TABLE cell_totals",
        "DROP TABLE report_totals",
        store_uri_.empty() ? "DELETE FROM counters WHERE name IN ('users', 'sessions')"
                           : "DROP TABLE totals",
        "DELETE FROM schema_version",
        "INSERT INTO schema_version(version) VALUES(1)"};
    for (const std::string& sql : back_to_one) {
        if (store_uri_.empty()) {
            server::SqliteDatabase(directory_.database()).execute(sql.c_str());
        } else {
            server::PgConnection(store_uri_).execute(sql.c_str());
        }
    }
    std::string error;
    store_ = server::open_store(*server::parse_store_location(store_uri_.empty() ? "sqlite:" : store_uri_,
                                                              &error),
                                directory_);
    EXPECT_EQ(tally_of(store_->figures()), before);
    EXPECT_EQ(before, recount());
}

// A decision's rows are written after its answer; a store that closes writes what is still queued.
TEST_P(FigureTotalsTest, WhatAnswersDidNotWaitForIsStoredWhenTheStoreCloses) {
    const int32_t user = new_user();
    constexpr int kThreads = 4, kDecisionsEach = 25;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&] {
            for (int i = 0; i < kDecisionsEach; ++i) {
                get("/decision?app=317&user=" + std::to_string(user) + "&session=" + session_of(user) +
                    "&cell=7");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    context_.reset();
    store_.reset();
    const Tally rows = recount();
    EXPECT_EQ(rows.at("decisions").at(0), kThreads * kDecisionsEach);
    EXPECT_EQ(rows.at("people"), (std::vector<int64_t>{1, 1}));
}

// Nobody waits for a decision's rows to hear that they failed: the errors say so.
TEST_P(FigureTotalsTest, AFigureThatCannotBeWrittenLandsInTheErrors) {
    const int32_t user = new_user();
    if (store_uri_.empty()) {
        server::SqliteDatabase(directory_.database()).execute("DROP TABLE decisions");
    } else {
        server::PgConnection(store_uri_).execute("DROP TABLE decisions");
    }
    const server::Reply reply =
        get("/decision?app=317&user=" + std::to_string(user) + "&session=" + session_of(user) + "&cell=7");
    EXPECT_EQ(reply.status, 200) << reply.body;
    const server::Figures figures = store_->figures();
    ASSERT_FALSE(figures.errors.empty());
    EXPECT_NE(figures.errors.front().text.find("store: a figure was not written: "), std::string::npos)
        << figures.errors.front().text;
}

CORVANE_ON_BOTH_STORES(FigureTotalsTest);

using ReadOnlyStoreTest = ServerTest;

// A store opened for reading only has nothing that commits: a write is refused at once rather
// than left waiting for a commit that never comes.
TEST_P(ReadOnlyStoreTest, AWriteIsRefusedAtOnceAndReadsStillWork) {
    context_.reset();
    store_.reset();
    server::SqliteStore reader(directory_.database(), server::SqliteAccess::ReadOnly);
    EXPECT_THROW(reader.add_decision(1, kApp, 0, 7, kNow), server::StoreIsReadOnly);
    EXPECT_THROW(reader.add_user(std::string(32, '0'), kNow, true), server::StoreIsReadOnly);
    EXPECT_EQ(reader.figures().decisions, 0);
}

CORVANE_ON_SQLITE(ReadOnlyStoreTest);

}  // namespace
}  // namespace server_test
