// The client script's commit of waiting impression records into signed files, as the worker's
// tracks wait on it: ten commits of 1,000 records against one of 10,000, the same records and
// files in all. A commit linear in its records makes the two alike (a ratio near 1); one that
// takes records off the front one by one makes the large commit ten times slower.
#include <cstdlib>
#include <cstring>
#include <string>

#include "anchor_ratio.h"
#include "client/client_script_host.h"
#include "platform/registry_sandbox.h"

namespace {

constexpr char kDriver[] = R"lua(
-- input "COMMITS,RECORDS": commits RECORDS waiting records COMMITS times; the files go at once,
-- so that every round starts from the same empty folder.
function commit_rounds()
  if impressions.sequence == nil then
    fs.mkdir("ads")
    impressions.start()
  end
  local commits, records = string.match(input, "(%d+),(%d+)")
  for _ = 1, tonumber(commits) do
    for i = 1, tonumber(records) do
      impressions.add({ campaign = 5, content = "a.bik", cell = i, served = 1798100000,
                        viewable = true, in_view_ms = 1200 })
    end
    impressions.commit()
    for _, name in ipairs(impression_queue.list()) do os.remove(name) end
    impression_queue.reset()
  end
end
)lua";

constexpr char kKey[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr int kImpressionSize = 100;

struct CommitHost {
    CommitHost() : in_memory("TMPDIR", std::string("/dev/shm")), host(kDriver) {
        host.runtime.session.impression_size = kImpressionSize;
        host.runtime.session.internal->target_id = 23;
        std::strcpy(host.runtime.session.internal->session, "bench");
        std::strcpy(host.runtime.session.internal->client_key, kKey);
    }

    // The files and the registry in memory: their syncs are alike in both runs and, on a disk
    // shared with other work, far noisier than the commit itself.
    ScopedVariable in_memory;
    RegistrySandbox registry;
    client_test::ClientScriptHost host;
};

CommitHost& commit_host() {
    static CommitHost instance;
    return instance;
}

void commit(benchmark::State& state, int commits, int records) {
    CommitHost& bench = commit_host();
    const std::string input = std::to_string(commits) + "," + std::to_string(records);
    for (auto _ : state) {
        bench.host.call("commit_rounds", input);
    }
}

void ten_commits_of_1000_records(benchmark::State& state) { commit(state, 10, 1000); }
void one_commit_of_10000_records(benchmark::State& state) { commit(state, 1, 10000); }

}  // namespace

BENCHMARK(ten_commits_of_1000_records)->Unit(benchmark::kMillisecond);
BENCHMARK(one_commit_of_10000_records)->Unit(benchmark::kMillisecond);
CORVANE_COMPARE_TO_ANCHOR(one_commit_of_10000_records, ten_commits_of_1000_records);
