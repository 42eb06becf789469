// Why a cell gets nothing, as the log file of a game's settings says it: the real library (a copy
// with its settings file beside it, pointed at the development ad server by those settings alone),
// the packed reference client script and the server, each case with the smallest fault that makes
// the cell empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "client_e2e/dev_server.h"
#include "platform/registry_sandbox.h"
#include "support/case_name.h"
#include "support/fresh_folder.h"
#include "support/library_copy.h"

namespace client_e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kContent[] = "winter.bik";
constexpr std::size_t kContentSize = 4000;

// One content with a campaign that runs, or one that has ended.
nlohmann::json catalog(const fs::path& root, bool running) {
    std::string bytes = std::string("BIK") + kContent;
    bytes.resize(kContentSize, 'w');
    std::ofstream(root / kContent, std::ios::binary) << bytes;
    return {{"contents", {{{"name", kContent}, {"file", kContent}}}},
            {"campaigns",
             {{{"id", 1},
               {"name", "Example"},
               {"app", 317},
               {"content", kContent},
               {"weight", 1},
               {"start", 0},
               {"end", running ? 0 : 1},
               {"cap_per_day", 0},
               {"min_size", 1.5},
               {"min_time", 1000}}}}};
}

struct EmptyCellCase {
    const char* name;
    bool campaign_running;
    // Changes the server's data or the game's cache before the session.
    void (*fault)(const fs::path& server_data, const fs::path& cache);
    // Found in the log in this order.
    std::vector<std::string> expected;
};

class EmptyCellLog : public testing::TestWithParam<EmptyCellCase> {
protected:
    EmptyCellLog() : root_(test_support::fresh_folder("corvane-log-")), cache_(root_ / "cache") {
        fs::create_directories(cache_);
        fs::copy_file(CORVANE_TEST_CLIENT_PACKAGE, cache_ / "orvel.sdb");
    }
    ~EmptyCellLog() override {
        server_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    RegistrySandbox registry_;
    fs::path root_, cache_;
    std::unique_ptr<DevServer> server_;
};

TEST_P(EmptyCellLog, TheLogNamesTheReason) {
    const EmptyCellCase& c = GetParam();
    server_ = std::make_unique<DevServer>(root_, catalog(root_, c.campaign_running));
    if (c.fault != nullptr) c.fault(server_->data(), cache_);
    const test_support::LibraryCopy copy(root_ / "lib", CORVANE_WRAPPER_LIBRARY);
    copy.write_settings("server = 127.0.0.1:" + std::to_string(server_->port()) +
                        "\ncache_dir = " + cache_.string() + "\nlog_file = game.log\nlog_level = all\n");

    std::string error;
    const std::vector<test_support::CellOutcome> outcomes =
        test_support::play_cells(copy.library(), 2, &error);
    ASSERT_EQ(outcomes.size(), 2u) << error;
    for (const test_support::CellOutcome& outcome : outcomes) EXPECT_EQ(outcome.content_type, "");

    const std::vector<std::string> lines = test_support::lines_of_file(copy.folder() / "game.log");
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    auto at = lines.begin();
    for (const std::string& expected : c.expected) {
        at = std::find_if(at, lines.end(), [&](const std::string& line) {
            return line.find(expected) != std::string::npos;
        });
        ASSERT_NE(at, lines.end()) << "no line with \"" << expected << "\" in its place:\n" << all;
    }
    // The second cell has the same reason: one line says it for both.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find(" gets nothing: ") != std::string::npos;
                            }),
              1)
        << all;
}

const EmptyCellCase kCases[] = {
    {"NoCampaignRuns",
     false,
     nullptr,
     {"wrapper: start: online with the session server 127.0.0.1:",
      "error client: cell 1 gets nothing: the ad server has nothing to show"}},
    {"TheContentFailsItsCheck",
     true,
     [](const fs::path& server_data, const fs::path&) {
         // The file changes behind the server's catalogue, which still names its old digest.
         std::fstream file(server_data / "content" / kContent,
                           std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(kContentSize / 2);
         file.put('x');
     },
     {"content winter.bik: fails its MD5 check: not delivered",
      "error client: cell 1 gets nothing: content winter.bik: it fails its check (size or MD5), and no decision "
      "is kept for the cell"}},
    {"TheCacheCannotBeWritten",
     true,
     [](const fs::path&, const fs::path& cache) {
         // Where the script keeps its files stands a plain file: nothing can be written below it,
         // whoever runs the game.
         std::ofstream(cache / "ads") << "not a folder";
     },
     {"error client: cell 1 gets nothing: content winter.bik: it cannot be written into the cache folder"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, EmptyCellLog, testing::ValuesIn(kCases), test_support::ByCaseName());

}  // namespace
}  // namespace client_e2e
