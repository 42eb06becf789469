// The report over time: its buckets hold what happened in them, add up to its sums and to the
// status figures, survive an upgrade from a store without them, and a query it cannot answer is a
// 400 that says what it must be.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli.h"
#include "postgres_connection.h"
#include "server_fixture.h"
#include "sqlite_database.h"
#include "store_location.h"

namespace server_test {
namespace {

// Checks the report by keeping a second set of books: run_traffic() moves the server's clock, asks
// for decisions and uploads impressions, and count() enters each expected result in expected_ by
// hour and by day. report() fetches the server's answer and buckets_of() brings it into the same
// form, so the two can be compared as maps. Further tests compare it with the status figures, with
// a store whose buckets were rebuilt and with the command's output. The query tests at the end
// make no traffic and look at ranges, refusals and odd names.
constexpr int32_t kOtherApp = 318;
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;

// bucket start, campaign (0: all campaigns) -> decisions, impressions, viewable
using Expected = std::map<std::pair<int64_t, int32_t>, std::tuple<int64_t, int64_t, int64_t>>;

// Sets up two applications and three campaigns: campaign 1, which the base fixture provides, a
// second one for kApp, and one for kOtherApp. Traffic must be made through run_traffic() or
// entered with count(), or expected_ no longer matches the store.
class ReportTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (stopped()) return;
        store_->put_application({kOtherApp, "Second game", true, 1});
        server::Campaign second;
        second.name = "Second";
        second.app = kApp;
        second.content = "example.bik";
        // The store hands out the id, so it is kept here and looked up through campaign_id()
        // instead of being written into the tests.
        second_ = store_->put_campaign(second);
        server::Campaign elsewhere = second;
        elsewhere.name = "Elsewhere";
        elsewhere.app = kOtherApp;
        elsewhere_ = store_->put_campaign(elsewhere);
    }

    // A failed request is recorded as a test failure and gives an empty object, so an error body
    // is never parsed as JSON.
    nlohmann::json report(const std::string& query) {
        const server::Reply reply = get("/report.json?" + query);
        EXPECT_EQ(reply.status, 200) << query << ": " << reply.body;
        return reply.status == 200 ? nlohmann::json::parse(reply.body) : nlohmann::json::object();
    }

    // Decisions and records across hours and days, two campaigns of one application and one of
    // another, stored, repeated and refused; what each bucket must hold is counted as they go.
    void run_traffic() {
        const int32_t first = new_user();
        const int32_t other = new_user(kOtherApp);
        // The times sit on bucket edges. 3599 is the last second of the hour that starts at kNow
        // and kHour the first of the next; 36 hours on is exactly midnight of 26 December, where
        // both applications fall into one bucket. The list is not in time order, so the clock also
        // steps back.
        const struct {
            int64_t at;  // from kNow, Thu 24 Dec 2026 12:00 UTC
            int32_t app;
            int campaign;  // 1, 2: the second of kApp, 3: kOtherApp's
        } decisions[] = {
            {0, kApp, 1},
            {1800, kApp, 2},
            {3599, kApp, 1},
            {kHour, kApp, 1},
            {-13 * kHour, kApp, 2},
            {2 * kDay, kOtherApp, 3},
            {36 * kHour, kOtherApp, 3},
            {36 * kHour + 5, kApp, 1},
        };
        for (const auto& decision : decisions) {
            // The server reads its time from now_, so this decides which bucket the next decisions
            // fall into.
            now_ = kNow + decision.at;
            const int32_t user = decision.app == kApp ? first : other;
            // The application's only running campaigns are chosen by weight; ask until it is the one.
            for (int attempt = 0; attempt < 64; ++attempt) {
                const server::Reply reply =
                    get("/decision?app=" + std::to_string(decision.app) + "&user=" + std::to_string(user) +
                        "&session=" + session_of(user) + "&cell=7");
                ASSERT_EQ(reply.status, 200) << reply.body;
                const int32_t chosen = campaign_in(reply.body);
                // Every ask is a decision the server records, including those that drew another
                // campaign than the wanted one. Counting what was really chosen keeps expected_
                // right however the weighted choice falls.
                count(kNow + decision.at, chosen, 1, 0, 0);
                if (chosen == campaign_id(decision.campaign)) break;
            }
        }
        // Later than every served time below, the latest being two days and seven hours after
        // kNow. A record dated after its arrival would be counted at the arrival instead, and the
        // expected buckets would be wrong.
        now_ = kNow + 3 * kDay;
        // Ten records go up and seven are stored: all four of the first upload, only "e" of the
        // second, and "g" and "h" of the third.
        const struct {
            int32_t app;
            std::vector<std::tuple<const char*, int, int64_t, bool>>
                records;  // id, campaign, served from kNow, viewable
        } uploads[] = {
            {kApp,
             {{"a", 1, 0, true}, {"b", 1, 59, false}, {"c", 2, kHour + 1, true}, {"d", 1, -kDay, true}}},
            {kApp, {{"a", 1, 0, true}, {"e", 2, 2 * kDay + 7 * kHour, false}, {"f", 3, 0, true}}},
            {kOtherApp, {{"g", 3, 2 * kDay, true}, {"h", 3, 2 * kDay + 1, false}, {"i", 1, 0, true}}},
        };
        for (const auto& upload : uploads) {
            std::vector<std::string> lines;
            for (const auto& [id, campaign, served, viewable] : upload.records) {
                lines.push_back(std::string("id=") + id +
                                "&campaign=" + std::to_string(campaign_id(campaign)) +
                                "&content=example.bik&cell=7&served=" + std::to_string(kNow + served) +
                                "&viewable=" + (viewable ? "1" : "0") + "&in_view_ms=1500");
            }
            const int32_t user = upload.app == kApp ? first : other;
            const server::Reply reply = post("/impressions?user=" + std::to_string(user),
                                             impression_file(user, lines, key_of(user), "", upload.app));
            // The upload as a whole is answered with 200 even when some of its records are
            // repeated or refused.
            ASSERT_EQ(reply.status, 200) << reply.body;
        }
        // What the uploads store: a repeat ("a" again) and a campaign of another application
        // ("f", "i") are not.
        for (const auto& [served, campaign, viewable] :
             std::vector<std::tuple<int64_t, int, bool>>{{0, 1, true},
                                                         {59, 1, false},
                                                         {kHour + 1, 2, true},
                                                         {-kDay, 1, true},
                                                         {2 * kDay + 7 * kHour, 2, false},
                                                         {2 * kDay, 3, true},
                                                         {2 * kDay + 1, 3, false}}) {
            // Entered under the served time, not the time of the upload, and with no decision,
            // since those were counted when they were asked for.
            count(kNow + served, campaign_id(campaign), 0, 1, viewable ? 1 : 0);
        }
    }

    // Turns the numbers used in the traffic tables into store ids: 1 is the fixture's own
    // campaign, 2 is second_, and any other number is elsewhere_.
    int32_t campaign_id(int number) const { return number == 1 ? 1 : number == 2 ? second_ : elsewhere_; }

    // Reads the id from a decision's body. The 10 is the length of the searched text, and stoi
    // stops at the closing quote. A body without a campaign gives 0, which count() takes as an
    // empty answer.
    static int32_t campaign_in(const std::string& body) {
        const size_t at = body.find("campaign=\"");
        return at == std::string::npos ? 0 : std::stoi(body.substr(at + 10));
    }

    void count(int64_t time, int32_t campaign, int64_t decisions, int64_t impressions, int64_t viewable) {
        for (const int64_t span : {kHour, kDay}) {
            for (const int32_t line : {0, campaign}) {
                // A bucket seen for the first time is created with zeros, so the additions need no
                // special case.
                auto& [d, i, v] = expected_[span][{time - time % span, line}];
                d += decisions;
                i += impressions;
                v += viewable;
                if (campaign == 0) break;  // an empty answer is in the line of all campaigns only
            }
        }
    }

    // The report's non-empty buckets in the form of expected_.
    static Expected buckets_of(const nlohmann::json& report) {
        // The report lists every bucket of its range, also those in which nothing happened, while
        // expected_ has only those that count() touched. Leaving out the all-zero ones makes the
        // two maps comparable.
        Expected buckets;
        const auto take = [&](const nlohmann::json& series, int32_t line) {
            for (const nlohmann::json& bucket : series) {
                const std::tuple<int64_t, int64_t, int64_t> figures{bucket["decisions"],
                                                                    bucket["impressions"],
                                                                    bucket["viewable"]};
                if (figures != std::tuple<int64_t, int64_t, int64_t>{})
                    buckets[{bucket["t"], line}] = figures;
            }
        };
        take(report["series"], 0);
        for (const nlohmann::json& campaign : report["campaigns"]) take(campaign["series"], campaign["id"]);
        return buckets;
    }

    int32_t second_ = 0;
    int32_t elsewhere_ = 0;
    std::map<int64_t, Expected> expected_;  // by span
};

TEST_P(ReportTest, EachBucketHoldsWhatHappenedInItAndTheBucketsAddUpToTheTotals) {
    run_traffic();
    // A failed ASSERT inside run_traffic() only leaves that method, so the test has to stop itself
    // here before it compares half-made traffic.
    if (HasFatalFailure()) return;
    const server::Figures figures = store_->figures();
    // Wide enough for all the traffic, which runs from one day before kNow to two days and seven
    // hours after it. Only then can the sums of the range equal the status figures, which know no
    // range.
    const std::string range =
        "&from=" + std::to_string(kNow - 3 * kDay) + "&to=" + std::to_string(kNow + 4 * kDay);
    for (const auto& [by, span] : {std::pair{"hour", kHour}, std::pair{"day", kDay}}) {
        SCOPED_TRACE(by);
        const nlohmann::json all = report(std::string("by=") + by + range);
        EXPECT_EQ(buckets_of(all), expected_[span]);
        // Every line's buckets add up to its sums, and all of them to the status figures.
        int64_t decisions = 0, empty = 0, impressions = 0, viewable = 0;
        for (const nlohmann::json& bucket : all["series"]) {
            decisions += bucket["decisions"].get<int64_t>();
            empty += bucket["empty_decisions"].get<int64_t>();
            impressions += bucket["impressions"].get<int64_t>();
            viewable += bucket["viewable"].get<int64_t>();
            // A bucket must start on a whole hour or day counted from 1970, the same rounding that
            // count() applies.
            EXPECT_EQ(bucket["t"].get<int64_t>() % span, 0);
        }
        EXPECT_EQ(all["totals"], (nlohmann::json{{"decisions", decisions},
                                                 {"empty_decisions", empty},
                                                 {"impressions", impressions},
                                                 {"viewable", viewable}}));
        EXPECT_EQ(decisions, figures.decisions);
        EXPECT_EQ(empty, figures.empty_decisions);
        EXPECT_EQ(impressions, figures.impressions.total);
        EXPECT_EQ(viewable, figures.impressions.viewable);
        // The lines are compared by position below, so the report and the status figures must list
        // the same campaigns in the same order.
        ASSERT_EQ(all["campaigns"].size(), figures.campaigns.size());
        for (size_t index = 0; index < figures.campaigns.size(); ++index) {
            const nlohmann::json& line = all["campaigns"][index];
            const server::CampaignFigures& campaign = figures.campaigns[index];
            EXPECT_EQ(line["id"], campaign.campaign.id);
            EXPECT_EQ(line["totals"], (nlohmann::json{{"decisions", campaign.decisions},
                                                      {"impressions", campaign.impressions.total},
                                                      {"viewable", campaign.impressions.viewable}}));
        }
        // An application's and a campaign's report are their lines of the whole one.
        for (const auto& [filter, id] : {std::pair{"app", kOtherApp}, std::pair{"campaign", second_}}) {
            const nlohmann::json part =
                report(std::string("by=") + by + range + "&" + filter + "=" + std::to_string(id));
            // Both filters leave one campaign: kOtherApp has only elsewhere_, and the other filter
            // names second_ itself.
            ASSERT_EQ(part["campaigns"].size(), 1u);
            const int32_t campaign = part["campaigns"][0]["id"];
            // The std::string makes this a comparison of text; two plain character pointers would
            // be compared by address.
            EXPECT_EQ(campaign, filter == std::string("app") ? elsewhere_ : second_);
            for (const nlohmann::json& line : all["campaigns"]) {
                if (line["id"] == campaign) {
                    // The filter may only choose lines, never change the numbers in them.
                    EXPECT_EQ(part["campaigns"][0]["series"], line["series"]);
                }
            }
            EXPECT_EQ(part["totals"]["impressions"], part["campaigns"][0]["totals"]["impressions"]);
        }
    }
}

// A record dated after its upload arrived counts at the arrival: a view cannot begin after it is
// reported, and a record in no bucket would leave the buckets short of the totals.
TEST_P(ReportTest, ARecordDatedAfterItsArrivalCountsAtItsArrival) {
    const int32_t user = new_user();
    // Half past the hour, so a minute earlier is still in the hour of arrival while two hours
    // ahead would be in another one. Of the seven cases, six land in the arrival's hour and one in
    // the same hour a day earlier.
    now_ = kNow + 3 * kDay + 30 * 60;
    const struct {
        const char* id;
        int64_t served;
        int64_t counted_at;
    } cases[] = {
        {"far-future", std::numeric_limits<int64_t>::max(), now_},
        {"a-year-ahead", now_ + 365 * kDay, now_},
        {"two-hours-ahead", now_ + 2 * kHour, now_},
        {"a-second-ahead", now_ + 1, now_},
        {"at-arrival", now_, now_},
        {"a-minute-before", now_ - 60, now_ - 60},
        {"the-day-before", now_ - kDay, now_ - kDay},
    };
    std::vector<std::string> lines;
    for (const auto& record : cases) {
        lines.push_back(std::string("id=") + record.id + "&campaign=1&content=example.bik&cell=7&served=" +
                        std::to_string(record.served) + "&viewable=1&in_view_ms=1500");
        // Entered at the time the server should use, not at the served time the record claims.
        count(record.counted_at, 1, 0, 1, 1);
    }
    const server::Reply reply =
        post("/impressions?user=" + std::to_string(user), impression_file(user, lines, key_of(user)));
    // A date in the future is no reason to refuse a record: all seven must be stored, even the one
    // with the largest possible time.
    ASSERT_EQ(pairs_of(reply.body)["stored"], std::to_string(std::size(cases))) << reply.body;
    const server::Figures figures = store_->figures();
    for (const auto& [by, span] : {std::pair{"hour", kHour}, std::pair{"day", kDay}}) {
        SCOPED_TRACE(by);
        // The range ends within two days of the arrival, so a record counted a year ahead would be
        // missing from the buckets and the total would fall short.
        const nlohmann::json all = report(std::string("by=") + by + "&from=" + std::to_string(kNow) +
                                          "&to=" + std::to_string(kNow + 5 * kDay));
        EXPECT_EQ(buckets_of(all), expected_[span]);
        EXPECT_EQ(all["totals"]["impressions"], figures.impressions.total);
    }
}

// A store from before the report gets its buckets counted from its rows when it is opened.
TEST_P(ReportTest, AnOlderStoreGetsItsBucketsAtOpen) {
    run_traffic();
    if (HasFatalFailure()) return;
    const std::string query =
        "by=hour&from=" + std::to_string(kNow - 3 * kDay) + "&to=" + std::to_string(kNow + 4 * kDay);
    const nlohmann::json before = report(query);
    // The context was built on a reference to the store, so it goes first. Both are gone before
    // the SQL below changes the database underneath them.
    context_.reset();
    store_.reset();
    for (const char* sql : {"DROP TABLE report_totals", "DELETE FROM schema_version",
                            "INSERT INTO schema_version(version) VALUES(3)"}) {
        // An empty store_uri_ means the SQLite file in the directory. Each statement runs on its
        // own short-lived connection, so none is open when the store is opened again.
        if (store_uri_.empty()) {
            server::SqliteDatabase(directory_.database()).execute(sql);
        } else {
            server::PgConnection(store_uri_).execute(sql);
        }
    }
    std::string error;
    // Opening is the step under test: it finds version 3 and no report_totals table, and has to
    // build the buckets from the stored decisions and impressions.
    store_ = server::open_store(*server::parse_store_location(store_uri_.empty() ? "sqlite:" : store_uri_,
                                                              &error),
                                directory_);
    pack::SigningKey no_key;
    context_ = std::make_unique<server::ServerContext>(*store_, directory_, no_key);
    // The report carries the current time in its "now" field. A new context without the test's
    // clock would give another value there, and the comparison with the earlier report would fail.
    context_->set_clock([this] { return now_.load(); });
    EXPECT_EQ(report(query), before);
    // Ties the earlier report to the counted traffic, so that two equally wrong reports cannot
    // pass.
    EXPECT_EQ(buckets_of(before), expected_[kHour]);
}

// The command prints the report the endpoint gives, as text and as JSON.
TEST_P(ReportTest, TheCommandPrintsTheSameReport) {
    run_traffic();
    if (HasFatalFailure()) return;
    const std::string from = std::to_string(kNow - kDay), to = std::to_string(kNow + 3 * kDay);
    std::vector<std::string> words = {"report", root_.string(), "--by", "day",   "--from",
                                      from,     "--to",         to,     "--json"};
    // The store's arguments go after --json, and the removal further down relies on that order.
    for (const std::string& word : store_arguments()) words.push_back(word);
    std::ostringstream out, err;
    ASSERT_EQ(server::server_main(words, out, err), 0) << err.str();
    nlohmann::json printed = nlohmann::json::parse(out.str());
    nlohmann::json served = report("by=day&from=" + from + "&to=" + to);
    // Only the clock differs: the command's is the machine's.
    for (nlohmann::json* report : {&printed, &served}) {
        report->erase("now");
        for (nlohmann::json& campaign : (*report)["campaigns"]) campaign.erase("state");
    }
    EXPECT_EQ(printed, served);

    // Takes --json out of the list. Without store arguments it is the last word and this alone
    // removes it. With them the list ends in --json and two store words: this drops one, the
    // resize drops the other two, and the loop puts the store words back.
    words.pop_back();
    if (!store_arguments().empty()) words.resize(words.size() - 2);
    for (const std::string& word : store_arguments()) words.push_back(word);
    std::ostringstream text, text_err;
    ASSERT_EQ(server::server_main(words, text, text_err), 0) << text_err.str();
    // The range ends at noon on 27 December, which takes in that whole day, so the heading names
    // it as the last one.
    for (const char* must : {"report by day from 23 Dec 2026 to 27 Dec 2026", "24 Dec 2026",
                             "campaign 1 \"Example\" (app 317, running)", "\"Elsewhere\" (app 318"}) {
        EXPECT_NE(text.str().find(must), std::string::npos) << must << "\n" << text.str();
    }
}

CORVANE_ON_BOTH_STORES(ReportTest);

using ReportQueryTest = ServerTest;

// The range a report covers: whole buckets, by default ending with the one that holds now.
TEST_P(ReportQueryTest, TheRangeIsWholeBuckets) {
    // With the clock at 12:00, the default is the 47 full hours before it plus the running one, 48
    // in all. An end inside a bucket takes in the whole bucket: 02:30 becomes 03:00, and one
    // second past midnight on 3 December adds that entire day. A parameter with an empty value
    // counts as not given.
    const struct {
        std::string query;
        int64_t from, to;
        size_t buckets;
    } cases[] = {
        {"", kNow - 47 * kHour, kNow + kHour, 48},
        {"by=day", kNow - 12 * kHour - 29 * kDay, kNow + 12 * kHour, 30},
        {"by=hour&from=" + std::to_string(kNow + 10) + "&to=" + std::to_string(kNow + 20), kNow,
         kNow + kHour, 1},
        {"by=hour&from=2026-12-24&to=2026-12-24T02:30", kNow - 12 * kHour, kNow - 9 * kHour, 3},
        {"by=day&from=2026-12-01&to=2026-12-03T00:00:01", kNow - 12 * kHour - 23 * kDay,
         kNow - 12 * kHour - 20 * kDay, 3},
        {"from=" + std::to_string(kNow - 5 * kHour), kNow - 5 * kHour, kNow + kHour, 6},
        {"by=hour&from=&to=&app=", kNow - 47 * kHour, kNow + kHour, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const server::Reply reply = get("/report.json?" + c.query);
        ASSERT_EQ(reply.status, 200) << reply.body;
        const nlohmann::json report = nlohmann::json::parse(reply.body);
        EXPECT_EQ(report["from"], c.from);
        EXPECT_EQ(report["to"], c.to);
        // No traffic was made, so this also shows that empty buckets are listed, both overall and
        // for a campaign with nothing to show.
        EXPECT_EQ(report["series"].size(), c.buckets);
        EXPECT_EQ(report["campaigns"][0]["series"].size(), c.buckets);
    }
}

// A query the report cannot answer is refused with what it must be; the dashboard says the same.
TEST_P(ReportQueryTest, AQueryItCannotAnswerIsAClearRefusal) {
    // The counts in the messages follow from the ranges. From 1 January to 31 December is 364 days
    // of 24 hours, 8736. From 1970 to the day that holds now is 20812 days, that day included.
    // 2026 is no leap year, so 29 February is not a date, and 317.0 is refused although
    // application 317 exists.
    const struct {
        const char* query;
        const char* says;
    } cases[] = {
        {"by=week", "by must be hour or day"},
        {"from=yesterday", "from must be seconds since 1970 or a UTC date"},
        {"to=2026-02-29", "to must be seconds since 1970 or a UTC date"},
        {"from=2026-12-24T12", "from must be"},
        {"from=1798113600&to=1798110000", "from must be before to"},
        {"by=hour&from=2026-01-01&to=2026-12-31",
         "the range holds 8736 hours; a report holds at most 2000 (ask by=day"},
        {"by=day&from=0", "the range holds 20812 days; a report holds at most 2000"},
        {"app=317.0", "app must be a whole number"},
        {"campaign=one", "campaign must be a whole number"},
        {"user=1", "unknown parameter 'user'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        for (const char* path : {"/report.json?", "/status?"}) {
            const server::Reply reply = get(path + std::string(c.query));
            EXPECT_EQ(reply.status, 400);
            // Only a part of the message is looked for, so the wording around it may change.
            EXPECT_NE(reply.body.find(c.says), std::string::npos) << reply.body;
        }
    }
    std::ostringstream out, err;
    // The command checks the same values as the endpoint, and reports them as a usage error with
    // the same words.
    EXPECT_EQ(server::server_main({"report", root_.string(), "--by", "week"}, out, err),
              server::kExitUsage);
    EXPECT_NE(err.str().find("by must be hour or day"), std::string::npos) << err.str();
    std::ostringstream out2, err2;
    EXPECT_EQ(server::server_main({"report", root_.string(), "--from", "2026-12-24"}, out2, err2),
              server::kExitUsage);
    // Here the command is stricter than the endpoint, which accepts from alone and then counts by
    // hour.
    EXPECT_NE(err2.str().find("--from needs --by"), std::string::npos) << err2.str();
}

// A campaign named in another code page than UTF-8 (typed so at a terminal) shows with its broken
// bytes replaced in every view, rather than failing them.
TEST_P(ReportQueryTest, ANameNotInUtf8LeavesTheViewsWhole) {
    server::Campaign latin;
    // In UTF-8 the byte E9 opens a three-byte character, but the name ends right after it, so the
    // text is invalid.
    latin.name = "caf\xe9";
    latin.app = kApp;
    latin.content = "example.bik";
    store_->put_campaign(latin);
    for (const char* target : {"/status.json", "/report.json", "/status"}) {
        const server::Reply reply = get(target);
        EXPECT_EQ(reply.status, 200) << target << ": " << reply.body;
        EXPECT_NE(reply.body.find("caf"), std::string::npos) << target;
    }
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, which must stand where the
    // broken byte was.
    EXPECT_NE(get("/report.json").body.find("caf\xef\xbf\xbd"), std::string::npos);
    // The command is tried with and without --by and --json, since each form writes the name by
    // its own route.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"report", root_.string()},
                                                  {"report", root_.string(), "--json"},
                                                  {"report", root_.string(), "--by", "day"},
                                                  {"report", root_.string(), "--by", "day", "--json"}}) {
        std::ostringstream out, err;
        EXPECT_EQ(server::server_main(words, out, err), server::kExitOk) << err.str();
        EXPECT_NE(out.str().find("caf\xef\xbf\xbd"), std::string::npos) << out.str();
    }
}

// The commands in these tests name no store, unlike those in ReportTest, which pass
// store_arguments().
CORVANE_ON_SQLITE(ReportQueryTest);

}  // namespace
}  // namespace server_test
