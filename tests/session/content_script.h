// A client script that delivers content as a real one does, without fetching anything: it selects
// an identifier for each cell, fills each cell's buffer with known bytes through the cell binding
// and releases them again. It notes tracks, commits, sends and the stop in "events.txt" in the
// cache directory, so that a test can see them whether or not the host logs.
#ifndef CORVANE_TESTS_SESSION_CONTENT_SCRIPT_H
#define CORVANE_TESTS_SESSION_CONTENT_SCRIPT_H

namespace session_test {

inline constexpr char kContentBytes[] = "BIK\x1f" "content of a test cell\x00\xff" "end";
inline constexpr int kContentSize = sizeof kContentBytes - 1;

inline constexpr char kContentScript[] = R"lua(
local content = "BIK\031content of a test cell\000\255end"

local function note(event)
  local events = io.open("events.txt", "a")
  events:write(event, "\n")
  events:close()
end

function orv_start_session() note("start") end
function orv_stop_session() note("stop") return 0 end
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
function orv_track_cell(cell, size, angle) note("track") return 0 end
function orv_commit_impressions() note("commit") return 0 end
function orv_send_impressions() note("send") return 0 end
)lua";

}  // namespace session_test

#endif
