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

local function from_server(state)
  local decision, text = decisions.ask(state.number)
  if decision == nil then return nil end
  if decision == false then
    log.session("cell %d: the ad server has nothing to show", state.number)
    decisions.remember(state.number, text)
    return false
  end
  if not content_fetch.ensure(decision, session.get("cache_size"), cells.pinned) then return nil end
  -- Kept only once its content is: an offline session shows what it can deliver.
  decisions.remember(state.number, text)
  return decision
end

local function from_cache(state)
  local decision = decisions.remembered(state.number)
  if not decision then return nil end
  if not content_fetch.ensure(decision, session.get("cache_size"), cells.pinned) then return nil end
  log.session("cell %d: showing the cached %s", state.number, decision.content)
  return decision
end

function selection.choose(record)
  local state = cells.begin(record)
  local decision = nil
  if not session.offline() then decision = from_server(state) end
  if decision == nil then decision = from_cache(state) end
  if not decision then
    orvcell.set(record, "content_id", 0)
    orvcell.set(record, "content_size", 0)
    return
  end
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
    state.decision = nil
    return NOTHING_TO_DELIVER
  end
  if orvcell.alloc_buffer(record, #bytes) == nil then
    state.decision = nil
    return NO_MEMORY
  end
  orvcell.copy_buffer(record, bytes, #bytes)
  orvcell.set(record, "content_size", #bytes)
  return 0
end

return selection
