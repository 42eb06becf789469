// The records an earlier session left in the cache, as the demo counts them for the next run.
#include "waiting_impressions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/game_folder.h"

namespace demo_test {
namespace {

constexpr const char* kHead = "v=1&user=7&session=s-1&app=317\n";
constexpr const char* kSignature = "hmac=0123456789abcdef0123456789abcdef\n";

std::string record(int cell, bool viewable, const std::string& id = "7-1") {
    return "id=" + id + "&campaign=1&content=harbour.bik&cell=" + std::to_string(cell) +
           "&served=1798113600&viewable=" + (viewable ? "1" : "0") + "&in_view_ms=1500\n";
}

struct File {
    std::string name, text;
};

struct Case {
    const char* what;
    std::vector<File> files;
    std::map<int, std::pair<int, int>> expected;  // cell: records, viewable
};

TEST(WaitingImpressionsTest, CountsTheRecordsTheServerWouldRead) {
    const std::vector<Case> cases = {
        {"records in the writer's order",
         {{"i-1.imp", kHead + record(3, true) + record(5, false, "7-2") + kSignature}},
         {{3, {1, 1}}, {5, {1, 0}}}},
        {"a record with its fields in another order",
         {{"i-1.imp",
           std::string(kHead) +
               "viewable=1&in_view_ms=1500&cell=4&served=1798113600&content=harbour.bik&campaign=1&id=7-1\n" +
               kSignature}},
         {{4, {1, 1}}}},
        {"files add up",
         {{"i-1.imp", kHead + record(2, true) + kSignature},
          {"i-2.imp", kHead + record(2, false) + kSignature}},
         {{2, {2, 1}}}},
        // The server refuses such files whole, so none of their records will count.
        {"a file without its signature line", {{"i-1.imp", kHead + record(3, true)}}, {}},
        {"a file with a malformed record",
         {{"i-1.imp", kHead + record(3, true) + "id=7-2&cell=4&viewable=1\n" + kSignature}},
         {}},
        {"a file that is no impression file", {{"i-1.tmp", kHead + record(3, true) + kSignature}}, {}},
    };
    for (const Case& c : cases) {
        const test_support::GameFolder folder(test_support::GameFolder::WorkingDirectory::kKeep);
        std::filesystem::create_directories(folder.cache() / "ads");
        for (const File& file : c.files)
            std::ofstream(folder.cache() / "ads" / file.name, std::ios::binary) << file.text;
        std::map<int, std::pair<int, int>> counted;
        for (const auto& [cell, figures] : waiting_impressions(folder.cache()))
            counted[cell] = {figures.total, figures.viewable};
        EXPECT_EQ(counted, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace demo_test
