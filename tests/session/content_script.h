// Client scripts that deliver content as a real one does, without fetching anything: they select
// an identifier for each cell, fill each cell's buffer with known bytes through the cell binding
// and release them again.
#ifndef CORVANE_TESTS_SESSION_CONTENT_SCRIPT_H
#define CORVANE_TESTS_SESSION_CONTENT_SCRIPT_H

#include <string>
#include <string_view>

namespace session_test {

inline constexpr char kContentBytes[] =
    "BIK\x1f"
    "content of a test cell\x00\xff"
    "end";
inline constexpr int kContentSize = sizeof kContentBytes - 1;

// Selection, delivery and release of kContentBytes, shared by the scripts below.
inline constexpr std::string_view kContentDelivery = R"lua(
local content = "BIK\031content of a test cell\000\255end"

function orv_refresh_cache(deadline) return 0 end
function orv_select_content(cells)
  for i = 1, cells.n do
    orvcell.set(cells[i], "content_id", 100 + i)
  end
  return 0
end
function orv_load_content(cells)
  for i = 1, cells.n do
    local cell = cells[i]
    orvcell.alloc_buffer(cell, #content)
    orvcell.copy_buffer(cell, content, #content)
    cell.content_size = #content
  end
  return 0
end
function orv_free_content(cells)
  for i = 1, cells.n do orvcell.free_buffer(cells[i]) end
  return 0
end
)lua";

// Notes tracks, commits, sends and the stop in "events.txt" in the cache directory, so that a
// test can see them whether or not the host logs.
inline const std::string kContentScript = std::string(kContentDelivery) + R"lua(
local function note(event)
  local events = io.open("events.txt", "a")
  events:write(event, "\n")
  events:close()
end

function orv_start_session() note("start") end
function orv_stop_session() note("stop") return 0 end
function orv_track_cell(cell, size, angle) note("track") return 0 end
function orv_commit_impressions() note("commit") return 0 end
function orv_send_impressions() note("send") return 0 end
)lua";

// Keeps nothing per track and touches no file, for long runs under a game's load; a track
// formats its line as the development script does.
inline const std::string kQuietContentScript = std::string(kContentDelivery) + R"lua(
function orv_start_session() end
function orv_stop_session() return 0 end
function orv_track_cell(cell, size, angle)
  debug.print(64, string.format("content %d seen at %.4f of the screen, angle %g",
                                cell.content_id, size, angle))
  return 0
end
function orv_commit_impressions() return 0 end
function orv_send_impressions() return 0 end
)lua";

}  // namespace session_test

#endif
