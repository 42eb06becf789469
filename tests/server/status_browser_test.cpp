// The status page in a real browser: it renders, shows the figures of the JSON view, and leaves
// a screenshot beside the test for people to look at.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>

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

// The value at a path ("a/b/c") of the status JSON; list entries are named by their id, name or cell.
const nlohmann::json* figure_at(const nlohmann::json& status, const std::string& path) {
    const nlohmann::json* node = &status;
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (node->is_array()) {
            const nlohmann::json* found = nullptr;
            for (const nlohmann::json& entry : *node) {
                for (const char* key : {"id", "name", "cell"}) {
                    if (entry.contains(key) &&
                        (entry[key].is_string() ? entry[key].get<std::string>() : entry[key].dump()) == part) {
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
        std::vector<std::string> argv = {kChromium, "--headless=new", "--disable-gpu", "--no-first-run",
                                         "--disable-background-networking", "--disable-component-update",
                                         "--disable-sync", "--user-data-dir=" + (root_ / "browser-profile").string()};
        if (running_as_root()) argv.push_back("--no-sandbox");
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return platform::run_process(argv, output.string());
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
    for (auto it = std::sregex_iterator(page.begin(), page.end(), figure); it != std::sregex_iterator(); ++it) {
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

    std::filesystem::create_directories(CORVANE_SERVER_TEST_ARTEFACTS);
    const std::filesystem::path screenshot = std::filesystem::path(CORVANE_SERVER_TEST_ARTEFACTS) / "status-page.png";
    std::filesystem::remove(screenshot);
    const std::filesystem::path shot_log = root_ / "screenshot.log";
    ASSERT_EQ(browse({"--screenshot=" + screenshot.string(), "--window-size=1200,1400", url("/status")}, shot_log), 0)
        << file_text(shot_log);
    EXPECT_GT(std::filesystem::file_size(screenshot), 1000u);
}

// The page shows figures; both stores give them in StatusTest.
CORVANE_ON_SQLITE(StatusBrowserTest);

}  // namespace
}  // namespace server_test
