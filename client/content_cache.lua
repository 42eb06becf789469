-- The contents kept in the cache directory, within the session's cache_size: a content is stored
-- as "ads/c-<name>" and the index "ads/index.txt" remembers each one's size and when it was used
-- last, so that the least recently used contents go first when room is needed.

local base = require("base")
local log, files = base.log, base.files

local content_cache = { DIRECTORY = "ads", INDEX = "ads/index.txt" }

function content_cache.path(name) return content_cache.DIRECTORY .. "/c-" .. name end

-- Server names become file names: only plain ones are taken.
function content_cache.valid_name(name)
  return type(name) == "string" and #name <= 64 and string.find(name, "^[%w][%w%.%-_]*$") ~= nil
end

function content_cache.load()
  local entries, clock = {}, 0
  local text = files.read(content_cache.INDEX) or ""
  for name, size, used in string.gmatch(text, "([^ \n]+) (%d+) (%d+)\n") do
    if content_cache.valid_name(name) and files.size(content_cache.path(name)) == tonumber(size) then
      entries[name] = { size = tonumber(size), used = tonumber(used) }
      if tonumber(used) > clock then clock = tonumber(used) end
    end
  end
  -- A content stored just before a crash that kept it from the index is the first to go.
  for _, path in ipairs(files.list(content_cache.DIRECTORY, "^c%-")) do
    local name = string.sub(path, #content_cache.DIRECTORY + 4)
    if entries[name] == nil and content_cache.valid_name(name) then
      entries[name] = { size = files.size(path) or 0, used = 0 }
    end
  end
  content_cache.entries, content_cache.clock = entries, clock
end

function content_cache.save()
  local lines = {}
  for name, entry in pairs(content_cache.entries) do
    lines[#lines + 1] = string.format("%s %d %d\n", name, entry.size, entry.used)
  end
  table.sort(lines)
  local replaced, reason = files.replace(content_cache.INDEX, table.concat(lines))
  if not replaced then log.failure("cache: index kept as it was: %s", reason) end
end

function content_cache.touch(name)
  local entry = content_cache.entries[name]
  if entry == nil then return end
  content_cache.clock = content_cache.clock + 1
  entry.used = content_cache.clock
  content_cache.save()
end

function content_cache.stored_bytes()
  local total = 0
  for _, entry in pairs(content_cache.entries) do total = total + entry.size end
  return total
end

-- Drops least recently used contents, never one named in keep, until size more bytes fit within
-- the limit (0: no limit). False when they cannot fit even then.
function content_cache.make_room(size, limit, keep)
  if limit == 0 then return true end
  local total = content_cache.stored_bytes()
  while total + size > limit do
    local oldest = nil
    for name, entry in pairs(content_cache.entries) do
      if not keep[name] and (oldest == nil or entry.used < content_cache.entries[oldest].used) then
        oldest = name
      end
    end
    if oldest == nil then
      content_cache.save()
      return false
    end
    os.remove(content_cache.path(oldest))
    total = total - content_cache.entries[oldest].size
    content_cache.entries[oldest] = nil
    log.session("cache: dropped %s to make room", oldest)
  end
  content_cache.save()
  return true
end

-- Takes a complete, checked file (at temporary) in as the content name.
function content_cache.store(name, temporary, size)
  local path = content_cache.path(name)
  if os.replace(temporary, path) ~= true then return false end
  content_cache.entries[name] = { size = size, used = 0 }
  content_cache.touch(name)
  return true
end

function content_cache.forget(name)
  if content_cache.entries[name] == nil then return end
  os.remove(content_cache.path(name))
  content_cache.entries[name] = nil
  content_cache.save()
end

return content_cache
