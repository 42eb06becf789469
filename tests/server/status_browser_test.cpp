// The dashboard in a real browser: it renders, shows the figures of the JSON views, keeps what
// clients and operators named as text, and leaves screenshots beside the test for people to look at.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <tuple>

#include "platform/process.h"
#include "running_server.h"

namespace server_test {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

// Root may only run the browser without its sandbox, and nobody else should.
bool running_as_root() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            int real = -1, effective = -1;
            fields >> real >> effective;
            return effective == 0;
        }
    }
    return false;
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The value at a path ("a/b/c") of a JSON view; list entries are named by their id, name, cell or
// bucket start.
const nlohmann::json* figure_at(const nlohmann::json& status, const std::string& path) {
    const nlohmann::json* node = &status;
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (node->is_array()) {
            const nlohmann::json* found = nullptr;
            for (const nlohmann::json& entry : *node) {
                for (const char* key : {"id", "name", "cell", "t"}) {
                    if (entry.contains(key) && (entry[key].is_string() ? entry[key].get<std::string>()
                                                                       : entry[key].dump()) == part) {
                        found = &entry;
                    }
                }
            }
            if (found == nullptr) return nullptr;
            node = found;
        } else if (node->is_object() && node->contains(part)) {
            node = &(*node)[part];
        } else {
            return nullptr;
        }
    }
    return node;
}

class StatusBrowserTest : public RunningServerTest {
protected:
    int browse(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
        std::vector<std::string> argv = {kChromium,
                                         "--headless=new",
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + (root_ / "browser-profile").string()};
        if (running_as_root()) argv.push_back("--no-sandbox");
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return platform::run_process(argv, output.string());
    }

    // A screenshot of the page in the build tree's artefacts.
    void screenshot(const std::string& path, const std::string& file, const char* size) {
        std::filesystem::create_directories(CORVANE_SERVER_TEST_ARTEFACTS);
        const std::filesystem::path shot = std::filesystem::path(CORVANE_SERVER_TEST_ARTEFACTS) / file;
        std::filesystem::remove(shot);
        const std::filesystem::path shot_log = root_ / "screenshot.log";
        ASSERT_EQ(browse({"--screenshot=" + shot.string(), std::string("--window-size=") + size, url(path)},
                         shot_log),
                  0)
            << file_text(shot_log);
        EXPECT_GT(std::filesystem::file_size(shot), 1000u);
    }
};

TEST_P(StatusBrowserTest, ThePageShowsTheFiguresOfTheJsonView) {
    if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "chromium is not installed";
    const int32_t user = new_user();
    new_user();
    get("/decision?app=317&user=1&session=s1&cell=7");
    get("/decision?app=317&user=1&session=s1&cell=9");
    post("/impressions?user=" + std::to_string(user),
         impression_file(user, {record_line("a"), record_line("b", 1, 9, false), record_line("c", 1, 9)},
                         key_of(user)));
    post("/impressions?user=" + std::to_string(user), "forged");

    const std::filesystem::path dom = root_ / "dom.html";
    ASSERT_EQ(browse({"--dump-dom", url("/status")}, dom), 0) << file_text(dom);
    const std::string page = file_text(dom);
    const nlohmann::json status = nlohmann::json::parse(get("/status.json").body);

    const std::regex figure(R"re(data-figure="([^"]+)">([^<]*)<)re");
    int compared = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), figure); it != std::sregex_iterator();
         ++it) {
        const std::string name = (*it)[1];
        const nlohmann::json* value = figure_at(status, name);
        ASSERT_NE(value, nullptr) << name;
        EXPECT_EQ((*it)[2], value->is_string() ? value->get<std::string>() : value->dump()) << name;
        ++compared;
    }
    EXPECT_GE(compared, 20) << page;
    for (const char* must : {"sessions", "users", "impressions/total", "impressions/viewable",
                             "impressions/rejected_uploads", "campaigns/1/impressions/total",
                             "cells/9/impressions/viewable", "contents/example.bik/downloads"}) {
        EXPECT_NE(page.find(std::string("data-figure=\"") + must + "\""), std::string::npos) << must;
    }

    screenshot("/status", "status-page.png", "1200,1400");
}

// The charts and the range's table hold the figures /report.json gives for the same range, and
// the names that clients and operators chose reach the page as text, never as markup.
TEST_P(StatusBrowserTest, TheDashboardShowsTheFiguresOfTheReport) {
    if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "chromium is not installed";
    store_->put_application({318, "<img src=x id=hostile-app>", true, 1});
    server::Campaign hostile;
    hostile.name = "<b id=\"hostile\">'Sale' & more</b>";
    hostile.app = kApp;
    hostile.content = "example.bik";
    hostile.weight = 3;
    const int32_t second = store_->put_campaign(hostile);
    server::Campaign ended = hostile;
    ended.name = "Ended";
    ended.end = kNow - 3600;
    store_->put_campaign(ended);
    const int32_t user = new_user();
    // Straight into the store: the server's threads read the test's clock, which stays put.
    for (const auto& [hour, campaign] : std::vector<std::pair<int64_t, int32_t>>{{-3, 1},
                                                                                 {-1, second},
                                                                                 {0, 1},
                                                                                 {0, second},
                                                                                 {2, second}}) {
        store_->add_decision(user, kApp, campaign, 7, kNow + hour * 3600);
    }
    std::vector<std::string> records;
    for (const auto& [id, campaign, hour, viewable] :
         std::vector<std::tuple<std::string, int32_t, int64_t, int>>{{"a", 1, -3, 1},
                                                                     {"b", 1, -3, 0},
                                                                     {"c", second, 0, 1},
                                                                     {"d", second, 2, 1},
                                                                     {"e", 1, 7, 0}}) {
        records.push_back("id=" + id + "&campaign=" + std::to_string(campaign) +
                          "&content=example.bik&cell=7&served=" + std::to_string(kNow + hour * 3600) +
                          "&viewable=" + std::to_string(viewable) + "&in_view_ms=1500");
    }
    // Uploaded once all the views are over: a record dated after its arrival would count at it.
    now_ = kNow + 8 * 3600;
    post("/impressions?user=" + std::to_string(user), impression_file(user, records, key_of(user)));
    now_ = kNow;
    get("/?MessageId=%3Ci%20id%3Dhostile-error%3E");

    const std::string query =
        "by=hour&from=" + std::to_string(kNow - 6 * 3600) + "&to=" + std::to_string(kNow + 6 * 3600);
    const std::filesystem::path dom = root_ / "dashboard.html";
    ASSERT_EQ(browse({"--dump-dom", url("/status?" + query)}, dom), 0) << file_text(dom);
    const std::string page = file_text(dom);
    const nlohmann::json report = nlohmann::json::parse(get("/report.json?" + query).body);

    const std::regex cell(R"re(data-report="([^"]+)">([^<]*)<)re");
    int cells = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), cell); it != std::sregex_iterator();
         ++it) {
        const nlohmann::json* value = figure_at(report, (*it)[1]);
        ASSERT_NE(value, nullptr) << (*it)[1];
        EXPECT_EQ((*it)[2], value->dump()) << (*it)[1];
        ++cells;
    }
    // All campaigns and each of the three: decisions, impressions, viewable.
    EXPECT_EQ(cells, 4 * 3) << page;
    const std::regex column(
        R"re(data-report="([^"]+)" data-decisions="(\d+)" data-impressions="(\d+)" data-viewable="(\d+)")re");
    int columns = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), column); it != std::sregex_iterator();
         ++it) {
        const nlohmann::json* bucket = figure_at(report, (*it)[1]);
        ASSERT_NE(bucket, nullptr) << (*it)[1];
        EXPECT_EQ((*it)[2], (*bucket)["decisions"].dump()) << (*it)[1];
        EXPECT_EQ((*it)[3], (*bucket)["impressions"].dump()) << (*it)[1];
        EXPECT_EQ((*it)[4], (*bucket)["viewable"].dump()) << (*it)[1];
        ++columns;
    }
    // Twelve hours in the chart of all campaigns and in each campaign's.
    EXPECT_EQ(columns, 12 * 4) << page;
    EXPECT_EQ(report["totals"]["impressions"], 4);  // "e" lies after the range
    for (const char* must :
         {"&lt;b id=\"hostile\"&gt;'Sale' &amp; more&lt;/b&gt;", "&lt;img src=x id=hostile-app&gt;",
          "&lt;i id=hostile-error&gt;", ">ended<", ">running<", "<h3>Viewable rate"}) {
        EXPECT_NE(page.find(must), std::string::npos) << must;
    }
    for (const char* never : {"id=\"hostile\">", "id=\"hostile-app\"", "id=\"hostile-error\""}) {
        EXPECT_EQ(page.find(never), std::string::npos) << never;
    }
    screenshot("/status?" + query, "dashboard.png", "1200,4000");
}

// Names as long as an operator may give them, with no space to break at, wrap inside the page at
// the width of a laptop's browser, rather than pushing every figure beside them out of sight.
TEST_P(StatusBrowserTest, ALongNameWrapsWithinThePage) {
    if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "chromium is not installed";
    store_->put_application({318, std::string(200, 'A'), true, 1});
    server::Campaign long_named;
    long_named.name = std::string(300, 'N');
    long_named.app = kApp;
    long_named.content = "example.bik";
    store_->put_campaign(long_named);
    // The page as served, with a script of the test's that writes down how far it runs past the
    // window: the page itself has none.
    std::string page = get("/status").body;
    const size_t end = page.rfind("</body>");
    ASSERT_NE(end, std::string::npos);
    page.insert(
        end,
        "<script>document.body.setAttribute('data-overflow', String(document.documentElement.scrollWidth - "
        "document.documentElement.clientWidth));</script>");
    const std::filesystem::path file = root_ / "long-names.html";
    std::ofstream(file, std::ios::binary) << page;
    const std::filesystem::path dom = root_ / "long-names-dom.html";
    ASSERT_EQ(browse({"--window-size=1200,900", "--dump-dom", "file://" + file.string()}, dom), 0)
        << file_text(dom);
    std::smatch overflow;
    const std::string laid_out = file_text(dom);
    ASSERT_TRUE(std::regex_search(laid_out, overflow, std::regex("data-overflow=\"(-?[0-9]+)\"")))
        << laid_out;
    EXPECT_LE(std::stoi(overflow[1]), 0);
}

// The page shows figures; both stores give them in StatusTest.
CORVANE_ON_SQLITE(StatusBrowserTest);

}  // namespace
}  // namespace server_test
