-- The functions the host calls. Each only dispatches to the parts it requires.

local base = require("base")
local log, session, guard = base.log, base.session, base.guard
local view_clock = require("view_clock")
local content_cache = require("content_cache")
local impression_queue = require("impression_queue")
local impressions = require("impressions")
local cells = require("cells")
local selection = require("selection")
local sender = require("sender")

local NO_NETWORK = -6

local function each_cell(cells_table, work)
  local result = 0
  for i = 1, cells_table.n do
    local cell_result = work(cells_table[i])
    if cell_result ~= nil and cell_result ~= 0 then result = cell_result end
  end
  return result
end

function orv_start_session()
  session.learn_offline()
  fs.mkdir(content_cache.DIRECTORY)
  content_cache.open()
  impressions.start()
  guard.section = thread.create_critical_section()
  -- Last: nothing that can fail comes after the thread exists.
  sender.start()
  log.session("started: user %d, session %s%s", session.get("target_id"), session.get("session"),
              session.offline() and " (offline)" or "")
end

function orv_refresh_cache(deadline)
  return 0
end

function orv_select_content(cells_table)
  return each_cell(cells_table, selection.choose)
end

function orv_load_content(cells_table)
  return each_cell(cells_table, selection.deliver)
end

function orv_free_content(cells_table)
  each_cell(cells_table, orvcell.free_buffer)
  return 0
end

-- views: the cell's views as the wrapper timed them from the game's frames; nil when the game
-- calls the session API itself, and this call is the frame.
function orv_track_cell(cell, size, angle, views)
  local state = cells.of(cell)
  if state == nil or state.decision == nil then return 0 end
  if views ~= nil then
    guard.run(cells.serve_views, state, views)
  else
    guard.run(cells.sample, state, size, angle, view_clock.now())
  end
  return 0
end

local function commit_finished()
  cells.close_views(view_clock.now(), false)
  impressions.commit()
end

function orv_commit_impressions()
  guard.run(commit_finished)
  return 0
end

function orv_send_impressions()
  if session.offline() then return NO_NETWORK end
  sender.request()
  return 0
end

-- Tells the host that the stop has written the session's views: a game may end its process from
-- then on without losing them ("STOP"; the second number: the records that still wait in memory).
local STOP_KEPT = 0x53544F50

function orv_stop_session()
  -- The views are in the cache before any network work, so that a game that quits right after the
  -- stop finds them sent by its next session; the sender's last round then uploads them.
  -- A failure here still tells the host and ends the sender: the stop must not leave it running.
  local kept, waiting = pcall(guard.run, function()
    cells.close_views(view_clock.now(), true)
    impressions.commit()
    return #impressions.pending
  end)
  if not kept then
    log.failure("stop: %s", tostring(waiting))
    waiting = #impressions.pending
  end
  orv_notifyprogress(STOP_KEPT, waiting)
  sender.finish()
  log.session("stopped")
  return 0
end
