// The client script's queue of impression files: bounded in files and bytes, the oldest going
// first but never the one being sent, every dropped record counted and carried to the server by
// the header of the next file written; and the queue's order kept through takes and drops.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/client_script_host.h"
#include "platform/registry_sandbox.h"
#include "script/runtime_session.h"

namespace {

// input: "<max files> <max bytes> <sending first?> |" then per file "<records>[:<dropped before>]".
// Files are written as a commit leaves them, the queue is read as a start does, one more record is
// committed; returns the queue, the drops still unreported and the new file's header line (false
// when the reader of waiting files would not take the file).
constexpr char kDriver[] = R"lua(
-- Registry values of the case's own: the Windows build's registry is the Wine prefix's, which the
-- cases running at the same time share.
function use_registry_names()
  impression_queue.DROPPED_KEY = impression_queue.DROPPED_KEY .. input
  impressions.SEQUENCE_KEY = impressions.SEQUENCE_KEY .. input
end

function bounds_case()
  local max_files, max_bytes, sending, listing = string.match(input, "^(%d+) (%d+) (%a+) |(.*)$")
  fs.mkdir("ads")
  for _, path in ipairs(files.list("ads", "")) do os.remove(path) end
  reg.set_int(impression_queue.DROPPED_KEY, 0)
  impression_queue.MAX_FILES, impression_queue.MAX_BYTES = 1000000, 1000000000
  impressions.start()
  impressions.queue_earlier()
  local header = { user = 23, session = "s1", app = 1 }
  local sequence = 0
  for count, before in string.gmatch(listing, "(%d+):?(%d*)") do
    local records = {}
    for i = 1, tonumber(count) do
      sequence = sequence + 1
      records[i] = { sequence = sequence, campaign = 5, content = "a.bik", cell = i, served = 1798100000,
                     viewable = true, in_view_ms = 1200 }
    end
    header.dropped = tonumber(before)
    local name = string.format("ads/i-%010d.imp", sequence)
    files.replace(name, impressions.file_text(header, records, "k"))
  end
  reg.set_int(impressions.SEQUENCE_KEY, sequence)
  impression_queue.MAX_FILES, impression_queue.MAX_BYTES = tonumber(max_files), tonumber(max_bytes)
  impressions.start()
  impressions.queue_earlier()
  if sending == "yes" then impression_queue.next() end
  impressions.add({ campaign = 5, content = "a.bik", cell = 1, served = 1798100000, viewable = true,
                    in_view_ms = 1200 })
  impressions.commit()
  local queued = impression_queue.list()
  local newest = files.read(queued[#queued]) or ""
  for i, name in ipairs(queued) do queued[i] = string.match(name, "i%-0*(%d+)") end
  -- The file's first line, as the reader of waiting files takes it.
  local read = delivery.read(impression_queue.list()[#queued])
  return table.concat(queued, " "), impression_queue.unreported_drops(), read and string.match(newest, "^[^\n]*")
end

-- A session commits before its sender has listed the files that earlier sessions left; input
-- "stop": a stop comes at the listing's first pause. Returns the files queued by the start, the
-- queue once the listing is over, and what is left of the temporary that a crash left.
function earlier_files_case()
  fs.mkdir("ads")
  for _, path in ipairs(files.list("ads", "")) do os.remove(path) end
  local header = { user = 23, session = "s0", app = 1 }
  for sequence = 1, 2 do
    local record = { sequence = sequence, campaign = 5, content = "a.bik", cell = 1, served = 1798100000,
                     viewable = true, in_view_ms = 1200 }
    files.replace(string.format("ads/i-%010d.imp", sequence), impressions.file_text(header, { record }, "k"))
  end
  files.replace("ads/i-0000000003.imp.tmp", "v=1&user=23")
  reg.set_int(impressions.SEQUENCE_KEY, 3)
  impressions.start()
  local at_start = impression_queue.count()
  impressions.add({ campaign = 5, content = "a.bik", cell = 1, served = 1798100000, viewable = true,
                    in_view_ms = 1200 })
  impressions.commit()
  local saved_pace = files.PACE
  files.PACE = 1
  impressions.queue_earlier(function() return input ~= "stop" end)
  files.PACE = saved_pace
  local queued = impression_queue.list()
  for i, name in ipairs(queued) do queued[i] = string.match(name, "i%-0*(%d+)") end
  return at_start, table.concat(queued, " "), files.size("ads/i-0000000003.imp.tmp") or "no temporary"
end

-- Five earlier files of one record each, two of which fit in the queue, of a lasting identity
-- (input "i") or of sessions without one ("s"); a stop comes at the sender's first pause once the
-- oldest is gone. Returns the earlier files still on disk, the drops to report and the files
-- queued.
function stop_while_dropping_case()
  fs.mkdir("ads")
  for _, path in ipairs(files.list("ads", "")) do os.remove(path) end
  reg.set_int(impression_queue.DROPPED_KEY, 0)
  local header = { user = 23, session = "s0", app = 1 }
  for sequence = 1, 5 do
    local record = { sequence = sequence, campaign = 5, content = "a.bik", cell = 1, served = 1798100000,
                     viewable = true, in_view_ms = 1200 }
    files.replace(string.format("ads/%s-%010d.imp", input, sequence), impressions.file_text(header, { record }, "k"))
  end
  reg.set_int(impressions.SEQUENCE_KEY, 5)
  impression_queue.MAX_FILES = 2
  impressions.start()
  local saved_pace = files.PACE
  files.PACE = 1
  -- The stop comes once the oldest file is gone.
  impressions.queue_earlier(function() return files.size("ads/" .. input .. "-0000000001.imp") ~= nil end)
  files.PACE, impression_queue.MAX_FILES = saved_pace, 1000
  local left = files.list("ads", "^[is]%-%d+%.imp$")
  for i, name in ipairs(left) do left[i] = string.match(name, "[is]%-0*(%d+)") end
  return table.concat(left, " "), impression_queue.unreported_drops(), impression_queue.count()
end
)lua";

struct BoundsCase {
    const char* name;
    const char* input;
    const char* result;
    int dropped_files;
};

// A host whose session signs the files it commits.
template <typename Base>
class SigningHost : public Base {
protected:
    void SetUp() override {
        ORVSESSION& session = host_.runtime.session;
        session.impression_size = 10;
        session.internal->target_id = 23;
        std::strcpy(session.internal->session, "s1");
        std::strcpy(session.internal->client_key, "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    }
    RegistrySandbox registry_;
    client_test::ClientScriptHost host_{kDriver};
};

using ImpressionQueueBounds = SigningHost<testing::TestWithParam<BoundsCase>>;

TEST_P(ImpressionQueueBounds, DropsTheOldestAndReportsTheirRecords) {
    host_.call("use_registry_names", registry_.unique(""));
    EXPECT_EQ(host_.call("bounds_case", GetParam().input), GetParam().result);
    int logged = 0;
    for (const std::string& line : CountingHost::lines()) {
        logged += line.find("wait: dropped ads/i-") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(logged, GetParam().dropped_files) << "one log line per dropped file";
}

// File names are the sequence of their last record; the commit adds one record in a file of its
// own. Drops at the start reach the server with the commit's file; those the commit makes wait.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImpressionQueueBounds,
    testing::Values(
        BoundsCase{"within_bounds", "10 100000 no |1 2 1", "1 3 4 5,0,v=1&user=23&session=s1&app=1", 0},
        BoundsCase{"too_many_files", "3 100000 no |1 2 1 1",
                   "4 5 6,2,v=1&user=23&session=s1&app=1&dropped=1", 2},
        // 237, 237 and 152 bytes wait; the commit's 152 more are over 700.
        BoundsCase{"too_many_bytes", "10 700 no |2 2 1", "4 5 6,2,v=1&user=23&session=s1&app=1", 1},
        BoundsCase{"the_one_being_sent_is_passed_over", "2 100000 yes |1 1 1",
                   "2 4,1,v=1&user=23&session=s1&app=1&dropped=1", 2},
        // A dropped file's own report of earlier drops is not lost with it.
        BoundsCase{"earlier_report_in_a_dropped_file", "1 100000 no |1:7",
                   "2,8,v=1&user=23&session=s1&app=1", 1}),
    ByCaseName());

using ImpressionQueueStart = SigningHost<testing::Test>;

// The start reads no file, so that it costs the same with 10,000 files waiting as with none; the
// sender's listing then puts the earlier files in front of the session's own, each once, and
// removes the temporary a crash left. A stop during the listing leaves them all to the next
// session.
TEST_F(ImpressionQueueStart, QueuesEarlierFilesInFrontOfTheSessionsOwn) {
    host_.call("use_registry_names", registry_.unique(""));
    EXPECT_EQ(host_.call("earlier_files_case", "go on"), "0,1 2 4,no temporary");
    EXPECT_EQ(host_.call("earlier_files_case", "stop"), "0,4,11");
}

// The stop waits for the sender's thread: dropping the oldest of a backlog of thousands of files,
// or the files of sessions without consent, must end at a stop too (and let the game's calls in
// between). The file dropped by then is counted; the rest wait for the next session.
TEST_F(ImpressionQueueStart, AStopWhileTheOldestGoLeavesTheRestToTheNextSession) {
    host_.call("use_registry_names", registry_.unique(""));
    for (const char* kind : {"i", "s"}) {
        EXPECT_EQ(host_.call("stop_while_dropping_case", kind), "2 3 4 5,1,0") << kind;
    }
}

}  // namespace
