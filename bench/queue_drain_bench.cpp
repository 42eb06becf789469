// How the reference client script's impression queue drains: a session starts on a cache that
// holds N committed files, queues them and sends them all. The upload itself is replaced by one
// that takes every file at once, so that what is measured is the queue's own work (listing,
// ordering, taking the next file, removing the sent one) and not the network. The anchor is the
// same drain of 1,000 files run ten times, the same number of files: a ratio near 1.00 means the
// drain's time is linear in the files; today's quadratic queue showed about 0.3.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "anchor_ratio.h"
#include "client/client_script_host.h"
#include "platform/registry_sandbox.h"

namespace {

namespace fs = std::filesystem;

constexpr char kDriver[] = R"lua(
function drain_case()
  -- Every file holds one record, which the stand-in server says it stored.
  orvhttp.send_chunked_file = function(target, name)
    return 0, files.size(name) or 0, files.size(name) or 0, 200, "stored=1&duplicates=0&refused=0"
  end
  -- The waiting files count as signed for the session's key, as once a session has signed them.
  reg.set_string(delivery.SIGNER_KEY, digest.hmac_md5_hex(session.get("client_key"), "impression signer"))
  -- Room for every file: the drain, not the bounds, is measured.
  impression_queue.MAX_FILES, impression_queue.MAX_BYTES = 1000000, 1000000000
  impressions.start()
  impressions.queue_earlier()
  local round = { last_commit = view_clock.now(), retry_at = 0, send = true }
  sender.round(round)
  return impression_queue.count()
end
)lua";

constexpr char kFileText[] =
    "v=1&user=23&session=s1&app=1\n"
    "id=23-1&campaign=5&content=a.bik&cell=1&served=1798100000&viewable=1&in_view_ms=1200\n"
    "hmac=00112233445566778899aabbccddeeff\n";

class DrainHost {
public:
    DrainHost() : host_(kDriver) {
        ads_ = host_.runtime.file("ads");
        fs::create_directories(ads_);
        host_.runtime.session.debug_level = 0;
        host_.runtime.session.internal->target_id = 23;
        std::strcpy(host_.runtime.session.internal->client_key, "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    }

    void write_files(int count) {
        for (int i = 1; i <= count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "i-%010d.imp", i);
            std::FILE* file = std::fopen((ads_ / name).string().c_str(), "wb");
            if (file == nullptr) std::abort();
            std::fputs(kFileText, file);
            std::fclose(file);
        }
    }

    void drain() {
        const std::string left = host_.call("drain_case");
        if (left != "0") {
            std::fprintf(stderr, "queue_drain: %s files were not sent\n", left.c_str());
            std::abort();
        }
    }

private:
    client_test::ClientScriptHost host_;
    fs::path ads_;
};

DrainHost& shared_host() {
    static RegistrySandbox registry;
    static DrainHost host;
    return host;
}

void drain_rounds(benchmark::State& state, int files, int rounds) {
    DrainHost& host = shared_host();
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            state.PauseTiming();
            host.write_files(files);
            state.ResumeTiming();
            host.drain();
        }
    }
}

void drain_10000_files(benchmark::State& state) { drain_rounds(state, 10000, 1); }
void drain_1000_files_ten_times(benchmark::State& state) { drain_rounds(state, 1000, 10); }

}  // namespace

BENCHMARK(drain_10000_files)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(drain_1000_files_ten_times)->Unit(benchmark::kMillisecond)->Iterations(1);
CORVANE_COMPARE_TO_ANCHOR(drain_10000_files, drain_1000_files_ten_times);
