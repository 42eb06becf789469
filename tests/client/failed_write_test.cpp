// The client script's files when the disk refuses a write: on a real full file system (a small
// tmpfs as the cache folder) and on one remounted read-only, every file the script replaces (an
// impression file, the content index, a cell's remembered decision) stays as it was, the log says
// what failed, no temporary file is left, and the records wait in memory for the next commit,
// which succeeds once there is room again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/client_script_host.h"
#include "platform/registry_sandbox.h"
#include "script/runtime_session.h"
#include "support/small_file_system.h"

namespace {

namespace fs = std::filesystem;

// input: the text every file gets this time. Returns the files committed and the records left.
constexpr char kDriver[] = R"lua(
function write_everything()
  content_cache.open()
  content_cache.load()
  content_cache.enter("a.bik", #input)
  content_cache.save()
  decisions.remember(3, input)
  for i = 1, 3 do
    impressions.add({ campaign = 5, content = "a.bik", cell = i, served = 1798100000,
                      viewable = true, in_view_ms = #input })
  end
  return impressions.commit(), #impressions.pending
end

-- The record ids of every impression file, in one string.
function record_ids()
  local ids = {}
  for _, name in ipairs(impression_queue.list()) do
    for id in string.gmatch(files.read(name), "\nid=([%d%-]+)") do ids[#ids + 1] = id end
  end
  return table.concat(ids, " ")
end

function start_impressions()
  impressions.start()
  impressions.queue_earlier()
  return impression_queue.count()
end
)lua";

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file below the folder with its text, the filler left out.
std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != "filler")
            found[entry.path().filename().string()] = file_text(entry.path());
    }
    return found;
}

bool logged(const std::string& text) {
    for (const std::string& line : CountingHost::lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// The session whose key signs the files: ten records to a file.
void sign_as_a_session(client_test::ClientScriptHost& host) {
    host.runtime.session.impression_size = 10;
    host.runtime.session.internal->target_id = 23;
    std::strcpy(host.runtime.session.internal->session, "s1");
    std::strcpy(host.runtime.session.internal->client_key, "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
}

struct Fault {
    const char* name;
    const char* reason;  // as the system says it
};

class FailedWrite : public testing::TestWithParam<Fault> {
protected:
    RegistrySandbox registry_;
};

TEST_P(FailedWrite, KeepsTheOldFilesAndTheRecordsUntilTheDiskTakesThem) {
    client_test::ClientScriptHost host(kDriver);
    const fs::path ads = host.runtime.file("ads");
    fs::create_directory(ads);
    test_support::SmallFileSystem disk(ads, 256);
    if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
    sign_as_a_session(host);
    ASSERT_EQ(host.call("start_impressions"), "0");

    ASSERT_EQ(host.call("write_everything", "old"), "1,0");
    const std::map<std::string, std::string> before = files_below(ads);
    ASSERT_EQ(before.size(), 3u);

    const bool full = std::strcmp(GetParam().name, "full") == 0;
    if (full) {
        ASSERT_GT(disk.fill("filler"), 0u);
    } else {
        ASSERT_TRUE(disk.remount_read_only());
    }
    // Long enough that no buffer of the C library holds it all until the close.
    const std::string fresh(20000, 'n');
    EXPECT_EQ(host.call("write_everything", fresh), "0,3");
    EXPECT_EQ(files_below(ads), before);
    EXPECT_TRUE(logged("impressions: cannot write")) << "no line for the impression file";
    EXPECT_TRUE(logged("cache: index kept as it was")) << "no line for the index";
    EXPECT_TRUE(logged("decision for cell 3: not remembered")) << "no line for the decision";
    EXPECT_TRUE(logged(GetParam().reason)) << "the system's reason is not logged";

    if (full) {
        disk.unfill("filler");
    } else {
        ASSERT_TRUE(disk.remount_writable());
    }
    // The three waiting records and three more go out in one file once the disk has room.
    EXPECT_EQ(host.call("write_everything", "new"), "1,0");
    const std::map<std::string, std::string> after = files_below(ads);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after.at("index.txt"), "#index 2 8\na.bik 3\n");
    EXPECT_EQ(after.at("cell-3.xml"), "new");
    int records = 0;
    for (const auto& [name, text] : after) {
        if (name.rfind("i-", 0) != 0 || before.count(name) != 0) continue;
        EXPECT_NE(text.find("\nhmac="), std::string::npos) << name;
        for (size_t at = text.find("\nid="); at != std::string::npos; at = text.find("\nid=", at + 1))
            ++records;
    }
    EXPECT_EQ(records, 6);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedWrite,
                         testing::Values(Fault{"full", "No space left on device"},
                                         Fault{"read_only", "Read-only file system"}),
                         ByCaseName());

// The sequence that numbers the records lives in the registry: a file whose numbers the
// registry did not take would share them with the next session's records, which the server then
// takes for copies of these and drops.
TEST(FailedRegistryWrite, KeepsTheRecordsUntilTheirNumbersAreStored) {
    RegistrySandbox registry;
    test_support::SmallFileSystem registry_disk(registry.root(), 256);
    if (!registry_disk.mounted()) GTEST_SKIP() << registry_disk.skip_reason();
    client_test::ClientScriptHost host(kDriver);
    fs::create_directory(host.runtime.file("ads"));
    sign_as_a_session(host);
    ASSERT_EQ(host.call("start_impressions"), "0");
    ASSERT_EQ(host.call("write_everything", "old"), "1,0");

    ASSERT_TRUE(registry_disk.remount_read_only());
    host.call("write_everything", "two");
    ASSERT_TRUE(registry_disk.remount_writable());
    // The next session takes the numbers as the registry kept them.
    host.call("start_impressions");
    host.call("write_everything", "new");
    std::istringstream ids(host.call("record_ids"));
    std::map<std::string, int> uses;
    for (std::string id; ids >> id;) ++uses[id];
    EXPECT_EQ(uses.size(), 9u) << "records lost or numbered twice: " << host.call("record_ids");
    for (const auto& [id, count] : uses) EXPECT_EQ(count, 1) << id << " numbers more than one record";
}

}  // namespace
