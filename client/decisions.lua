-- Ad decisions: what the ad server chooses for a cell, read from its small XML answer, and the
-- last one kept per cell for the sessions that cannot reach the server.

local decisions = { CAPACITY = 2048, DEADLINE_SECONDS = 15 }

local function cell_file(cell_number) return string.format("ads/cell-%d.xml", cell_number) end

local function escaped(text)
  return (string.gsub(text, "[^%w%-%._~]", function(c) return string.format("%%%02X", string.byte(c)) end))
end

-- The decision in the text, checked field by field: a table, false for the explicit "nothing to
-- show", or nil when the text is no decision for this cell.
function decisions.parse(text, cell_number)
  local document = xml.parse(text)
  local element = document[1]
  if type(element) ~= "table" or element.name ~= "decision" then return nil end
  local attr = element.attr or {}
  if tonumber(attr.cell) ~= cell_number then return nil end
  if attr.campaign == nil then return false end
  local decision = {
    campaign = tonumber(attr.campaign),
    content = attr.content,
    size = tonumber(attr.size),
    md5 = attr.md5,
    url = attr.url,
    min_size = tonumber(attr.min_size) or view_clock.DEFAULT_MIN_SIZE,
    min_time = tonumber(attr.min_time) or view_clock.DEFAULT_MIN_TIME,
  }
  if decision.campaign == nil or not content_cache.valid_name(decision.content)
      or decision.size == nil or decision.size < 0
      or type(decision.md5) ~= "string" or string.find(decision.md5, "^%x+$") == nil or #decision.md5 ~= 32
      or type(decision.url) ~= "string" or string.find(decision.url, "^/[%w%-%._~/]*$") == nil then
    return nil
  end
  decision.md5 = string.lower(decision.md5)
  return decision
end

-- The body of a reply read into a fresh string: its declared length, else up to the first zero.
local function body_of(buffer, info)
  local length = nil
  for name, value in pairs(info.kvl) do
    if string.lower(name) == "content-length" then length = tonumber(value) end
  end
  if length ~= nil then
    if length < 0 or length > #buffer then return nil end
    return string.sub(buffer, 1, length)
  end
  return string.match(buffer, "^[^%z]*")
end

decisions.requests = 0

-- Asks the ad server; the decision (or false) and its text, or nil when the server gave none.
function decisions.ask(cell_number)
  decisions.requests = decisions.requests + 1
  local path = string.format("/decision?app=%d&user=%d&session=%s&cell=%d", session.get("app_id"),
                             session.get("target_id"), escaped(session.get("session")), cell_number)
  -- get_buffer writes into the string it is given: a string of its own, never a shared constant.
  local buffer = string.format("%d", decisions.requests) .. string.rep("\0", decisions.CAPACITY)
  local result, info = orvhttp.get_buffer(session.server_url(path), buffer,
                                          os.time() + decisions.DEADLINE_SECONDS)
  if result ~= 0 or info.retcode ~= 200 then
    log.net_failure("decision for cell %d: no answer (%d, status %d)", cell_number, result, info.retcode)
    return nil
  end
  local text = body_of(buffer, info)
  local decision = text and decisions.parse(text, cell_number)
  if decision == nil then
    log.net_failure("decision for cell %d: unreadable answer", cell_number)
    return nil
  end
  return decision, text
end

function decisions.remember(cell_number, text)
  local replaced, reason = files.replace(cell_file(cell_number), text)
  if not replaced then log.failure("decision for cell %d: not remembered: %s", cell_number, reason) end
end

function decisions.remembered(cell_number)
  local text = files.read(cell_file(cell_number))
  if text == nil then return nil end
  return decisions.parse(text, cell_number)
end
