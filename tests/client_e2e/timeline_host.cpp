// A game for the end-to-end tests: it runs one session of the real session API with the packed
// reference client script against the server on a loopback port, gives each of its cells the
// content the script chooses, and then follows a view timeline in real time, tracking each cell
// every frame while the timeline shows it. It prints what happened, one line per event, so that
// a test can follow it and kill it at a chosen point.
//
// usage: client_timeline_host PORT CACHE_DIR CELLS TIMELINE_FILE [--manual] [--hold]
//   TIMELINE_FILE lines: "view CELL FROM_MS TO_MS SIZE ANGLE" (CELL tracked every frame from FROM
//   to TO, both included) and "commit AT_MS" (commit and send); times from the timeline's start.
//   --manual: the game commits by hand; --hold: after the timeline, wait to be killed instead of
//   stopping.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/api.h"
#include "corvane/records.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kFrame{16};
constexpr int32_t kApplicationId = 317;

struct View {
    int cell;
    int from_ms, to_ms;
    float size, angle;
};

struct Timeline {
    std::vector<View> views;
    std::vector<int> commits;
    int end_ms = 0;
};

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Library lines go to standard error, each on a line of its own, apart from the event lines.
void log_line(ORVSESSION*, uint32_t, const char* text) {
    const size_t length = std::strlen(text);
    std::fprintf(stderr, "log: %s%s", text, length > 0 && text[length - 1] == '\n' ? "" : "\n");
}

Timeline read_timeline(const char* path) {
    Timeline timeline;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "view") {
            View view{};
            words >> view.cell >> view.from_ms >> view.to_ms >> view.size >> view.angle;
            timeline.views.push_back(view);
            timeline.end_ms = std::max(timeline.end_ms, view.to_ms);
        } else if (kind == "commit") {
            int at = 0;
            words >> at;
            timeline.commits.push_back(at);
            timeline.end_ms = std::max(timeline.end_ms, at);
        }
    }
    return timeline;
}

void run_timeline(ORVSESSION* session, std::vector<ORVCELL>& cells, const Timeline& timeline) {
    const Clock::time_point start = Clock::now();
    size_t next_commit = 0;
    for (Clock::time_point frame = start;; frame += kFrame) {
        std::this_thread::sleep_until(frame);
        // The last frame of a stretch is the one at its end, however late the frame runs.
        const int now_ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        for (const View& view : timeline.views) {
            const bool last_frame = now_ms > view.to_ms && now_ms - view.to_ms < kFrame.count();
            if ((now_ms >= view.from_ms && now_ms <= view.to_ms) || last_frame) {
                orv_track_cell(session, &cells[view.cell - 1], view.size, view.angle);
            }
        }
        while (next_commit < timeline.commits.size() && timeline.commits[next_commit] <= now_ms) {
            orv_commit_impressions(session);
            orv_send_impressions(session);
            say("committed at " + std::to_string(timeline.commits[next_commit]));
            ++next_commit;
        }
        if (now_ms > timeline.end_ms + kFrame.count()) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(
            stderr, "usage: client_timeline_host PORT CACHE_DIR CELLS TIMELINE_FILE [--manual] [--hold]\n");
        return 2;
    }
    bool manual = false, hold = false;
    for (int i = 5; i < argc; ++i) {
        manual = manual || std::strcmp(argv[i], "--manual") == 0;
        hold = hold || std::strcmp(argv[i], "--hold") == 0;
    }
    const Timeline timeline = read_timeline(argv[4]);

    static ORVSESSION session{};
    session.app_id = kApplicationId;
    std::strcpy(session.server, "127.0.0.1");
    session.port = static_cast<uint16_t>(std::stoi(argv[1]));
    const std::string cache = argv[2];
    for (size_t i = 0; i < cache.size() && i + 1 < std::size(session.cache_dir); ++i) {
        session.cache_dir[i] = static_cast<char16_t>(static_cast<unsigned char>(cache[i]));
    }
    session.cache_size = 10000000;
    session.impression_size = 2;
    session.manual_impression_commit = manual ? 1 : 0;
    session.debug_level = 0xFFFFFFFF;
    session.log_callback = log_line;

    const int32_t started = orv_start_session(&session);
    say("started " + std::to_string(started) + " state " +
        std::to_string(session.internal != nullptr ? session.internal->sdk_state : -1));
    if (started != 0) return 1;

    std::vector<ORVCELL> cells(static_cast<size_t>(std::stoi(argv[3])));
    for (size_t i = 0; i < cells.size(); ++i) {
        cells[i].cell_id = static_cast<int32_t>(i + 1);
        orv_select_content(&session, 1, &cells[i]);
        const int32_t loaded = orv_load_content(&session, 1, &cells[i]);
        say("cell " + std::to_string(i + 1) + " " +
            (loaded == 0
                 ? std::string(cells[i].content_filename) + " " + std::to_string(cells[i].content_size)
                 : "none " + std::to_string(loaded)));
        orv_free_content(&session, 1, &cells[i]);
    }
    run_timeline(&session, cells, timeline);
    say("timeline done");
    if (hold) {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    orv_stop_session(&session);
    say("stopped");
    return 0;
}
