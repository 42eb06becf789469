// The whole system end to end: a game (the timeline host) runs sessions of the real library with
// the packed reference client script against the development ad server, and the server's figures
// must match what the view timelines make by the viewability rule: exactly, once, across
// offline sessions and a game killed in the middle of one, and never for an altered file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "client_e2e/background_process.h"
#include "client_e2e/dev_server.h"
#include "client_e2e/fault_proxy.h"
#include "platform/registry_sandbox.h"
#include "support/case_name.h"
#include "support/fresh_folder.h"
#include "support/loopback_listener.h"
#include "support/small_file_system.h"
#include "support/text_files.h"

namespace client_e2e {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::write_text;

constexpr size_t kContentSize = 9000;
const std::vector<std::string> kContents = {"spring.bik", "summer.bik", "autumn.bik"};

std::pair<int, int> pair_of(const ImpressionFigures& figures) { return {figures.total, figures.viewable}; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The three contents, each with a campaign of its own; the example campaign that "init" makes
// has ended, so that only these are shown.
nlohmann::json catalog(const fs::path& root) {
    nlohmann::json contents = nlohmann::json::array(), campaigns = nlohmann::json::array();
    std::mt19937 random(7);
    int id = 10;
    for (const std::string& name : kContents) {
        std::string bytes = "BIK" + name;
        while (bytes.size() < kContentSize) bytes += static_cast<char>(random());
        write_text(root / name, bytes);
        contents.push_back({{"name", name}, {"file", name}});
        campaigns.push_back({{"id", id++},
                             {"name", name},
                             {"app", 317},
                             {"content", name},
                             {"weight", 1},
                             {"start", 0},
                             {"end", 0},
                             {"cap_per_day", 0},
                             {"min_size", 1.5},
                             {"min_time", 1000}});
    }
    campaigns.push_back({{"id", 1},
                         {"name", "Example"},
                         {"app", 317},
                         {"content", kContents[0]},
                         {"weight", 1},
                         {"start", 0},
                         {"end", 1},
                         {"cap_per_day", 0},
                         {"min_size", 1.5},
                         {"min_time", 1000}});
    return {{"contents", contents}, {"campaigns", campaigns}};
}

class ClientEndToEnd : public testing::Test {
protected:
    ClientEndToEnd() : root_(test_support::fresh_folder("corvane-e2e-")), cache_(root_ / "Download") {
        fs::create_directories(cache_);
        fs::copy_file(CORVANE_TEST_CLIENT_PACKAGE, cache_ / "orvel.sdb");
        server_ = std::make_unique<DevServer>(root_, catalog(root_));
    }
    ~ClientEndToEnd() override {
        server_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::vector<std::string> host_arguments(const std::string& timeline, int cells, uint16_t port,
                                            const std::vector<std::string>& options) {
        const fs::path file = root_ / ("timeline-" + std::to_string(++runs_) + ".txt");
        write_text(file, timeline);
        std::vector<std::string> argv{CORVANE_TEST_TIMELINE_HOST, std::to_string(port), cache_.string(),
                                      std::to_string(cells), file.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }

    // One session to its stop; the host's event lines.
    std::vector<std::string> play(const std::string& timeline, int cells, uint16_t port = 0) {
        const fs::path output = root_ / ("game-" + std::to_string(runs_ + 1) + ".txt");
        const int result =
            run_to_end(host_arguments(timeline, cells, port != 0 ? port : server_->port(), {}), output);
        const std::string text = read_text(output);
        EXPECT_EQ(result, 0) << text;
        return lines_of(text);
    }

    // The host's lines that start with prefix: "cell N <content> <size>" or "cell N none <code>"
    // for each cell, "started <result> state <state>" for the start.
    static std::vector<std::string> events(const std::vector<std::string>& lines,
                                           const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        return found;
    }
    static std::vector<std::string> deliveries(const std::vector<std::string>& lines) {
        return events(lines, "cell ");
    }

    std::vector<fs::path> impression_files() const {
        std::vector<fs::path> found;
        if (!fs::exists(cache_ / "ads")) return found;
        for (const auto& entry : fs::directory_iterator(cache_ / "ads")) {
            if (entry.path().extension() == ".imp") found.push_back(entry.path());
        }
        return found;
    }

    std::pair<int, int> stored() const { return pair_of(server_->figures().impressions); }

    // The next session sends what the cache holds, and the one after it sends nothing again.
    void expect_sent_once(int cells, std::pair<int, int> total_and_viewable) {
        play("", cells);
        EXPECT_EQ(stored(), total_and_viewable);
        EXPECT_TRUE(impression_files().empty());
        play("", cells);
        EXPECT_EQ(stored(), total_and_viewable);
    }

    RegistrySandbox registry_;
    fs::path root_, cache_;
    std::unique_ptr<DevServer> server_;
    int runs_ = 0;
};

// Six cells, each with one stretch of the timeline: shorter than a second, a second (with a frame
// to spare), a second and a half, a view broken by a pause longer than the gap, a cell under 1.5%
// of the screen, a cell turned away.
constexpr char kTimeline[] =
    "view 1 0 500 0.1 0\n"
    "view 2 0 1100 0.1 0\n"
    "view 3 0 1500 0.1 0\n"
    "view 4 0 700 0.1 0\n"
    "view 4 1300 2000 0.1 0\n"
    "view 5 0 2000 0.014 0\n"
    "view 6 0 2000 0.1 90\n";

TEST_F(ClientEndToEnd, ContentReachesEveryCellAndTheServerCountsExactlyTheViewableImpressions) {
    const std::vector<std::string> cells = deliveries(play(kTimeline, 6));
    ASSERT_EQ(cells.size(), 6u);
    for (const std::string& cell : cells) {
        bool named = false;
        for (const std::string& name : kContents)
            named = named || cell.find(" " + name + " 9000") != std::string::npos;
        EXPECT_TRUE(named) << cell;
    }
    struct Expected {
        int cell, total, viewable;
    };
    for (const Expected& e : {Expected{1, 1, 0}, Expected{2, 1, 1}, Expected{3, 1, 1}, Expected{4, 2, 0},
                              Expected{5, 0, 0}, Expected{6, 0, 0}}) {
        const ServerFigures figures = server_->figures();
        const auto cell = figures.cells.find(e.cell);
        EXPECT_EQ(cell != figures.cells.end() ? pair_of(cell->second) : std::make_pair(0, 0),
                  std::make_pair(e.total, e.viewable))
            << "cell " << e.cell;
    }
    EXPECT_EQ(stored(), std::make_pair(5, 2));
    EXPECT_TRUE(impression_files().empty());
}

TEST_F(ClientEndToEnd, ImpressionsMadeOfflineArriveInTheNextSessionOnce) {
    play("", 2);
    const uint16_t nobody = test_support::unused_loopback_port();
    const std::vector<std::string> offline = play("view 1 0 1500 0.1 0\nview 2 0 500 0.1 0\n", 2, nobody);
    EXPECT_EQ(events(offline, "started"), std::vector<std::string>{"started 0 state 3"});
    // Offline, the cells show what the cache holds.
    for (const std::string& cell : deliveries(offline))
        EXPECT_EQ(cell.find("none"), std::string::npos) << cell;
    EXPECT_FALSE(impression_files().empty());
    EXPECT_EQ(stored(), std::make_pair(0, 0));

    expect_sent_once(2, {2, 1});
}

TEST_F(ClientEndToEnd, AGameKilledMidSessionLosesNoCommittedImpressionAndDoublesNone) {
    // Three viewable views, ended by the gap in their tracking, are committed at 2 s, while cell 4
    // is still in view.
    const std::string timeline =
        "view 1 0 1200 0.1 0\nview 2 100 1300 0.1 0\nview 3 200 1500 0.1 0\n"
        "view 4 1000 8000 0.1 0\ncommit 2000\n";
    {
        BackgroundProcess game(host_arguments(timeline, 4, server_->port(), {"--hold"}),
                               root_ / "killed.txt", root_ / "killed-log.txt");
        ASSERT_TRUE(game.wait_for_line("committed at 2000", std::chrono::seconds(60)))
            << read_text(root_ / "killed-log.txt");
        game.end(SIGKILL);
    }
    // What the killed game had committed: stored already, or waiting in its impression files, or
    // both (the kill may come after the server stored a file and before the game deleted it). On
    // a loaded machine a late frame may end cell 4's view early, which commits one more record.
    std::map<std::string, bool> records = server_->stored_records();
    for (const fs::path& file : impression_files()) {
        for (const std::string& line : lines_of(read_text(file))) {
            if (line.rfind("id=", 0) != 0) continue;
            records[line.substr(3, line.find('&') - 3)] = line.find("&viewable=1") != std::string::npos;
        }
    }
    std::pair<int, int> committed{0, 0};
    for (const auto& [id, viewable] : records) {
        ++committed.first;
        if (viewable) ++committed.second;
    }
    EXPECT_GE(committed.first, 3);
    EXPECT_GE(committed.second, 3);
    expect_sent_once(4, committed);
}

TEST_F(ClientEndToEnd, APartlyFetchedContentIsContinuedFromWhereItStopped) {
    constexpr size_t kFetched = 4000;
    fs::create_directories(cache_ / "ads");
    for (const std::string& name : kContents) {
        write_text(cache_ / "ads" / ("p-" + name), read_text(root_ / name).substr(0, kFetched));
    }
    const std::vector<std::string> lines = play("", 3);
    const std::vector<std::string> continued = events(lines, "log: client: content");
    ASSERT_FALSE(continued.empty());
    for (const std::string& line : continued) {
        EXPECT_NE(line.find("continuing from byte 4000"), std::string::npos) << line;
    }
    // The contents the cells got are whole, and their parts have become the cached files.
    for (const std::string& cell : deliveries(lines)) {
        const std::string name =
            cell.substr(cell.find(' ', 5) + 1, cell.rfind(' ') - cell.find(' ', 5) - 1);
        EXPECT_NE(cell.find(" 9000"), std::string::npos) << cell;
        EXPECT_FALSE(fs::exists(cache_ / "ads" / ("p-" + name))) << cell;
        EXPECT_EQ(read_text(cache_ / "ads" / ("c-" + name)), read_text(root_ / name)) << cell;
    }
}

// A view that ends at 1.5 s, then four and a half seconds more of the game before it is killed:
// committed on the script's own unless the game commits by hand and has not.
struct CommitCase {
    const char* name;
    std::vector<std::string> options;
    int stored;
};

class CommitModes : public ClientEndToEnd, public testing::WithParamInterface<CommitCase> {};

TEST_P(CommitModes, FinishedViewsAreCommittedEveryFewSecondsUnlessTheGameCommits) {
    const std::string timeline = "view 1 0 1500 0.1 0\nview 2 6000 6000 0.1 90\n";
    std::vector<std::string> options = GetParam().options;
    options.push_back("--hold");
    {
        BackgroundProcess game(host_arguments(timeline, 2, server_->port(), options), root_ / "killed.txt",
                               root_ / "killed-log.txt");
        ASSERT_TRUE(game.wait_for_line("timeline done", std::chrono::seconds(60)))
            << read_text(root_ / "killed-log.txt");
        game.end(SIGKILL);
    }
    expect_sent_once(2, {GetParam().stored, GetParam().stored});
}

INSTANTIATE_TEST_SUITE_P(Modes, CommitModes,
                         testing::Values(CommitCase{"by_the_script", {}, 1},
                                         CommitCase{"by_the_game", {"--manual"}, 0}),
                         test_support::ByCaseName());

TEST_F(ClientEndToEnd, ContentFailingItsMd5IsNeverDelivered) {
    // The server's files change behind its catalogue, which still names their old digests.
    for (const std::string& name : kContents) {
        std::string bytes = read_text(server_->data() / "content" / name);
        ASSERT_EQ(bytes.size(), kContentSize) << name;
        bytes[kContentSize / 2] ^= 1;
        write_text(server_->data() / "content" / name, bytes);
    }
    const std::vector<std::string> lines = play("", 3);
    for (const std::string& cell : deliveries(lines))
        EXPECT_NE(cell.find(" none "), std::string::npos) << cell;
    EXPECT_EQ(events(lines, "log: client: content").size(), 3u) << "one MD5 refusal per cell";
    for (const std::string& line : events(lines, "log: client: content")) {
        EXPECT_NE(line.find("fails its MD5 check"), std::string::npos) << line;
    }
    for (const std::string& name : kContents)
        EXPECT_FALSE(fs::exists(cache_ / "ads" / ("c-" + name))) << name;
}

TEST_F(ClientEndToEnd, AnImpressionFileAlteredInTheCacheIsRefused) {
    play("", 1);
    play("view 1 0 1500 0.1 0\n", 1, test_support::unused_loopback_port());
    const std::vector<fs::path> files = impression_files();
    ASSERT_EQ(files.size(), 1u);
    std::string text = read_text(files[0]);
    const size_t viewable = text.find("&viewable=1");
    ASSERT_NE(viewable, std::string::npos) << text;
    text.replace(viewable, 11, "&viewable=0");
    write_text(files[0], text);

    play("", 1);
    EXPECT_EQ(stored(), std::make_pair(0, 0));
    EXPECT_EQ(server_->figures().rejected_uploads, 1);
    // Set aside for a look, and never sent again.
    EXPECT_TRUE(impression_files().empty());
    EXPECT_EQ(read_text(files[0].string() + ".rejected"), text);
    play("", 1);
    EXPECT_EQ(server_->figures().rejected_uploads, 1);
}

// Two viewable views and one too short: three records, in two files of at most two.
constexpr char kThreeRecords[] = "view 1 0 1600 0.1 0\nview 2 0 1600 0.1 0\nview 3 0 400 0.1 0\n";

// Every way an upload can fail once its connection is made, and one where it cannot be made: the
// file stays until a server has said it stored its records, and the resend counts once.
struct FaultCase {
    const char* name;
    UploadFault fault;
};

class UploadFaults : public ClientEndToEnd, public testing::WithParamInterface<FaultCase> {};

TEST_P(UploadFaults, NoRecordIsLostAndNoneIsStoredTwice) {
    FaultProxy proxy(server_->port());
    proxy.set_fault(GetParam().fault);
    play(kThreeRecords, 3, proxy.port());
    const std::pair<int, int> during = stored();
    EXPECT_FALSE(impression_files().empty()) << "stored while failing: " << during.first;

    proxy.set_fault(UploadFault::kNone);
    play("", 3, proxy.port());
    EXPECT_EQ(stored(), std::make_pair(3, 2)) << "stored while failing: " << during.first;
    EXPECT_TRUE(impression_files().empty());
    EXPECT_EQ(server_->figures().rejected_uploads, 0);
    EXPECT_EQ(server_->figures().refused_records, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UploadFaults,
    testing::Values(FaultCase{"refused_connection", UploadFault::kRefused},
                    FaultCase{"reset_before_the_reply", UploadFault::kResetBeforeReply},
                    FaultCase{"reset_after_the_server_stored", UploadFault::kResetAfterStored},
                    FaultCase{"cut_reply_body", UploadFault::kCutReply},
                    FaultCase{"status_500", UploadFault::kStatus500},
                    FaultCase{"status_503", UploadFault::kStatus503},
                    // Refusals that the server did not mark, as anyone on the path can answer.
                    FaultCase{"unmarked_400", UploadFault::kBadRequest},
                    FaultCase{"unmarked_403", UploadFault::kForbidden},
                    FaultCase{"status_404", UploadFault::kNotFound},
                    FaultCase{"stall_until_the_stop", UploadFault::kStall}),
    test_support::ByCaseName());

// The server dies (SIGKILL) while the stop uploads ten files: whichever of them it had
// committed, the next sessions store the rest, each record once.
class ServerKilled : public ClientEndToEnd, public testing::WithParamInterface<int> {};

TEST_P(ServerKilled, DuringTheUploadsNoRecordIsLostAndNoneIsStoredTwice) {
    std::string timeline;
    for (int cell = 1; cell <= 20; ++cell) timeline += "view " + std::to_string(cell) + " 0 1600 0.1 0\n";
    {
        FaultProxy proxy(server_->port());
        proxy.on_upload_passed([this](int upload) {
            if (upload == GetParam()) server_->kill();
        });
        play(timeline, 20, proxy.port());
        EXPECT_GE(proxy.uploads(), GetParam());
    }
    EXPECT_FALSE(impression_files().empty());
    server_->start();
    expect_sent_once(20, {20, 20});
}

INSTANTIATE_TEST_SUITE_P(AtUpload, ServerKilled, testing::Values(1, 4),
                         [](const testing::TestParamInfo<int>& param) {
                             return "upload_" + std::to_string(param.param);
                         });

// A server whose data is made anew no longer knows the client, and answers its id as any other
// (an unknown id makes no user): the first upload is refused (403), the client drops its identity,
// its next start takes a new user and key, and the files that waited from before are signed for it.
TEST_F(ClientEndToEnd, AServerMadeAnewGetsEveryImpressionOfTheRunsBeforeAndAfter) {
    play("view 1 0 1600 0.1 0\n", 2);
    EXPECT_EQ(stored(), std::make_pair(1, 1));
    play("view 2 0 1600 0.1 0\nview 1 0 400 0.1 0\n", 2, test_support::unused_loopback_port());
    ASSERT_FALSE(impression_files().empty());

    server_.reset();
    fs::remove_all(root_ / "server-data");
    server_ = std::make_unique<DevServer>(root_, catalog(root_));
    play("view 1 0 1600 0.1 0\n", 2);
    EXPECT_EQ(stored(), std::make_pair(0, 0));
    play("", 2);
    EXPECT_EQ(stored(), std::make_pair(3, 2));
    EXPECT_TRUE(impression_files().empty());
    EXPECT_EQ(server_->figures().rejected_uploads, 1);
    EXPECT_EQ(server_->figures().refused_records, 0);
    EXPECT_EQ(server_->figures().duplicates, 0);
}

// Two installations; the server's data is made anew, and both come back with ids it no longer
// knows: it answers each with its own id and makes no user for either, and refuses the first's
// uploads (403). The first forgets that identity, takes a new one at its next start (the only
// user the new data holds), and its waiting records arrive once.
TEST_F(ClientEndToEnd, AClientWhoseUserIdWentToAnotherTakesANewIdentityAndLosesNothing) {
    const fs::path first = cache_, second = root_ / "Download-second";
    fs::create_directories(second);
    fs::copy_file(CORVANE_TEST_CLIENT_PACKAGE, second / "orvel.sdb");
    const auto play_second = [&] {
        cache_ = second;
        play("", 1);
        cache_ = first;
    };
    play("", 1);
    play_second();
    play("view 1 0 1600 0.1 0\n", 1, test_support::unused_loopback_port());
    ASSERT_EQ(impression_files().size(), 1u);

    server_.reset();
    fs::remove_all(root_ / "server-data");
    server_ = std::make_unique<DevServer>(root_, catalog(root_));
    play_second();
    const std::vector<std::string> refused = play("", 1);
    EXPECT_FALSE(events(refused, "log: client: impressions: the server does not know the key").empty());
    EXPECT_EQ(stored(), std::make_pair(0, 0));
    EXPECT_EQ(impression_files().size(), 1u);

    play("", 1);
    EXPECT_EQ(stored(), std::make_pair(1, 1));
    EXPECT_TRUE(impression_files().empty());
    EXPECT_EQ(server_->figures().users, 1);
}

// An upload's reply carries no proof of who wrote it. A 403 after the server had stored a file
// whose reply was lost: an unmarked one (anyone on the path) changes nothing; one marked as the
// server marks its own makes the client drop its identity, and the waiting file, signed again
// for a new user, is still stored once.
struct RefusalCase {
    const char* name;
    UploadFault fault;
    int users;
};

class RefusalAfterALostReply : public ClientEndToEnd, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalAfterALostReply, StoresNoRecordTwice) {
    FaultProxy proxy(server_->port());
    proxy.set_fault(UploadFault::kResetAfterStored);
    play(kThreeRecords, 3, proxy.port());
    const std::pair<int, int> during = stored();
    ASSERT_GT(during.first, 0);
    ASSERT_FALSE(impression_files().empty());

    proxy.set_fault(GetParam().fault);
    play("", 3, proxy.port());
    proxy.set_fault(UploadFault::kNone);
    play("", 3, proxy.port());
    EXPECT_TRUE(impression_files().empty());
    EXPECT_EQ(stored().first, 3) << "stored before the refusal: " << during.first;
    EXPECT_EQ(server_->figures().users, GetParam().users);
    EXPECT_EQ(server_->figures().rejected_uploads, 0);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalAfterALostReply,
                         testing::Values(RefusalCase{"unmarked", UploadFault::kForbidden, 1},
                                         RefusalCase{"marked_as_the_servers", UploadFault::kMarkedForbidden,
                                                     2}),
                         test_support::ByCaseName());

// One file that the server refuses every time holds up none of the files behind it: a marked 413
// (over the server's limit) sets it aside for good, an unmarked refusal (404 of a misrouted path)
// keeps it for a later try.
struct StuckFileCase {
    const char* name;
    UploadFault fault;
    bool set_aside;
};

class OneFileRefused : public ClientEndToEnd, public testing::WithParamInterface<StuckFileCase> {};

TEST_P(OneFileRefused, HoldsUpNoFileBehindIt) {
    play("", 3);
    play("view 1 0 1600 0.1 0\n", 3, test_support::unused_loopback_port());
    const std::vector<fs::path> oldest = impression_files();
    ASSERT_EQ(oldest.size(), 1u);

    FaultProxy proxy(server_->port());
    proxy.set_fault_for("&cell=1&", GetParam().fault);
    play("view 2 0 1600 0.1 0\nview 3 0 1600 0.1 0\n", 3, proxy.port());
    EXPECT_EQ(stored(), std::make_pair(2, 2));
    EXPECT_EQ(fs::exists(oldest[0]), !GetParam().set_aside);
    EXPECT_EQ(fs::exists(oldest[0].string() + ".rejected"), GetParam().set_aside);

    proxy.set_fault_for("", UploadFault::kNone);
    play("", 3, proxy.port());
    EXPECT_EQ(stored().first, GetParam().set_aside ? 2 : 3);
    EXPECT_TRUE(impression_files().empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, OneFileRefused,
                         testing::Values(StuckFileCase{"marked_413", UploadFault::kMarkedTooLarge, true},
                                         StuckFileCase{"status_404", UploadFault::kNotFound, false}),
                         test_support::ByCaseName());

// A waiting file that cannot be signed again for the new identity (its temporary name is taken,
// as a full disk would fail the write) waits for a later session, rather than being sent as it
// was signed for the user the server forgot and then set aside as forged.
TEST_F(ClientEndToEnd, AFileThatCannotBeSignedAgainWaitsForALaterSession) {
    play("view 1 0 1600 0.1 0\n", 2);
    EXPECT_EQ(stored().first, 1);
    play("view 2 0 1600 0.1 0\nview 1 0 400 0.1 0\n", 2, test_support::unused_loopback_port());
    const std::vector<fs::path> waiting = impression_files();
    ASSERT_FALSE(waiting.empty());

    server_.reset();
    fs::remove_all(root_ / "server-data");
    server_ = std::make_unique<DevServer>(root_, catalog(root_));
    // The first upload finds the key unknown (403); the next start takes a new identity.
    play("", 2);
    ASSERT_EQ(server_->figures().rejected_uploads, 1);
    const fs::path blocker = waiting.front().string() + ".tmp";
    fs::create_directory(blocker);
    play("", 2);
    // Not sent signed for the forgotten user, so not refused and set aside as forged.
    EXPECT_EQ(server_->figures().rejected_uploads, 1);
    EXPECT_TRUE(fs::exists(waiting.front()));
    fs::remove(blocker);
    play("", 2);
    EXPECT_EQ(stored().first, 2);
    EXPECT_TRUE(impression_files().empty());
    EXPECT_EQ(server_->figures().rejected_uploads, 1);
}

// The handshake answer is not signed, only the key block in it is. A ClientKey that opens under
// no key, in the answer to a client that holds its key (the server sends none then), leaves that
// key in place: wiped, it would let that session commit nothing and the next start make a new
// user.
TEST_F(ClientEndToEnd, AClientKeyThatDoesNotOpenLeavesTheHeldKeyInPlace) {
    FaultProxy proxy(server_->port());
    play("view 1 0 1600 0.1 0\n", 1, proxy.port());
    ASSERT_EQ(stored().first, 1);
    proxy.set_fault(UploadFault::kUnopenedClientKey);
    play("view 1 0 1600 0.1 0\n", 1, proxy.port());
    proxy.set_fault(UploadFault::kNone);
    play("view 1 0 1600 0.1 0\n", 1, proxy.port());
    play("", 1, proxy.port());
    EXPECT_EQ(stored().first, 3);
    EXPECT_EQ(server_->figures().users, 1);
}

// Records for campaigns the server no longer runs for the application are refused on their own;
// the client counts them as handled and never sends them again.
TEST_F(ClientEndToEnd, RefusedRecordsAreHandledOnceAndNotSentAgain) {
    play("", 2);
    play("view 1 0 1600 0.1 0\nview 2 0 1600 0.1 0\n", 2, test_support::unused_loopback_port());
    ASSERT_FALSE(impression_files().empty());
    nlohmann::json moved = catalog(root_);
    moved["applications"] = {{{"id", 318}, {"name", "Another game"}, {"enabled", true}, {"script", 1}}};
    for (nlohmann::json& campaign : moved["campaigns"]) campaign["app"] = 318;
    server_->apply(moved);

    const std::vector<std::string> lines = play("", 2);
    EXPECT_EQ(stored(), std::make_pair(0, 0));
    EXPECT_EQ(server_->figures().refused_records, 2);
    EXPECT_TRUE(impression_files().empty());
    EXPECT_FALSE(events(lines, "log: client: impressions: the server refused").empty());
    play("", 2);
    EXPECT_EQ(server_->figures().refused_records, 2);
}

// The cache folder is a small tmpfs that the game fills up (or that turns read-only) in the middle
// of a session: the commit that fails keeps its records in memory, the files it would have
// replaced stay as they were, and once there is room again the next commit writes them and the
// server stores each exactly once.
class FailingCacheFolder : public ClientEndToEnd, public testing::WithParamInterface<const char*> {};

TEST_P(FailingCacheFolder, LosesNoImpressionOnceThereIsRoomAgain) {
    const bool full = std::string(GetParam()) == "full";
    test_support::SmallFileSystem disk(cache_, 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
    fs::copy_file(CORVANE_TEST_CLIENT_PACKAGE, cache_ / "orvel.sdb");
    play("", 2);
    // The files the script replaces in place: the content index and the cells' decisions.
    const auto kept_files = [&] {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::directory_iterator(cache_ / "ads")) {
            const std::string name = entry.path().filename().string();
            if (name == "index.txt" || entry.path().extension() == ".xml")
                found[name] = read_text(entry.path());
        }
        return found;
    };

    // Two viewable views, committed by hand while the folder refuses writes and again after. The
    // folder fails once the cells have their content (a folder read-only at the start fails the
    // start: -18, logged).
    const std::string timeline = "view 1 0 1500 0.1 0\nview 2 0 1200 0.1 0\ncommit 2500\ncommit 6000\n";
    const fs::path output = root_ / "failing.txt", log = root_ / "failing-log.txt";
    std::map<std::string, std::string> before;
    {
        BackgroundProcess game(host_arguments(timeline, 2, server_->port(), {"--manual"}), output, log);
        ASSERT_TRUE(game.wait_for_line("cell 2 ", std::chrono::seconds(60))) << read_text(log);
        if (full) {
            ASSERT_GT(disk.fill("filler"), 0u);
        } else {
            ASSERT_TRUE(disk.remount_read_only());
        }
        before = kept_files();
        ASSERT_TRUE(game.wait_for_line("committed at 2500", std::chrono::seconds(60))) << read_text(log);
        if (full) {
            disk.unfill("filler");
        } else {
            ASSERT_TRUE(disk.remount_writable());
        }
        ASSERT_TRUE(game.wait_for_line("stopped", std::chrono::seconds(60))) << read_text(log);
    }
    const std::string logged = read_text(log);
    EXPECT_NE(logged.find("impressions: cannot write"), std::string::npos) << logged;
    EXPECT_NE(logged.find(full ? "No space left on device" : "Read-only file system"), std::string::npos);
    EXPECT_EQ(kept_files(), before);
    EXPECT_EQ(before.count("index.txt"), 1u);
    EXPECT_EQ(stored(), std::make_pair(2, 2));
    EXPECT_TRUE(impression_files().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingCacheFolder, testing::Values("full", "read_only"),
                         [](const testing::TestParamInfo<const char*>& fault) {
                             return std::string(fault.param);
                         });

}  // namespace
}  // namespace client_e2e
