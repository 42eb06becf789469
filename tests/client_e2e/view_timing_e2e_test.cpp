// Views timed from the game's frames, end to end: a game drives the library's interface at 60
// frames per second (the wrapper and its worker, the real session API, the packed reference
// client script) against the development ad server, and every view the server stores must be
// the one the rule makes of the frames the game reported, whatever held the worker meanwhile.
// The rule is written out here as its own oracle and run on the frame times the game printed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_e2e/background_process.h"
#include "client_e2e/dev_server.h"
#include "platform/registry_sandbox.h"
#include "support/fresh_folder.h"
#include "support/text_files.h"

namespace client_e2e {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::write_text;

constexpr double kFrameMs = 1000.0 / 60.0;
constexpr double kGapMs = 300;
constexpr double kMinTimeMs = 1000;
// The library reads the clock at the system tick, and the game's own reading of the frame's time
// comes a moment before its report: a view's length is exact to within a frame.
constexpr double kToleranceMs = kFrameMs;
constexpr auto kSessionPatience = std::chrono::seconds(600);

enum class Kind { kIn, kSmall, kAway };

const char* name_of(Kind kind) {
    return kind == Kind::kIn ? "in" : kind == Kind::kSmall ? "small" : "away";
}

struct Stretch {
    int first, last;
    Kind kind;
};

// The rule on the frames: a view is an unbroken run of in-view frames; a frame out of view or
// more than 300 ms without a frame ends it; its length runs from its first frame to its last.
struct View {
    double length;
    bool viewable() const { return length >= kMinTimeMs; }
};

std::vector<View> oracle(const std::vector<Stretch>& stretches, const std::vector<double>& frame_ms) {
    std::vector<View> views;
    bool open = false;
    double start = 0, last = 0, last_report = -1e9;
    for (const Stretch& stretch : stretches) {
        for (int frame = stretch.first; frame <= stretch.last; ++frame) {
            const double at = frame_ms.at(static_cast<size_t>(frame));
            const bool in_view = stretch.kind == Kind::kIn;
            if (open && (!in_view || at - last_report > kGapMs)) {
                views.push_back({last - start});
                open = false;
            }
            if (in_view) {
                if (!open) start = at;
                open = true;
                last = at;
            }
            last_report = at;
        }
    }
    if (open) views.push_back({last - start});
    return views;
}

// A cell's frames planned so that every figure stays far from the rule's edges: views shorter
// than 0.85 s or longer than 1.15 s, made of stretches that pauses under 150 ms join; views
// apart by one to five frames small or turned away, or by half a second and more unreported.
std::vector<Stretch> random_cell(std::mt19937& random, int first_frame, int last_frame) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<Stretch> stretches;
    int frame = first_frame + pick(0, 20);
    while (true) {
        std::vector<Stretch> view;
        int at = frame;
        const int pieces = pick(1, 3);
        for (int piece = 0; piece < pieces; ++piece) {
            const int length = pick(0, 1) == 0 ? pick(0, 18) : pick(25, 45);
            view.push_back({at, at + length, Kind::kIn});
            at += length + 1 + pick(1, 8);
        }
        const double span = (view.back().last - view.front().first) * kFrameMs;
        if (span > 850 && span < 1150) continue;
        const int after = view.back().last + 1;
        const int separation = pick(0, 2);
        const int out_frames = pick(1, 5);
        if (after + out_frames + 60 > last_frame) break;
        stretches.insert(stretches.end(), view.begin(), view.end());
        if (separation == 2) {
            frame = after + pick(32, 60);
        } else {
            stretches.push_back(
                {after, after + out_frames - 1, separation == 0 ? Kind::kSmall : Kind::kAway});
            frame = after + out_frames;
        }
    }
    return stretches;
}

struct Timeline {
    std::vector<std::vector<Stretch>> cells;
    std::vector<int> creations;
    int end = 0;

    std::string text() const {
        std::ostringstream out;
        out << "cells " << cells.size() << "\n";
        for (size_t i = 0; i < cells.size(); ++i) {
            for (const Stretch& s : cells[i])
                out << "view " << i + 1 << " " << s.first << " " << s.last << " " << name_of(s.kind)
                    << "\n";
        }
        for (int frame : creations) out << "create " << frame << "\n";
        out << "end " << end << "\n";
        return out.str();
    }
};

// What the server stored, by cell.
std::map<int, std::vector<View>> stored_views(const fs::path& database) {
    std::map<int, std::vector<View>> views;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << database;
        return views;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT cell, in_view_ms, viewable FROM impressions", -1, &statement,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const int cell = sqlite3_column_int(statement, 0);
            const View view{static_cast<double>(sqlite3_column_int(statement, 1))};
            EXPECT_EQ(sqlite3_column_int(statement, 2) != 0, view.viewable()) << "cell " << cell;
            views[cell].push_back(view);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return views;
}

nlohmann::json catalog(const fs::path& root) {
    std::string bytes = "BIK";
    while (bytes.size() < 9000) bytes += static_cast<char>('a' + bytes.size() % 26);
    write_text(root / "sign.bik", bytes);
    auto campaign = [](int id, const char* name, int end) {
        return nlohmann::json{{"id", id},        {"name", name},    {"app", 317}, {"content", "sign.bik"},
                              {"weight", 1},     {"start", 0},      {"end", end}, {"cap_per_day", 0},
                              {"min_size", 1.5}, {"min_time", 1000}};
    };
    return {{"contents", nlohmann::json::array({{{"name", "sign.bik"}, {"file", "sign.bik"}}})},
            {"campaigns", nlohmann::json::array({campaign(10, "Sign", 0), campaign(1, "Example", 1)})}};
}

class ViewTimingEndToEnd : public testing::Test {
protected:
    ViewTimingEndToEnd() : root_(test_support::fresh_folder("corvane-views-")), cache_(root_ / "Download") {
        fs::create_directories(cache_);
        fs::copy_file(CORVANE_TEST_CLIENT_PACKAGE, cache_ / "orvel.sdb");
        server_ = std::make_unique<DevServer>(root_, catalog(root_));
    }
    ~ViewTimingEndToEnd() override {
        server_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Plays the timeline to the session's stop; when halt_at is given, the server is halted for
    // five seconds from that frame on. The times at which the game began each frame.
    std::vector<double> play(const Timeline& timeline, int halt_at = -1) {
        const fs::path file = root_ / ("timeline-" + std::to_string(++runs_) + ".txt");
        const fs::path output = root_ / ("game-" + std::to_string(runs_) + ".txt");
        const fs::path errors = root_ / ("game-" + std::to_string(runs_) + "-log.txt");
        write_text(file, timeline.text());
        {
            BackgroundProcess game({CORVANE_TEST_WRAPPER_TIMELINE_HOST, std::to_string(server_->port()),
                                    cache_.string(), file.string()},
                                   output, errors);
            EXPECT_TRUE(game.wait_for_line("ready", kSessionPatience)) << read_text(errors);
            if (halt_at >= 0) {
                EXPECT_TRUE(game.wait_for_line("frame " + std::to_string(halt_at) + " ", kSessionPatience));
                server_->halt(true);
                std::this_thread::sleep_for(std::chrono::seconds(5));
                server_->halt(false);
            }
            EXPECT_TRUE(game.wait_for_line("stopped", kSessionPatience)) << read_text(errors);
        }
        std::vector<double> frame_ms(static_cast<size_t>(timeline.end) + 1, 0.0);
        std::istringstream lines(read_text(output));
        std::string word;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            size_t frame = 0;
            double at = 0;
            if (words >> word && word == "frame" && words >> frame >> at && frame < frame_ms.size())
                frame_ms[frame] = at;
        }
        return frame_ms;
    }

    // A session without cells sends what an earlier stop left waiting.
    // Sessions of a few seconds until no impression file waits: a stop sends only the first few
    // files, so that a game's exit never waits on a backlog; the rest go out while a session runs.
    void send_what_waits() {
        constexpr int kSessions = 10;
        constexpr int kFrames = 180;
        for (int session = 0; session < kSessions; ++session) {
            play(Timeline{{}, {}, kFrames});
            if (impression_files_waiting() == 0) return;
        }
        ADD_FAILURE() << impression_files_waiting() << " impression files still wait after " << kSessions
                      << " sessions";
    }

    size_t impression_files_waiting() const {
        size_t files = 0;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(cache_ / "ads", ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("i-", 0) == 0 && entry.path().extension() == ".imp") ++files;
        }
        return files;
    }

    // Every cell's stored views against the oracle's, as the game's frames made them.
    void expect_views_of_the_frames(const Timeline& timeline, const std::vector<double>& frame_ms) {
        const std::map<int, std::vector<View>> stored = stored_views(server_->data() / "server.db");
        size_t views = 0, viewable = 0;
        for (size_t i = 0; i < timeline.cells.size(); ++i) {
            std::vector<View> expected = oracle(timeline.cells[i], frame_ms);
            views += expected.size();
            viewable += static_cast<size_t>(std::count_if(expected.begin(), expected.end(),
                                                          [](const View& v) { return v.viewable(); }));
            const auto found = stored.find(static_cast<int>(i + 1));
            std::vector<View> got = found != stored.end() ? found->second : std::vector<View>{};
            auto shorter = [](const View& a, const View& b) { return a.length < b.length; };
            std::sort(expected.begin(), expected.end(), shorter);
            std::sort(got.begin(), got.end(), shorter);
            ASSERT_EQ(got.size(), expected.size()) << "views of cell " << i + 1;
            for (size_t v = 0; v < got.size(); ++v) {
                EXPECT_NEAR(got[v].length, expected[v].length, kToleranceMs)
                    << "cell " << i + 1 << ", view " << v;
                EXPECT_EQ(got[v].viewable(), expected[v].viewable()) << "cell " << i + 1 << ", view " << v;
            }
        }
        // The timelines make both kinds of view on every cell on average.
        EXPECT_GT(viewable, timeline.cells.size());
        EXPECT_GT(views - viewable, timeline.cells.size());
        std::printf("%zu cells: %zu views, %zu of them viewable, each as the frames made it\n",
                    timeline.cells.size(), views, viewable);
    }

    RegistrySandbox registry_;
    fs::path root_, cache_;
    std::unique_ptr<DevServer> server_;
    int runs_ = 0;
};

TEST_F(ViewTimingEndToEnd, RandomTimelinesStoreTheViewsOfTheGamesFrames) {
    std::mt19937 random(18);
    Timeline timeline;
    timeline.end = 720;
    for (int cell = 0; cell < 24; ++cell) timeline.cells.push_back(random_cell(random, 0, timeline.end));
    const std::vector<double> frame_ms = play(timeline);
    send_what_waits();
    expect_views_of_the_frames(timeline, frame_ms);
}

// A decision the server holds for five seconds holds the worker as long, while the game goes on
// reporting its cells: an eight-second view across it, and random views before, during and
// after it, keep the game's times.
TEST_F(ViewTimingEndToEnd, ADecisionHeldFiveSecondsChangesNoViewsTimes) {
    std::mt19937 random(5);
    Timeline timeline;
    timeline.end = 660;
    timeline.cells.push_back({{60, 540, Kind::kIn}, {541, 545, Kind::kAway}});
    for (int cell = 0; cell < 11; ++cell) timeline.cells.push_back(random_cell(random, 0, timeline.end));
    timeline.creations.push_back(150);
    const std::vector<double> frame_ms = play(timeline, 120);
    send_what_waits();
    expect_views_of_the_frames(timeline, frame_ms);
    const std::map<int, std::vector<View>> stored = stored_views(server_->data() / "server.db");
    ASSERT_EQ(stored.count(1), 1u);
    ASSERT_EQ(stored.at(1).size(), 1u);
    EXPECT_NEAR(stored.at(1).front().length, 8000, 100);
}

// Ten thousand cells, each in view for 1.5 s then 0.33 s in every cycle of two seconds: every
// cell stores exactly one viewable and one short view per cycle. Three cycles; a minute's worth
// with CORVANE_E2E_LONG_VIEWS=1.
TEST_F(ViewTimingEndToEnd, TenThousandCellsStoreExactlyTheirViewableImpressions) {
    constexpr int kCells = 10000;
    const char* long_form = std::getenv("CORVANE_E2E_LONG_VIEWS");
    const int cycles = long_form != nullptr && std::string(long_form) == "1" ? 30 : 3;
    constexpr int kCycleFrames = 122;
    std::ostringstream text;
    text << "cells " << kCells << "\n";
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const int at = cycle * kCycleFrames;
        text << "all " << at << " " << at + 89 << " in\n"
             << "all " << at + 90 << " " << at + 95 << " away\n"
             << "all " << at + 96 << " " << at + 115 << " in\n"
             << "all " << at + 116 << " " << at + 121 << " small\n";
    }
    text << "end " << cycles * kCycleFrames << "\n";
    const fs::path file = root_ / "many.txt";
    write_text(file, text.str());
    {
        BackgroundProcess game({CORVANE_TEST_WRAPPER_TIMELINE_HOST, std::to_string(server_->port()),
                                cache_.string(), file.string()},
                               root_ / "many-game.txt", root_ / "many-log.txt");
        ASSERT_TRUE(game.wait_for_line("stopped", kSessionPatience * 2))
            << read_text(root_ / "many-log.txt").substr(0, 4000);
    }
    send_what_waits();
    const std::map<int, std::vector<View>> stored = stored_views(server_->data() / "server.db");
    int wrong = 0;
    for (int cell = 1; cell <= kCells; ++cell) {
        const auto found = stored.find(cell);
        const std::vector<View> views = found != stored.end() ? found->second : std::vector<View>{};
        const auto viewable =
            std::count_if(views.begin(), views.end(), [](const View& v) { return v.viewable(); });
        if (views.size() != static_cast<size_t>(2 * cycles) || viewable != cycles) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "cells whose views were not " << cycles << " viewable and " << cycles
                        << " short; " << server_->figures().impressions.total << " stored, "
                        << impression_files_waiting() << " impression files waiting";
    EXPECT_EQ(server_->figures().impressions.viewable, kCells * cycles);
}

}  // namespace
}  // namespace client_e2e
