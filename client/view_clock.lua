-- The viewability clock of one cell. A cell is in view while it covers at least min_size percent
-- of the screen and faces the camera at less than 55 degrees; a view is an unbroken stretch of
-- in-view frames, and its length runs from its first in-view frame to its last. It becomes
-- viewable once that length reaches min_time milliseconds. An out-of-view frame ends the view, and
-- so do more than 300 ms without a frame. Each finished view becomes one record.
--
-- Timed where the game reports its frames: the wrapper times every TrackCell on the game's own
-- thread (monotonic clock at the system tick, within a frame at 60 fps) and hands the views to
-- serve() with the next track it serves, however late that is: a decision or upload holding the
-- worker, a commit, thousands of other cells change nothing. The wrapper also ends the views of
-- cells the game stopped reporting, so a commit leaves those views to it. A game that calls the
-- session API's track itself is timed by sample(), at each call, on the game's thread too.

local view_clock = {
  MAX_ANGLE = 55,
  GAP_MS = 300,
  -- The campaign's rule comes with each decision; these stand in only for a decision that names
  -- none (the server's own default for a campaign is the same).
  DEFAULT_MIN_SIZE = 1.5,
  DEFAULT_MIN_TIME = 1000,
}

-- Read at every sample, so that a test can run the clock on a time of its own.
function view_clock.now()
  return os.system_time()
end

-- The game's share arrives as a 32-bit float, in which 1.5% is a hair below 0.015.
local FLOAT_TOLERANCE = 1e-6

function view_clock.in_view(rule, size, angle)
  -- A reference area of 0 gives an infinite or undefined share: no view at all.
  return size >= rule.min_size / 100 * (1 - FLOAT_TOLERANCE) and size < math.huge
         and angle < view_clock.MAX_ANGLE
end

local function finished(view, rule)
  local in_view_ms = view.length or math.floor(view.last - view.start)
  return { served = view.served, in_view_ms = in_view_ms, viewable = in_view_ms >= rule.min_time }
end

-- Feeds one track of the cell; returns the record of a view that this track ended, or nil.
function view_clock.sample(clock, rule, size, angle, now)
  local view = clock.view
  local ended = nil
  if view ~= nil and now - view.last > view_clock.GAP_MS then
    ended = finished(view, rule)
    view = nil
  end
  if view_clock.in_view(rule, size, angle) then
    if view == nil then view = { start = now, last = now, served = os.time() } else view.last = now end
  elseif view ~= nil then
    ended = finished(view, rule)
    view = nil
  end
  clock.view = view
  return ended
end

-- A view the host timed, { id, length, start_age }: its length and how long ago it began, in
-- milliseconds.
local function host_view(run)
  return { id = run.id, length = run.length, served = os.time() - math.floor(run.start_age / 1000) }
end

-- Feeds the views the host timed since the last track served (see the header); returns the
-- records of the views that ended, oldest first. The script keeps a copy of the open view for a
-- stop to end.
function view_clock.serve(clock, rule, views)
  local records = {}
  local open = clock.view
  for _, run in ipairs(views) do
    if open ~= nil and open.id == run.id then open = nil end
    -- A view that close() has ended already is not counted twice.
    if run.id ~= clock.closed then records[#records + 1] = finished(host_view(run), rule) end
  end
  if views.open ~= nil and views.open.id ~= clock.closed then
    clock.view = host_view(views.open)
  else
    clock.view = nil
  end
  -- The host never leaves out a view: one it no longer holds open has ended.
  if open ~= nil and (clock.view == nil or open.id ~= clock.view.id) then
    records[#records + 1] = finished(open, rule)
  end
  return records
end

-- Ends the open view when tracking has paused past the gap (or always, when forced): the cell may
-- be gone, or the session stopping. Returns its record, or nil. A view the host timed ends only
-- when forced: until then the host knows better whether the game still reports it.
function view_clock.close(clock, rule, now, forced)
  local view = clock.view
  if view == nil then return nil end
  if not forced and (view.id ~= nil or now - view.last <= view_clock.GAP_MS) then return nil end
  clock.view = nil
  clock.closed = view.id
  return finished(view, rule)
end

return view_clock
