// The client script's viewability clock on timelines of tracks with times of the case's own: which
// views it finds, how long each was in view, and which of them count as viewable; and on views the
// host timed from the game's frames and served late, in bursts, or around a commit and a stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "client/client_script_host.h"

namespace {

constexpr char kDriver[] = R"lua(
function clock_case()
  local state = { number = 1, clock = {}, rule = { min_size = 1.5, min_time = 1000 },
                  decision = { campaign = 1, content = "a.bik" } }
  impressions.pending = {}
  local last = 0
  for t, size, angle in string.gmatch(input, "(%S+) (%S+) (%S+)") do
    last = tonumber(t)
    cells.sample(state, tonumber(size), tonumber(angle), last)
  end
  -- Tracking has ended long since: an open view is closed by the gap.
  cells.by_record = { state }
  cells.close_views(last + 10000, false)
  local views = {}
  for _, record in ipairs(impressions.pending) do
    views[#views + 1] = string.format("%d:%s", record.in_view_ms, record.viewable and "viewable" or "seen")
  end
  return table.concat(views, " ")
end

-- Lines "serve CELL RUN..." with runs "e,ID,LENGTH,START_AGE" (ended) or "o,..." (open), and
-- "close NOW gap|forced"; the records made, in order.
function served_case()
  impressions.pending = {}
  local states = {}
  local function state_of(number)
    if states[number] == nil then
      states[number] = { number = number, clock = {}, rule = { min_size = 1.5, min_time = 1000 },
                         decision = { campaign = 1, content = "a.bik" } }
    end
    return states[number]
  end
  for line in string.gmatch(input, "[^\n]+") do
    local words = {}
    for word in string.gmatch(line, "%S+") do words[#words + 1] = word end
    if words[1] == "serve" then
      local views = { lost = 0 }
      for i = 3, #words do
        local kind, id, length, start_age = string.match(words[i], "(%a),(%d+),(%d+),(%d+)")
        local run = { id = tonumber(id), length = tonumber(length), start_age = tonumber(start_age) }
        if kind == "o" then views.open = run else views[#views + 1] = run end
      end
      cells.serve_views(state_of(tonumber(words[2])), views)
    else
      cells.by_record = states
      cells.close_views(tonumber(words[2]), words[3] == "forced")
    end
  end
  local views = {}
  for _, record in ipairs(impressions.pending) do
    views[#views + 1] = string.format("%d:%d:%s", record.cell, record.in_view_ms,
                                      record.viewable and "viewable" or "seen")
  end
  return table.concat(views, " ")
end
)lua";

// Tracks every 10 ms from first_ms to last_ms, both included, of a cell at a constant view.
struct Stretch {
    int first_ms, last_ms;
    double size, angle;
};

constexpr double kTenth = 0.1;
// A cell of exactly 1.5% of the screen, as the wrapper's 32-bit float hands it over.
const double kThresholdAsFloat = static_cast<double>(0.015f);

std::string timeline(const std::vector<Stretch>& stretches) {
    std::string text;
    for (const Stretch& stretch : stretches) {
        for (int t = stretch.first_ms; t <= stretch.last_ms; t += 10) {
            char line[96];
            std::snprintf(line, sizeof line, "%d %.17g %.17g\n", t, stretch.size, stretch.angle);
            // Lua reads numbers with the C runtime, which not every runtime lets read "inf".
            text += std::isinf(stretch.size) ? std::to_string(t) + " 1e999 0\n" : std::string(line);
        }
    }
    return text;
}

struct ClockCase {
    const char* name;
    std::vector<Stretch> stretches;
    const char* views;
};

using ViewClock = client_test::SharedHostTest<testing::TestWithParam<ClockCase>>;

TEST_P(ViewClock, FindsTheViewsOfTheTimeline) {
    EXPECT_EQ(host(kDriver).call("clock_case", timeline(GetParam().stretches)), GetParam().views);
}

INSTANTIATE_TEST_SUITE_P(
    Timelines, ViewClock,
    testing::Values(
        ClockCase{"half_a_second", {{0, 500, kTenth, 0}}, "500:seen"},
        ClockCase{"one_second", {{0, 1000, kTenth, 0}}, "1000:viewable"},
        ClockCase{"just_short_of_a_second", {{0, 990, kTenth, 0}}, "990:seen"},
        ClockCase{"a_second_and_a_half", {{0, 1500, kTenth, 0}}, "1500:viewable"},
        ClockCase{"broken_by_a_gap", {{0, 600, kTenth, 0}, {1000, 1600, kTenth, 0}}, "600:seen 600:seen"},
        ClockCase{"a_pause_within_the_gap_holds",
                  {{0, 600, kTenth, 0}, {850, 1600, kTenth, 0}},
                  "1600:viewable"},
        ClockCase{"ended_by_leaving_the_view",
                  {{0, 1200, kTenth, 0}, {1210, 3000, kTenth, 90}, {3010, 3400, kTenth, 0}},
                  "1200:viewable 390:seen"},
        ClockCase{"below_one_and_a_half_percent", {{0, 2000, 0.0149, 0}}, ""},
        ClockCase{"exactly_one_and_a_half_percent", {{0, 1000, kThresholdAsFloat, 0}}, "1000:viewable"},
        ClockCase{"shrinking_out_of_view", {{0, 700, kTenth, 0}, {710, 1500, 0.01, 0}}, "700:seen"},
        ClockCase{"turned_away", {{0, 2000, kTenth, 90}}, ""},
        ClockCase{"angle_just_below_the_limit", {{0, 1000, kTenth, 54.9}}, "1000:viewable"},
        ClockCase{"angle_at_the_limit", {{0, 2000, kTenth, 55}}, ""},
        ClockCase{"no_reference_area", {{0, 2000, std::numeric_limits<double>::infinity(), 0}}, ""},
        ClockCase{"one_track_only", {{0, 0, kTenth, 0}}, "0:seen"}),
    ByCaseName());

struct ServedCase {
    const char* name;
    const char* serves;
    const char* views;
};

using ServedViewClock = client_test::SharedHostTest<testing::TestWithParam<ServedCase>>;

TEST_P(ServedViewClock, TakesTheHostsTimesOnce) {
    EXPECT_EQ(host(kDriver).call("served_case", GetParam().serves), GetParam().views);
}

INSTANTIATE_TEST_SUITE_P(
    Serves, ServedViewClock,
    testing::Values(
        // Two views that ended between two serves stay two views.
        ServedCase{"ended_between_serves_kept_apart", "serve 1 e,1,400,900 e,2,300,400\n",
                   "1:400:seen 1:300:seen"},
        ServedCase{"open_then_ended_is_one_view", "serve 1 o,1,500,500\nserve 1 e,1,1500,1500\n",
                   "1:1500:viewable"},
        // A worker held for five seconds: the commit in between leaves the view to the host, and
        // its length is the game's.
        ServedCase{"open_through_a_held_worker",
                   "serve 1 o,1,100,100\nclose 6000 gap\nserve 1 e,1,5000,5100\n", "1:5000:viewable"},
        // A stop ends the open view, and its end arriving later is not counted again.
        ServedCase{"a_stop_ends_the_open_view",
                   "serve 1 o,1,700,700\nclose 1000 forced\nserve 1 e,1,900,900\n", "1:700:seen"},
        ServedCase{"a_view_the_host_no_longer_holds_has_ended",
                   "serve 1 o,1,1200,1200\nserve 1 o,2,100,100\n", "1:1200:viewable"},
        ServedCase{"ended_and_next_open_in_one_serve",
                   "serve 1 o,1,300,300\nserve 1 e,1,600,800 o,2,100,100\n"
                   "close 1500 forced\n",
                   "1:600:seen 1:100:seen"}),
    ByCaseName());

}  // namespace
