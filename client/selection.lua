-- Choosing and delivering a cell's content: the ad server's decision with its content fetched and
-- checked; when the server cannot be reached or fails, the last decision kept for the cell whose
-- content is still cached and intact; else nothing, which the game sees as the null form.

local base = require("base")
local log, session, files = base.log, base.session, base.files
local digest = require("digest")
local content_cache = require("content_cache")
local decisions = require("decisions")
local content_fetch = require("content_fetch")
local cells = require("cells")

local selection = {}

local NOTHING_TO_DELIVER = -15
local NO_MEMORY = -13

-- Each returns the decision, false for the server's "nothing to show", or nil and why there is
-- none.
local function from_server(state)
  local decision, text = decisions.ask(state.number)
  if decision == nil then return nil, text end
  if decision == false then
    decisions.remember(state.number, text)
    return false, "the ad server has nothing to show"
  end
  local fetched, why = content_fetch.ensure(decision, session.get("cache_size"), cells.pinned)
  if not fetched then return nil, string.format("content %s: %s", decision.content, why) end
  -- Kept only once its content is: an offline session shows what it can deliver.
  decisions.remember(state.number, text)
  return decision
end

local function from_cache(state)
  local decision = decisions.remembered(state.number)
  if not decision then return nil, "no decision is kept for the cell" end
  local fetched, why = content_fetch.ensure(decision, session.get("cache_size"), cells.pinned)
  if not fetched then return nil, string.format("the kept decision's content %s: %s", decision.content, why) end
  log.session("cell %d: showing the cached %s", state.number, decision.content)
  return decision
end

-- A cell that gets nothing says why, once for as long as the reason stays the same: a host that
-- asks again and again for a cell that stays empty does not fill its log.
local empty_cells = {}

function empty_cells.report(number, why)
  if why == empty_cells.last then return end
  empty_cells.last = why
  log.failure("cell %d gets nothing: %s", number, why)
end

function empty_cells.clear() empty_cells.last = nil end

function selection.choose(record)
  local state = cells.begin(record)
  local decision, why = nil, nil
  if not session.offline() then decision, why = from_server(state) end
  if decision == nil then
    local server_why = why
    decision, why = from_cache(state)
    if decision == nil then
      why = server_why ~= nil and (server_why .. ", and " .. why) or ("offline, and " .. why)
    end
  end
  if not decision then
    empty_cells.report(state.number, why)
    orvcell.set(record, "content_id", 0)
    orvcell.set(record, "content_size", 0)
    return
  end
  empty_cells.clear()
  state.rule = { min_size = decision.min_size, min_time = decision.min_time }
  state.decision = decision
  cells.pin(decision.content)
  orvcell.set(record, "content_id", decision.campaign)
  orvcell.set(record, "content_filename", decision.content)
  orvcell.set(record, "url", decision.url)
  orvcell.set(record, "content_size", decision.size)
  orvcell.set(record, "min_size", decision.min_size)
  orvcell.set(record, "min_time", decision.min_time)
  log.session("cell %d: campaign %d, %s (%d bytes)", state.number, decision.campaign, decision.content,
              decision.size)
end

-- The checked bytes into the cell's buffer; 0, or the code of what kept them out.
function selection.deliver(record)
  local state = cells.of(record)
  if state == nil or state.decision == nil then return NOTHING_TO_DELIVER end
  local decision = state.decision
  cells.unpin(decision.content)
  local bytes = files.read(content_cache.path(decision.content))
  -- Checked again: the file may have changed since it was chosen.
  if bytes == nil or #bytes ~= decision.size or digest.hex(digest.md5(bytes)) ~= decision.md5 then
    log.failure("cell %d: %s fails its check: not delivered", state.number, decision.content)
    empty_cells.report(state.number,
                       string.format("content %s changed in the cache after it was chosen", decision.content))
    state.decision = nil
    return NOTHING_TO_DELIVER
  end
  if orvcell.alloc_buffer(record, #bytes) == nil then
    empty_cells.report(state.number, string.format("no memory for the %d bytes of %s", #bytes, decision.content))
    state.decision = nil
    return NO_MEMORY
  end
  orvcell.copy_buffer(record, bytes, #bytes)
  orvcell.set(record, "content_size", #bytes)
  return 0
end

return selection
