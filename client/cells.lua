-- The cells of the session, keyed by their record: each one's number, decision and view clock.
-- The wrapper gives every cell the id 1, so the script numbers cells in the order they are
-- chosen for; a host that numbers its cells itself keeps its own ids.

local base = require("base")
local log, guard = base.log, base.guard
local view_clock = require("view_clock")
local impressions = require("impressions")

local cells = { by_record = {}, numbered = 0, pinned = {} }

local WRAPPER_CELL_ID = 1

local function default_rule()
  return { min_size = view_clock.DEFAULT_MIN_SIZE, min_time = view_clock.DEFAULT_MIN_TIME }
end

function cells.begin(record)
  local number = orvcell.get(record, "cell_id")
  if number == WRAPPER_CELL_ID or number <= 0 then
    cells.numbered = cells.numbered + 1
    number = cells.numbered
    orvcell.set(record, "cell_id", number)
  end
  local state = { number = number, clock = {}, rule = default_rule() }
  guard.run(function() cells.by_record[record] = state end)
  return state
end

function cells.of(record) return cells.by_record[record] end

local function record_of(state, view)
  local decision = state.decision
  return { campaign = decision.campaign, content = decision.content, cell = state.number,
           served = view.served, viewable = view.viewable, in_view_ms = view.in_view_ms }
end

-- Called with the guard held.
function cells.sample(state, size, angle, now)
  local view = view_clock.sample(state.clock, state.rule, size, angle, now)
  if view ~= nil then impressions.add(record_of(state, view)) end
end

-- The views the host timed since the last track served; called with the guard held.
function cells.serve_views(state, views)
  if views.lost > 0 then
    log.failure("cell %d: %d views ended while %d others waited to be served: not counted", state.number,
                views.lost, #views)
  end
  for _, view in ipairs(view_clock.serve(state.clock, state.rule, views)) do
    impressions.add(record_of(state, view))
  end
end

-- Ends the views that tracking has left (all of them when forced); called with the guard held.
function cells.close_views(now, forced)
  for _, state in pairs(cells.by_record) do
    if state.decision ~= nil then
      local view = view_clock.close(state.clock, state.rule, now, forced)
      if view ~= nil then impressions.add(record_of(state, view)) end
    end
  end
end

function cells.pin(name) cells.pinned[name] = (cells.pinned[name] or 0) + 1 end

function cells.unpin(name)
  local count = (cells.pinned[name] or 1) - 1
  cells.pinned[name] = count > 0 and count or nil
end

return cells
