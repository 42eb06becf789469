-- Ad decisions: what the ad server chooses for a cell, read from its small XML answer, and the
-- last one kept per cell for the sessions that cannot reach the server.

local base = require("base")
local log, session, files = base.log, base.session, base.files
local view_clock = require("view_clock")
local content_cache = require("content_cache")

local decisions = { CAPACITY = 2048, DEADLINE_SECONDS = 15 }

local function cell_file(cell_number) return string.format("ads/cell-%d.xml", cell_number) end

local function escaped(text)
  return (string.gsub(text, "[^%w%-%._~]", function(c) return string.format("%%%02X", string.byte(c)) end))
end

-- What the ad server can send, field by field: whole numbers in decimal digits within their
-- ranges, a content name, the content's size as a cell can hold it, an MD5 digest and a path of
-- plain segments. Anything else is no decision of that server's, however it would read as one:
-- tonumber alone takes "1e300", "0x10", " 5" and, through the C library, "inf" and "nan".
local INT32_MAX = 2147483647
local UINT32_MAX = 4294967295

local function whole(text, minimum, maximum)
  if type(text) ~= "string" or string.find(text, "^%-?%d+$") == nil or #text > 11 then return nil end
  local number = tonumber(text)
  if number < minimum or number > maximum then return nil end
  return number
end

local function percentage(text)
  if type(text) ~= "string" or #text > 32 then return nil end
  if string.find(text, "^%d+%.?%d*$") == nil and string.find(text, "^%d+%.?%d*[eE][%+%-]?%d+$") == nil then
    return nil
  end
  local number = tonumber(text)
  if number == nil or number < 0 or number > 100 then return nil end
  return number
end

local function content_path(url)
  if type(url) ~= "string" or #url > 256 or string.sub(url, 1, 1) ~= "/" then return false end
  for segment in string.gmatch(string.sub(url, 2) .. "/", "([^/]*)/") do
    if not content_cache.valid_name(segment) then return false end
  end
  return true
end

-- Each attribute of a decision with a campaign: its check, and the value it gives, or nil.
local FIELDS = {
  { name = "campaign", read = function(text) return whole(text, 1, INT32_MAX) end },
  { name = "content", read = function(text) return content_cache.valid_name(text) and text or nil end },
  { name = "size", read = function(text) return whole(text, 0, UINT32_MAX) end },
  { name = "md5", read = function(text)
      if type(text) ~= "string" or #text ~= 32 or string.find(text, "^%x+$") == nil then return nil end
      return string.lower(text)
    end },
  { name = "url", read = function(text) return content_path(text) and text or nil end },
  { name = "min_size", read = percentage, default = view_clock.DEFAULT_MIN_SIZE },
  { name = "min_time", read = function(text) return whole(text, 0, INT32_MAX) end,
    default = view_clock.DEFAULT_MIN_TIME },
}

-- The decision in the text: a table, false for the explicit "nothing to show", or nil and what is
-- wrong when the text is no decision for this cell.
function decisions.parse(text, cell_number)
  local document = xml.parse(text)
  local element = document[1]
  if type(element) ~= "table" or element.name ~= "decision" then return nil, "no decision element" end
  local attr = element.attr or {}
  if whole(attr.cell, -INT32_MAX - 1, INT32_MAX) ~= cell_number then return nil, "another cell" end
  if attr.campaign == nil then return false end
  local decision = {}
  for _, field in ipairs(FIELDS) do
    local given = attr[field.name]
    local value = nil
    if given == nil then value = field.default else value = field.read(given) end
    if value == nil then
      return nil, string.format("%s %s", field.name, given == nil and "missing" or string.format("%q", given))
    end
    decision[field.name] = value
  end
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

-- Asks the ad server; the decision (or false) and its text, or nil and why the server gave none.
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
    return nil, string.format("the ad server gave no decision (%d, status %d)", result, info.retcode)
  end
  local text = body_of(buffer, info)
  if text == nil then
    log.net_failure("decision for cell %d: unreadable answer", cell_number)
    return nil, "the ad server's decision was unreadable"
  end
  local decision, wrong = decisions.parse(text, cell_number)
  if decision == nil then
    log.net_failure("decision for cell %d: refused (%s): not used, not kept", cell_number, wrong)
    return nil, "the ad server's decision was refused (" .. wrong .. ")"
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
  local decision, wrong = decisions.parse(text, cell_number)
  if decision == nil then
    -- Kept by an earlier version that took it: it goes, so that no session falls back to it.
    log.failure("cell %d: the kept decision is refused (%s): removed", cell_number, wrong)
    os.remove(cell_file(cell_number))
  end
  return decision
end

return decisions
