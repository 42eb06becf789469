// Ad decisions (targeting, dates, weights, the daily cap) and the content they name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>

#include "campaign_choice.h"
#include "catalog.h"
#include "http_time.h"
#include "recent_rows.h"
#include "server_fixture.h"

namespace server_test {
namespace {

using server::Campaign;
using server::Reply;

// Requests ad decisions and the content they name, and checks the replies against what the store
// holds. The decision tests put campaigns and applications straight into the store or move the
// clock, then read the answer through attributes_of, which gathers the quoted attributes of the
// XML into a map. The content tests fetch one file under varying ranges, dates and folder entries;
// the last one goes past the server and reads the store through RecentRows.
std::map<std::string, std::string> attributes_of(const std::string& xml) {
    std::map<std::string, std::string> attributes;
    const std::regex attribute(R"re(([a-z_0-9]+)="([^"]*)")re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), attribute); it != std::sregex_iterator();
         ++it) {
        attributes[(*it)[1]] = (*it)[2];
    }
    return attributes;
}

class DecisionTest : public ServerTest {
protected:
    Reply decide(int32_t user = 1, int32_t app = kApp) {
        return get("/decision?app=" + std::to_string(app) + "&user=" + std::to_string(user) +
                   "&session=s1&cell=7");
    }
    // An answer without a campaign attribute gives an empty string, because operator[] creates the
    // missing entry; the tests below compare with "" to mean that no campaign was chosen.
    std::string campaign_of(int32_t user = 1) { return attributes_of(decide(user).body)["campaign"]; }
    int32_t add(Campaign campaign) {
        std::string error;
        const int32_t id = server::add_campaign(*store_, campaign, &error);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value; a failed add is reported and the test goes on with id 0.
        EXPECT_NE(id, 0) << error;
        return id;
    }
};

TEST_P(DecisionTest, TheAnswerNamesTheContentItsSizeDigestPlaceAndViewabilityRule) {
    const Reply reply = decide();
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.content_type, "text/xml");
    EXPECT_LT(reply.body.size(), 1024u);
    auto attributes = attributes_of(reply.body);
    const auto content = store_->content("example.bik");
    ASSERT_TRUE(content);
    EXPECT_EQ(attributes["cell"], "7");
    EXPECT_EQ(attributes["campaign"], "1");
    EXPECT_EQ(attributes["content"], "example.bik");
    EXPECT_EQ(attributes["size"], std::to_string(content->size));
    EXPECT_EQ(attributes["md5"], content->md5);
    EXPECT_EQ(attributes["url"], "/content/example.bik");
    EXPECT_EQ(attributes["min_size"], "1.5");
    EXPECT_EQ(attributes["min_time"], "1000");
    // Following the url from the answer ties the two endpoints together: the size promised in the
    // decision must be the number of bytes delivered.
    EXPECT_EQ(get(attributes["url"]).body.size(), static_cast<size_t>(content->size));
}

TEST_P(DecisionTest, NoCampaignIsAnExplicitEmptyAnswer) {
    // Application 318 has no campaign aimed at it, so its answer is empty although kApp has one to
    // show.
    store_->put_application({318, "Other game", true, 1});
    const Reply reply = decide(1, 318);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "<decision cell=\"7\"/>");
    store_->put_application({kApp, "Development game", false, 1});
    EXPECT_EQ(decide().body, "<decision cell=\"7\"/>");
    // Both empty answers are counted, the one for 318 and the one for kApp after its flag was
    // turned off.
    EXPECT_EQ(store_->figures().empty_decisions, 2);
}

TEST_P(DecisionTest, OnlyCampaignsRunningNowAreChosen) {
    // Campaign 1 would otherwise compete for the draw; starting it 10 seconds after kNow leaves
    // the dated campaign as the sole candidate.
    store_->put_campaign({1, "Example", kApp, "example.bik", 1, kNow + 10, 0, 0, 1.5, 1000});  // not yet
    // The start is inclusive and the end exclusive, and 0 leaves that side open: a start of kNow
    // is chosen, an end of kNow is not, an end of kNow + 1 is.
    const struct {
        int64_t start;
        int64_t end;
        bool chosen;
    } cases[] = {
        {0, 0, true},         {kNow, 0, true},  {0, kNow + 1, true},           {kNow - 10, kNow + 10, true},
        {kNow + 1, 0, false}, {0, kNow, false}, {kNow - 20, kNow - 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        // Writing under id 2 each time replaces the previous row's dates, so a campaign that was
        // running in an earlier case cannot answer for a later one.
        store_->put_campaign({2, "dated", kApp, "example.bik", 1, c.start, c.end, 0, 1, 1});
        EXPECT_EQ(campaign_of(), c.chosen ? "2" : "");
    }
}

TEST_P(DecisionTest, CampaignsAreDrawnInProportionToTheirWeights) {
    // Weight 3 stands against weight 1 of the campaign already there. The cap of 0 means no cap,
    // or user 1 could not draw 400 times in one day.
    add({0, "heavy", kApp, "example.bik", 3, 0, 0, 0, 1, 1});
    int heavy = 0;
    constexpr int kDraws = 400;
    for (int i = 0; i < kDraws; ++i) heavy += campaign_of() == "2" ? 1 : 0;
    // 3 of 4 expected; the bounds are wide enough for any seed.
    EXPECT_GT(heavy, kDraws * 6 / 10);
    EXPECT_LT(heavy, kDraws * 9 / 10);
}

TEST_P(DecisionTest, TheDailyCapCountsServedDecisionsPerUserAndDay) {
    // The cap is the 2 after the open dates: user 1 gets two decisions and then an empty one,
    // while user 2 has a count of its own.
    store_->put_campaign({1, "Example", kApp, "example.bik", 1, 0, 0, 2, 1.5, 1000});
    EXPECT_EQ(campaign_of(1), "1");
    EXPECT_EQ(campaign_of(1), "1");
    EXPECT_EQ(campaign_of(1), "");
    EXPECT_EQ(campaign_of(2), "1");
    // A full day's step lands in the next day whatever the hour of the starting time, so user 1's
    // count begins again.
    now_ += server::kSecondsPerDay;
    EXPECT_EQ(campaign_of(1), "1");
}

using ContentTest = ServerTest;

TEST_P(ContentTest, RangesGiveTheRightPartAndContentRange) {
    const int64_t size = store_->content("example.bik")->size;
    const std::string whole = get("/content/example.bik").body;
    ASSERT_EQ(static_cast<int64_t>(whole.size()), size);
    // An end past the file is cut to the last byte, so 12000-99999 yields 12288 - 12000 = 288
    // bytes. A start at the size itself gives 416. Forms that are not served as a single range
    // (reversed, suffix, several ranges, another unit) get the whole file with 200.
    const struct {
        std::string range;
        int status;
        std::string content_range;
        size_t first;
        size_t length;
    } cases[] = {
        {"bytes=0-", 206, "bytes 0-12287/12288", 0, 12288},
        {"bytes=1000-", 206, "bytes 1000-12287/12288", 1000, 11288},
        {"bytes=100-199", 206, "bytes 100-199/12288", 100, 100},
        {"bytes=12287-", 206, "bytes 12287-12287/12288", 12287, 1},
        {"bytes=12000-99999", 206, "bytes 12000-12287/12288", 12000, 288},
        {"bytes=12288-", 416, "bytes */12288", 0, 0},
        {"bytes=5-2", 200, "", 0, 12288},
        {"bytes=-100", 200, "", 0, 12288},
        {"bytes=0-1,5-6", 200, "", 0, 12288},
        {"bytes=0--0", 200, "", 0, 12288},
        {"items=0-", 200, "", 0, 12288},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const Reply reply = get("/content/example.bik", {}, c.range);
        EXPECT_EQ(reply.status, c.status);
        // Stays empty when the reply has no such field, which is what the 200 rows expect.
        std::string content_range;
        for (const auto& [name, value] : reply.fields) {
            if (name == "Content-Range") content_range = value;
        }
        EXPECT_EQ(content_range, c.content_range);
        if (c.status != 416) {
            EXPECT_EQ(reply.body, whole.substr(c.first, c.length));
        }
    }
}

TEST_P(ContentTest, IfModifiedSinceAnswersNotModifiedUnlessARangeIsAsked) {
    const int64_t added = store_->content("example.bik")->added;
    // A date equal to the time the content was added counts as unmodified; one second earlier
    // brings the whole file.
    EXPECT_EQ(get("/content/example.bik", server::http_time_text(added)).status, 304);
    EXPECT_EQ(get("/content/example.bik", server::http_time_text(added - 1)).status, 200);
    EXPECT_EQ(get("/content/example.bik", server::http_time_text(added), "bytes=10-").status, 206);
    // Downloads are gathered in the context and reach the figures only once flushed. Of the three
    // requests two count, as the 304 delivers no content.
    context_->downloads().flush(*store_);
    EXPECT_EQ(store_->figures().content_downloads, 2);
}

// A content's name leads to a regular file inside the content folder or to nothing: a FIFO
// would hold the server's thread, and a link may point anywhere.
TEST_P(ContentTest, OnlyRegularFilesInsideTheContentFolderAreServed) {
    const std::filesystem::path folder = directory_.content();
    const std::string whole = get("/content/example.bik").body;
    // Frees the served name for each case to fill, and keeps the real bytes under another name as
    // the target of the inside link.
    std::filesystem::rename(folder / "example.bik", folder / "real.bik");
    ASSERT_EQ(std::system(("mkfifo '" + (folder / "fifo.bik").string() + "'").c_str()), 0);
    // Order matters at the end: the last case moves real.bik back, so the link that points to it
    // has to be tried before.
    const struct {
        const char* name;
        std::function<void()> make;
        int status;
    } cases[] = {
        {"a FIFO", [&] { std::filesystem::create_symlink(folder / "fifo.bik", folder / "example.bik"); },
         500},
        {"a link out of the folder",
         [&] { std::filesystem::create_symlink(directory_.signing_key(), folder / "example.bik"); }, 500},
        {"a link to a directory",
         [&] { std::filesystem::create_directory_symlink(folder, folder / "example.bik"); }, 500},
        {"a directory", [&] { std::filesystem::create_directory(folder / "example.bik"); }, 500},
        {"a link inside the folder",
         [&] { std::filesystem::create_symlink("real.bik", folder / "example.bik"); }, 200},
        {"the file", [&] { std::filesystem::rename(folder / "real.bik", folder / "example.bik"); }, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a link itself and not its target, so the signing key and real.bik survive; in
        // the first case there is nothing to remove, which is no error.
        std::filesystem::remove(folder / "example.bik");
        c.make();
        const Reply reply = get("/content/example.bik");
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (c.status == 200) {
            EXPECT_EQ(reply.body, whole);
        }
    }
}

// Rows are kept for a moment: a changed row is seen once it is over, a new key at once.
TEST_P(ContentTest, RecentRowsAreKeptForTheirMomentAndNewKeysSeenAtOnce) {
    const auto read = [&](const std::string& name) { return store_->content(name); };
    // One cache whose hour cannot run out during the test and one whose moment is over at once
    // show both sides of the same change.
    server::RecentRows<std::string, server::Content> kept(std::chrono::hours(1));
    server::RecentRows<std::string, server::Content> fresh(std::chrono::seconds(0));
    const auto before = kept.find("example.bik", read);
    ASSERT_TRUE(before);
    // Fills the second cache before the row changes, so that its later answer proves a kept row
    // was read again.
    ASSERT_TRUE(fresh.find("example.bik", read));
    // A miss is not remembered: the same key is found below, well within the hour, once its row
    // exists.
    EXPECT_FALSE(kept.find("later.bik", read));
    server::Content replaced = *before;
    // Moves the time so that the old and new rows can be told apart by it.
    replaced.added += 60;
    store_->put_content(replaced);
    store_->put_content({"later.bik", 1, std::string(32, '0'), kNow});
    EXPECT_EQ(kept.find("example.bik", read)->added, before->added);
    EXPECT_EQ(fresh.find("example.bik", read)->added, replaced.added);
    EXPECT_TRUE(kept.find("later.bik", read));
}

// Parameterized tests run only for suites that are instantiated, so a new suite in this file needs
// its own line here.
CORVANE_ON_BOTH_STORES(DecisionTest);
CORVANE_ON_BOTH_STORES(ContentTest);

}  // namespace
}  // namespace server_test
