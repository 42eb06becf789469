// Impression uploads (the signature, resends, refusals), every endpoint's errors, and the
// status views.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cli.h"
#include "hmac_md5.h"
#include "server_fixture.h"

namespace server_test {
namespace {

using server::Reply;

// Gives each test a registered user and that user's key, so that it can sign uploads at once.
// Tests that need further users make them with new_user and sign with key_of.
class ImpressionTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A fatal failure or a skip inside the base SetUp returns only from that function, so this
        // one has to check before it uses the server.
        if (stopped()) return;
        user_ = new_user();
        key_ = key_of(user_);
    }
    // Zero stands for the fixture's own user. The id goes into the query, apart from the one in
    // the file's first line, so a test can make the two disagree.
    Reply upload(const std::string& file, int32_t user = 0) {
        return post("/impressions?user=" + std::to_string(user == 0 ? user_ : user), file);
    }
    int32_t user_ = 0;
    std::string key_;
};

TEST_P(ImpressionTest, RecordsAreStoredOnceAndAResendCountsOnce) {
    // Three records of campaign 1: "1-1" in cell 7, "1-2" in cell 8 and not viewable, "1-3" in
    // cell 8.
    const std::string file =
        impression_file(user_,
                        {record_line("1-1"), record_line("1-2", 1, 8, false), record_line("1-3", 1, 8)},
                        key_);
    Reply reply = upload(file);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(pairs_of(reply.body)["stored"], "3");
    // The same bytes again: all three ids are known, so the upload succeeds but stores nothing.
    reply = upload(file);
    EXPECT_EQ(pairs_of(reply.body)["stored"], "0");
    EXPECT_EQ(pairs_of(reply.body)["duplicates"], "3");
    // A file may mix old and new records: "1-3" is a duplicate and only "1-4" is stored.
    reply = upload(impression_file(user_, {record_line("1-3", 1, 8), record_line("1-4")}, key_));
    EXPECT_EQ(pairs_of(reply.body)["stored"], "1");

    const server::Figures figures = store_->figures();
    // Three records from the first file and one from the third make 4, of which only "1-2" is not
    // viewable. Duplicates are 3 from the resend and 1 from the mixed file.
    EXPECT_EQ(figures.impressions.total, 4);
    EXPECT_EQ(figures.impressions.viewable, 3);
    EXPECT_EQ(figures.duplicates, 4);
    ASSERT_EQ(figures.campaigns.size(), 1u);
    EXPECT_EQ(figures.campaigns[0].impressions.total, 4);
    ASSERT_EQ(figures.cells.size(), 2u);
    // Cell 8 comes second, after cell 7, and holds "1-2" and "1-3", so one of its two records is
    // viewable.
    EXPECT_EQ(figures.cells[1].cell, 8);
    EXPECT_EQ(figures.cells[1].impressions.total, 2);
    EXPECT_EQ(figures.cells[1].impressions.viewable, 1);
}

TEST_P(ImpressionTest, UploadsArrivingTogetherAreEachStoredWhole) {
    constexpr int kUploads = 12;
    std::vector<std::thread> senders;
    // Sized before the threads start, so each one writes only its own element and needs no lock;
    // growing the vector meanwhile would move the elements.
    std::vector<Reply> replies(kUploads);
    for (int i = 0; i < kUploads; ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference and outlives the threads, which are joined below.
        senders.emplace_back([&, i] {
            // Every other upload repeats the records of the one before it.
            const int batch = i / 2;
            std::vector<std::string> records;
            for (int r = 0; r < 10; ++r)
                records.push_back(record_line(std::to_string(batch) + "-" + std::to_string(r)));
            replies[i] = upload(impression_file(user_, records, key_));
        });
    }
    // All threads are joined before the first ASSERT, since leaving the test with a joinable
    // thread would end the whole program.
    for (std::thread& sender : senders) sender.join();
    int stored = 0, duplicates = 0;
    for (const Reply& reply : replies) {
        ASSERT_EQ(reply.status, 200) << reply.body;
        auto pairs = pairs_of(reply.body);
        // Of two uploads with the same batch, one must store all ten records and the other none. A
        // split such as 7 and 3 would mean that they had interleaved.
        EXPECT_TRUE(pairs["stored"] == "10" || pairs["duplicates"] == "10") << reply.body;
        stored += std::stoi(pairs["stored"]);
        duplicates += std::stoi(pairs["duplicates"]);
    }
    // Twelve uploads make six different batches of ten records, so 60 are stored and the other 60
    // are duplicates.
    EXPECT_EQ(stored, kUploads / 2 * 10);
    EXPECT_EQ(duplicates, kUploads / 2 * 10);
    EXPECT_EQ(store_->figures().impressions.total, kUploads / 2 * 10);
}

TEST_P(ImpressionTest, AnotherUsersRecordIdsAreTheirOwn) {
    const int32_t other = new_user();
    ASSERT_EQ(upload(impression_file(user_, {record_line("same")}, key_)).status, 200);
    // The second file is signed with the other user's key and sent under that user's id, so only
    // the record id is shared.
    const Reply reply = upload(impression_file(other, {record_line("same")}, key_of(other)), other);
    EXPECT_EQ(pairs_of(reply.body)["stored"], "1");
}

// A file signed again for a new identity keeps the ids written for the old one: such records
// count once whoever sends them, while a user's own records are never shut out by a record of
// the same id that another sent signed again (ids that a re-made server hands out again).
TEST_P(ImpressionTest, RecordsSignedAgainForANewUserCountOnce) {
    const int32_t later = new_user();
    const int32_t third = new_user();
    // The number before the dash is the user the id was written for, which lets the server
    // recognise a record that someone else has signed again.
    const std::string first_id = std::to_string(user_) + "-1";
    const std::string third_id = std::to_string(third) + "-7";
    // The rows build on each other and must stay in this order. The fifth, for instance, shows
    // that a user's own record is stored although the fourth has already stored that id for
    // someone else.
    const struct {
        const char* name;
        int32_t uploader;
        std::string id;
        const char* stored;
    } cases[] = {
        {"written and sent by its user", user_, first_id, "1"},
        {"sent again signed for a new user", later, first_id, "0"},
        {"signed again once more", third, first_id, "0"},
        {"another user's record signed again", later, third_id, "1"},
        {"that user's own record of the same id", third, third_id, "1"},
        {"and signed again by yet another", user_, third_id, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each file is correctly signed by its uploader, so only the record ids decide whether it
        // is stored.
        const Reply reply =
            upload(impression_file(c.uploader, {record_line(c.id)}, key_of(c.uploader)), c.uploader);
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(pairs_of(reply.body)["stored"], c.stored);
    }
    // The first, fourth and fifth rows each stored one record.
    EXPECT_EQ(store_->figures().impressions.total, 3);
}

TEST_P(ImpressionTest, ForgedAlteredUnkeyedAndMalformedUploadsStoreNothing) {
    // The record starts as not viewable, so that the altered copy can claim that it was.
    const std::string good = impression_file(user_, {record_line("1-1", 1, 7, false)}, key_);
    std::string altered = good;
    // The replacement has the same length, ten characters, so the file stays well formed and only
    // the signature can give the change away.
    altered.replace(altered.find("viewable=0"), 10, "viewable=1");
    std::string upper = good;
    // Starts just past "hmac=", so the key's name stays as it was and only the signature's digits
    // are capitalised.
    for (size_t i = upper.find("hmac=") + 5; i < upper.size(); ++i)
        upper[i] = static_cast<char>(toupper(upper[i]));
    // 403 is for a well-formed file whose signature does not hold for its user, 400 for a file
    // that breaks the format. The files with bad records are signed with the right key, so their
    // 400 comes from the record and not from the signature. The file for user 999 also names 999
    // in the query; otherwise it would be refused for the mismatch instead.
    const struct {
        const char* name;
        std::string file;
        int32_t query_user;
        int status;
    } cases[] = {
        {"altered record", altered, 0, 403},
        {"wrong key", impression_file(user_, {record_line("1-1")}, "00112233445566778899aabbccddeeff"), 0,
         403},
        {"never keyed", impression_file(999, {record_line("1-1")}, key_), 999, 403},
        {"signature in capitals", upper, 0, 400},
        {"another user in the query", good, 999, 400},
        {"no signature", good.substr(0, good.find("hmac=")), 0, 400},
        {"data after the signature", good + "id=x\n", 0, 400},
        {"record missing a key", impression_file(user_, {"id=1&campaign=1&content=example.bik"}, key_), 0,
         400},
        {"record key twice", impression_file(user_, {record_line("1-1") + "&cell=3"}, key_), 0, 400},
        {"viewable not 0 or 1",
         impression_file(user_,
                         {"id=1-1&campaign=1&content=example.bik&cell=7&served=1&viewable=2&in_view_ms=0"},
                         key_),
         0, 400},
        {"in_view_ms not a number", impression_file(user_, {record_line("1-1") + "x"}, key_), 0, 400},
        {"bad record id", impression_file(user_, {record_line("1/1")}, key_), 0, 400},
        {"wrong version", "v=2" + good.substr(3), 0, 400},
        {"empty body", "", 0, 400},
    };
    int64_t rejected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = upload(c.file, c.query_user);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        // Marked as the server's own, so that the client can tell it from anyone else's.
        EXPECT_EQ(reply.fields, (std::vector<std::pair<std::string, std::string>>{{"message_id", "600"}}));
        // A 400 has to name its reason in full on the first line; for a 403 only the start of that
        // line is fixed.
        EXPECT_TRUE(reply.body.starts_with(c.status == 400 ? "refusal=malformed\n" : "refusal="))
            << reply.body;
        const server::Figures figures = store_->figures();
        EXPECT_EQ(figures.impressions.total, 0);
        // The count goes up by exactly one for each refused file. The macro evaluates its
        // arguments once, so the increment is sound here.
        EXPECT_EQ(figures.rejected_uploads, ++rejected);
        ASSERT_FALSE(figures.errors.empty());
    }
    // The unaltered file is still accepted after all the refusals, although several of them
    // carried the same record id.
    EXPECT_EQ(upload(good).status, 200);
}

// A signed record that names an application, a session of its user or a campaign of its
// application that the server does not know is refused on its own, and the reply says how many
// were; the rest of the upload is stored. An empty session stands for records made offline; a
// session is known by the server's mark on its id, or else by its row.
TEST_P(ImpressionTest, RecordsForWhatTheServerDoesNotKnowAreRefusedOneByOne) {
    // The second application and its campaign both exist, so the rows that use them are refused
    // because they don't belong together, not because they are unknown.
    store_->put_application({318, "Another game", true, 1});
    server::Campaign elsewhere;
    elsewhere.name = "Elsewhere";
    elsewhere.app = 318;
    elsewhere.content = "example.bik";
    const int32_t other_campaign = store_->put_campaign(elsewhere);
    const int32_t other_user = new_user();
    // Builds the file by hand so that the session and application can be chosen freely. It is
    // signed with the right key over everything before "hmac=", which leaves the named session,
    // application and campaign as the only ground for refusal.
    const auto file = [this](const std::string& session, int32_t app,
                             const std::vector<std::string>& records) {
        std::string text = "v=1&user=" + std::to_string(user_) + "&session=" + session +
                           "&app=" + std::to_string(app) + "\n";
        for (const std::string& record : records) text += record + "\n";
        return text + "hmac=" + server::hmac_md5_hex(key_, text) + "\n";
    };
    struct Case {
        const char* name;
        std::string file;
        const char* reply;
    };
    const std::string own = session_of(user_);
    std::string forged = own;
    // The new last character depends on the old one so that it always differs; writing a fixed '0'
    // would sometimes leave the id unchanged.
    forged.back() = forged.back() == '0' ? '1' : '0';
    // An id of random digits alone, as sessions were issued before they bore the server's mark.
    const std::string unmarked = "0123456789abcdef0123456789abcdef";
    // This row is all that makes the id known; without it the id would be refused like
    // "never-started".
    store_->add_session(unmarked, user_, 317, kNow);
    // The order matters for the last row, which sends again what the second row sent: "k-2" was
    // stored and is now a duplicate, while "k-3" was refused, left no trace as a stored record,
    // and is refused and counted again.
    const Case cases[] = {
        {"all known", file(own, 317, {record_line("k-1")}), "stored=1&duplicates=0&refused=0"},
        {"one unknown campaign", file(own, 317, {record_line("k-2"), record_line("k-3", 999)}),
         "stored=1&duplicates=0&refused=1"},
        {"a campaign of another application", file(own, 317, {record_line("k-4", other_campaign)}),
         "stored=0&duplicates=0&refused=1"},
        {"an unknown session", file("never-started", 317, {record_line("k-5"), record_line("k-6")}),
         "stored=0&duplicates=0&refused=2"},
        {"another user's session", file(session_of(other_user), 317, {record_line("k-7")}),
         "stored=0&duplicates=0&refused=1"},
        {"an unknown application", file(own, 999, {record_line("k-8")}), "stored=0&duplicates=0&refused=1"},
        {"the session of another application", file(own, 318, {record_line("k-10", other_campaign)}),
         "stored=0&duplicates=0&refused=1"},
        {"made offline", file("", 317, {record_line("k-9")}), "stored=1&duplicates=0&refused=0"},
        {"a session's mark altered", file(forged, 317, {record_line("k-11")}),
         "stored=0&duplicates=0&refused=1"},
        {"marked by the server, no row written",
         file(context_->session_ids().issue(user_, 317), 317, {record_line("k-12")}),
         "stored=1&duplicates=0&refused=0"},
        {"unmarked, known by its row", file(unmarked, 317, {record_line("k-13")}),
         "stored=1&duplicates=0&refused=0"},
        {"refused before, now sent before", file(own, 317, {record_line("k-2"), record_line("k-3", 999)}),
         "stored=0&duplicates=1&refused=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = upload(c.file);
        // Refusing single records, even all of them, is still a 200: the file itself was accepted,
        // and the body tells how its records fared.
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.body, c.reply);
    }
    const server::Figures figures = store_->figures();
    // Stored are "k-1", "k-2", "k-9", "k-12" and "k-13". Of the nine refusals, two come from the
    // unknown session, two from "k-3" sent twice, and one each from "k-4", "k-7", "k-8", "k-10"
    // and "k-11".
    EXPECT_EQ(figures.impressions.total, 5);
    EXPECT_EQ(figures.refused_records, 9);
    // This figure counts whole files turned away, so refused records must not raise it.
    EXPECT_EQ(figures.rejected_uploads, 0);
    ASSERT_FALSE(figures.errors.empty());
    // The wording is compared as text, plural included, so a change to the server's message has to
    // be made here too.
    EXPECT_NE(figures.errors.front().text.find("1 records for an unknown application, session or campaign"),
              std::string::npos)
        << figures.errors.front().text;
}

// A client whose queue overflowed reports the records it dropped in the next file's first line;
// the count is taken once (not again with a resend), files without it are read as before, and
// a count that is no count refuses the file.
TEST_P(ImpressionTest, RecordsDroppedByTheClientAreCountedOnce) {
    const std::string session = session_of(user_);
    // The extra text goes at the end of the first line, before the signature is computed, so the
    // reported count is signed along with the records.
    const auto with_header = [&](const std::string& extra, const std::vector<std::string>& records) {
        std::string text =
            "v=1&user=" + std::to_string(user_) + "&session=" + session + "&app=317" + extra + "\n";
        for (const std::string& record : records) text += record + "\n";
        return text + "hmac=" + server::hmac_md5_hex(key_, text) + "\n";
    };
    // The last column is the running total after each row: 7 from the first file, unchanged by its
    // resend, by a missing field and by zero, then 7 + 5 = 12. The three refused files leave it at
    // 12, even the one whose repeated value would be valid on its own.
    const struct {
        const char* name;
        std::string file;
        int status;
        int64_t dropped_after;
    } cases[] = {
        {"reported", with_header("&dropped=7", {record_line("1-1")}), 200, 7},
        {"resent", with_header("&dropped=7", {record_line("1-1")}), 200, 7},
        {"without the field", with_header("", {record_line("1-2")}), 200, 7},
        {"zero", with_header("&dropped=0", {record_line("1-3")}), 200, 7},
        {"more", with_header("&dropped=5", {record_line("1-4")}), 200, 12},
        {"negative", with_header("&dropped=-1", {record_line("1-5")}), 400, 12},
        {"twice", with_header("&dropped=1&dropped=1", {record_line("1-6")}), 400, 12},
        {"not a number", with_header("&dropped=x", {record_line("1-7")}), 400, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = upload(c.file);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        EXPECT_EQ(store_->figures().dropped_records, c.dropped_after);
    }
    // Only "1-1" to "1-4" are stored; the resend adds nothing and the last three files are refused
    // whole.
    EXPECT_EQ(store_->figures().impressions.total, 4);
}

TEST_P(ImpressionTest, CarriageReturnsAreSignedAsSent) {
    // The carriage returns are part of the signed text, so the server has to check the signature
    // over the raw bytes. It must still drop them when it reads values: the record's last value,
    // in_view_ms, is followed by one and has to pass as a number.
    std::string text = "v=1&user=" + std::to_string(user_) + "&session=" + session_of(user_) +
                       "&app=317\r\n" + record_line("1-1") + "\r\n";
    text += "hmac=" + server::hmac_md5_hex(key_, text) + "\r\n";
    const Reply reply = upload(text);
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(pairs_of(reply.body)["stored"], "1");
}

using ErrorTest = ServerTest;

TEST_P(ErrorTest, EveryEndpointRefusesWhatItCannotServe) {
    // A missing, repeated or unreadable parameter gives 400, a well-formed request for something
    // that does not exist gives 404, and a known path with the wrong method gives 405. 99999999999
    // is a number but does not fit in 32 bits. A report range must not be empty, so equal ends are
    // refused, and by=hour from 0 to 1798113600 would span 499476 hours. A content name that
    // decodes to a path outside the directory gets the same 404 as a missing file.
    const struct {
        const char* method;
        const char* target;
        int status;
    } cases[] = {
        {"GET", "/?Platform=1", 400},
        {"GET", "/?MessageId=7", 400},
        {"GET", "/?MessageId=100", 400},
        {"GET", "/?MessageId=100&ApplicationId=abc", 400},
        {"GET", "/?MessageId=100&ApplicationId=317&UserId=1x", 400},
        {"GET", "/?MessageId=100&ApplicationId=317&ApplicationId=317", 400},
        {"GET", "/?MessageId=100&ApplicationId=99999999999", 400},
        {"GET", "/?MessageId=100&ApplicationId=5", 404},
        {"GET", "/?MessageId=100&ApplicationId=%zz", 400},
        {"GET", "/?MessageId=250", 400},
        {"GET", "/?MessageId=250&ScriptId=9", 404},
        {"GET", "/decision?app=317&user=1&cell=7", 400},
        {"GET", "/decision?app=317&user=x&session=s&cell=7", 400},
        {"GET", "/decision?app=317&user=1&session=s&cell=", 400},
        {"GET", "/decision?app=5&user=1&session=s&cell=7", 404},
        {"GET", "/content/", 404},
        {"GET", "/content/missing.bik", 404},
        {"GET", "/content/..%2Fserver.db", 404},
        {"GET", "/content/.hidden", 404},
        {"GET", "/impressions?user=1", 405},
        {"POST", "/impressions", 400},
        {"POST", "/impressions?user=abc", 400},
        {"POST", "/decision?app=317&user=1&session=s&cell=7", 405},
        {"DELETE", "/status", 405},
        {"GET", "/report.json?by=week", 400},
        {"GET", "/report.json?from=yesterday", 400},
        {"GET", "/report.json?from=2026-02-30", 400},
        {"GET", "/report.json?from=2026-12-24T25:00", 400},
        {"GET", "/report.json?from=-5", 400},
        {"GET", "/report.json?from=1798113600&to=1798113600", 400},
        {"GET", "/report.json?by=hour&from=0&to=1798113600", 400},
        {"GET", "/report.json?app=x", 400},
        {"GET", "/report.json?campaign=99999999999", 400},
        {"GET", "/report.json?span=hour", 400},
        {"GET", "/status?by=minute", 400},
        {"GET", "/nothing", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        // The request is built directly so that the method can vary; its remaining parts stay
        // empty.
        const Reply reply = server::handle_request({c.method, c.target, {}, {}, {}}, *context_);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        EXPECT_FALSE(reply.refusal.empty());
    }
    // Several rows are handshakes that fail on one parameter or name an unknown application, and
    // none of them may leave a session behind.
    EXPECT_EQ(store_->figures().sessions, 0);
}

// Every refusal quotes what the client sent into the error log; the figures and the report
// render whatever bytes that was.
TEST_P(ErrorTest, HostileRequestTextsLeaveTheFiguresAndTheReportWhole) {
    // The bytes are invalid as UTF-8 in different ways: FF never occurs in it, C3 28 lacks its
    // continuation byte, ED A0 80 encodes a surrogate, and E2 82 and F0 9F break off early. The
    // fourth row is valid but holds a zero byte, a line break and a terminal escape sequence. The
    // last puts a raw byte into the method itself.
    const struct {
        const char* method;
        const char* target;
    } cases[] = {
        {"GET", "/?MessageId=%FF"},
        {"GET", "/?MessageId=%C3%28"},
        {"GET", "/?MessageId=%ED%A0%80"},
        {"GET", "/?MessageId=%00%0A%1B%5B2J"},
        {"GET", "/?MessageId=100&ApplicationId=%E2%82"},
        {"GET", "/decision?app=317&user=1&session=%FE%FF&cell=%80"},
        {"POST", "/impressions?user=%F0%9F"},
        {"PUT\xff", "/?MessageId=%FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const Reply refusal = server::handle_request({c.method, c.target, {}, {}, {}}, *context_);
        EXPECT_GE(refusal.status, 400) << refusal.body;
        // The figures are fetched after each refusal, so a text that broke them would be traced to
        // its own row. The parser throws on malformed JSON, including invalid UTF-8.
        const Reply status = get("/status.json");
        ASSERT_EQ(status.status, 200) << status.body;
        const nlohmann::json figures = nlohmann::json::parse(status.body);
        ASSERT_FALSE(figures["errors"].empty());
        for (const char byte : figures["errors"][0]["text"].get<std::string>()) {
            // Only printable ASCII may remain, so even valid UTF-8 has to be logged in another
            // form. Where char is signed, a byte such as FF is negative and fails the lower bound;
            // elsewhere it fails the upper one.
            EXPECT_TRUE(byte >= 0x20 && byte < 0x7f);
        }
        EXPECT_EQ(get("/status").status, 200);
    }
    // The report runs as text and as JSON over the log that all the rows above have filled. The
    // list is taken by value because the store's arguments are appended to it.
    for (std::vector<std::string> words : {std::vector<std::string>{directory_.root.string()},
                                           std::vector<std::string>{directory_.root.string(), "--json"}}) {
        for (const std::string& word : store_arguments()) words.push_back(word);
        std::ostringstream out, err;
        EXPECT_EQ(server::report_command(words, out, err), server::kExitOk) << err.str();
    }
}

using StatusTest = ServerTest;

TEST_P(StatusTest, TheJsonViewAndThePageShowTheSameFigures) {
    // Registering the user is the handshake that accounts for the single session and user expected
    // below; the decision and the upload add neither.
    const int32_t user = new_user();
    get("/decision?app=317&user=1&session=s1&cell=7");
    // One viewable record and one that is not, so that total and viewable differ and can't be
    // mistaken for each other.
    post("/impressions?user=" + std::to_string(user),
         impression_file(user, {record_line("a"), record_line("b", 1, 7, false)}, key_of(user)));
    const nlohmann::json status = nlohmann::json::parse(get("/status.json").body);
    EXPECT_EQ(status["sessions"], 1);
    EXPECT_EQ(status["users"], 1);
    EXPECT_EQ(status["impressions"]["total"], 2);
    EXPECT_EQ(status["impressions"]["viewable"], 1);
    ASSERT_EQ(status["campaigns"].size(), 1u);
    EXPECT_EQ(status["campaigns"][0]["impressions"]["total"], 2);
    // The single decision request is counted for the campaign apart from its two impressions.
    EXPECT_EQ(status["campaigns"][0]["decisions"], 1);
    EXPECT_EQ(status["contents"][0]["name"], "example.bik");
    EXPECT_EQ(status["cells"][0]["cell"], 7);

    const Reply page = get("/status");
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    // A person who opens the server's address gets the same page.
    EXPECT_EQ(get("/").body, page.body);
    EXPECT_NE(page.body.find("http-equiv=\"refresh\""), std::string::npos);
    // Only the first entry spells out std::pair; the list takes its element type from it, and the
    // others follow.
    for (const auto& [figure, value] : {std::pair{"sessions", 1},
                                        {"impressions/total", 2},
                                        {"impressions/viewable", 1},
                                        {"campaigns/1/impressions/total", 2}}) {
        // The search text includes the angle brackets on both sides of the number, so an expected
        // 1 can't match a 12 on the page.
        EXPECT_NE(page.body.find(std::string("data-figure=\"") + figure + "\">" + std::to_string(value) +
                                 "<"),
                  std::string::npos)
            << figure;
    }
}

// Each suite runs once per store, so the two stores are held to the same replies and figures.
CORVANE_ON_BOTH_STORES(ImpressionTest);
CORVANE_ON_BOTH_STORES(ErrorTest);
CORVANE_ON_BOTH_STORES(StatusTest);

}  // namespace
}  // namespace server_test
