-- The viewability clock of one cell. A cell is in view while it covers at least min_size percent
-- of the screen and faces the camera at less than 55 degrees; a view becomes viewable once it has
-- lasted min_time milliseconds without a break. Tracking that pauses for longer than a few frames
-- ends the view: the worker serves a game's tracks in rounds about 100 ms apart, so the gap is
-- counted in those rounds rather than in frames. Each finished view becomes one record.

local view_clock = {
  MAX_ANGLE = 55,
  GAP_MS = 300,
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
  local in_view_ms = math.floor(view.last - view.start)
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

-- Ends the open view when tracking has paused past the gap (or always, when forced): the cell may
-- be gone, or the session stopping. Returns its record, or nil.
function view_clock.close(clock, rule, now, forced)
  local view = clock.view
  if view == nil or (not forced and now - view.last <= view_clock.GAP_MS) then return nil end
  clock.view = nil
  return finished(view, rule)
end
