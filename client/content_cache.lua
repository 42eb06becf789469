-- The contents kept in the cache directory, within the session's cache_size: a content is stored
-- as "ads/c-<name>" and the index "ads/index.txt" remembers each one's size and when it was used
-- last, so that the least recently used contents go first when room is needed.
--
-- The index is a journal, oldest first: "<name> <size>" when a content is stored or used, and
-- "-<name>" when it goes; a name's last line says where it stands. A use appends a line instead of
-- rewriting the index, and the session reads the index only once it has to make room, so neither
-- costs more with 10,000 contents than with none. The index is rewritten whole (atomically) when
-- its lines outgrow what they describe, and when it was written by an earlier version: lines of
-- "<name> <size> <last use>", sorted by name.

local base = require("base")
local log, files = base.log, base.files

local content_cache = {
  DIRECTORY = "ads",
  INDEX = "ads/index.txt",
  -- The first line of a journal; the number is the bytes of the lines written with it.
  HEADER = "#index 2 ",
  -- The journal is rewritten once it has grown past twice its rewritten size and this much.
  SLACK_BYTES = 65536,
}

function content_cache.path(name) return content_cache.DIRECTORY .. "/c-" .. name end

-- Server names become file names: only plain ones are taken.
function content_cache.valid_name(name)
  return type(name) == "string" and #name <= 64 and string.find(name, "^[%w][%w%.%-_]*$") ~= nil
end

-- A session's start reads nothing: the index is read when it is first needed.
function content_cache.open()
  content_cache.loaded, content_cache.journal = false, nil
  content_cache.entries, content_cache.count, content_cache.total, content_cache.clock = {}, 0, 0, 0
  -- The contents in order of use: order[i] was used at order_used[i]; a slot whose name has been
  -- used since, or has gone, is passed over.
  content_cache.order, content_cache.order_used, content_cache.head, content_cache.last = {}, {}, 1, 0
end

local function current(i)
  local name = content_cache.order[i]
  local entry = name and content_cache.entries[name]
  return entry ~= nil and entry.used == content_cache.order_used[i]
end

-- The names in order of use, least recent first.
function content_cache.by_use()
  local names = {}
  for i = content_cache.head, content_cache.last do
    if current(i) then names[#names + 1] = content_cache.order[i] end
  end
  return names
end

-- The order without the slots passed over, once they outnumber the contents.
local function tidy_order()
  if content_cache.last - content_cache.head + 1 <= 2 * content_cache.count + 64 then return end
  local names = content_cache.by_use()
  local used = {}
  for i, name in ipairs(names) do used[i] = content_cache.entries[name].used end
  content_cache.order, content_cache.order_used, content_cache.head, content_cache.last = names, used, 1, #names
end

-- Takes name in, or moves it, as the most recently used content (memory only).
function content_cache.enter(name, size)
  local entry = content_cache.entries[name]
  if entry == nil then
    content_cache.count = content_cache.count + 1
  else
    content_cache.total = content_cache.total - entry.size
  end
  content_cache.clock = content_cache.clock + 1
  content_cache.entries[name] = { size = size, used = content_cache.clock }
  content_cache.total = content_cache.total + size
  content_cache.last = content_cache.last + 1
  content_cache.order[content_cache.last] = name
  content_cache.order_used[content_cache.last] = content_cache.clock
  tidy_order()
end

local function leave(name)
  local entry = content_cache.entries[name]
  if entry == nil then return end
  content_cache.total = content_cache.total - entry.size
  content_cache.count = content_cache.count - 1
  content_cache.entries[name] = nil
end

-- An index of an earlier version, and the contents stored just before a crash that kept them
-- from it, which are the first to go.
local function read_earlier_index(text)
  local found, uses = {}, {}
  for name, size, used in string.gmatch(text, "([^ \n]+) (%d+) (%d+)\n") do
    if content_cache.valid_name(name) and files.size(content_cache.path(name)) == tonumber(size) then
      if found[name] == nil then uses[#uses + 1] = name end
      found[name] = { size = tonumber(size), used = tonumber(used) }
    end
  end
  for _, path in ipairs(files.list(content_cache.DIRECTORY, "^c%-")) do
    local name = string.sub(path, #content_cache.DIRECTORY + 4)
    if found[name] == nil and content_cache.valid_name(name) then
      uses[#uses + 1] = name
      found[name] = { size = files.size(path) or 0, used = 0 }
    end
  end
  table.sort(uses, function(a, b)
    if found[a].used ~= found[b].used then return found[a].used < found[b].used end
    return a < b
  end)
  for _, name in ipairs(uses) do content_cache.enter(name, found[name].size) end
end

local function read_journal(text)
  for line in string.gmatch(text, "([^\n]*)\n") do
    local name, size = string.match(line, "^([^ ]+) (%d+)$")
    if name ~= nil and content_cache.valid_name(name) then
      content_cache.enter(name, tonumber(size))
    else
      name = string.match(line, "^%-(.+)$")
      if name ~= nil then leave(name) end
    end
  end
end

-- The journal's state on disk: whether lines can be appended to it, and its sizes.
local function journal_on_disk()
  local file = io.open(content_cache.INDEX, "rb")
  if file == nil then return { appendable = false } end
  local header = file:read("*l") or ""
  local size = file:seek("end") or 0
  local last = nil
  if size > 0 and file:seek("set", size - 1) then last = file:read(1) end
  file:close()
  local written = tonumber(string.match(header, "^" .. content_cache.HEADER .. "(%d+)$"))
  -- A line cut by a crash would join the next one appended to it.
  return { appendable = written ~= nil and last == "\n", written = written or 0, size = size }
end

-- Rewrites the index from what the session holds, whole or not at all.
function content_cache.save()
  local lines = {}
  for i, name in ipairs(content_cache.by_use()) do
    lines[i] = string.format("%s %d\n", name, content_cache.entries[name].size)
  end
  local body = table.concat(lines)
  local text = content_cache.HEADER .. #body .. "\n" .. body
  local replaced, reason = files.replace(content_cache.INDEX, text)
  if not replaced then
    log.failure("cache: index kept as it was: %s", reason)
    content_cache.journal = nil
    return false
  end
  content_cache.journal = { appendable = true, written = #body, size = #text }
  return true
end

-- Reads the index once a session; an index of an earlier version is rewritten as a journal.
function content_cache.load()
  if content_cache.loaded then return end
  content_cache.loaded = true
  local journal = journal_on_disk()
  local text = files.read(content_cache.INDEX) or ""
  if string.find(text, "^" .. content_cache.HEADER) then
    read_journal(text)
    content_cache.journal = journal
  else
    read_earlier_index(text)
    content_cache.save()
  end
end

-- Appends a line to the journal; durable: forced to the disk before it returns. Whatever fails,
-- the journal is checked again before the next line, so that a cut line is rewritten away.
local function append(line, durable)
  local journal = content_cache.journal or journal_on_disk()
  content_cache.journal = journal
  if not journal.appendable or journal.size > 2 * journal.written + content_cache.SLACK_BYTES then
    content_cache.load()
    if not content_cache.save() then return false end
    journal = content_cache.journal
  end
  content_cache.journal = nil
  local file, reason = io.open(content_cache.INDEX, "ab")
  local ok = file ~= nil
  if ok then ok, reason = file:write(line) end
  if ok then ok, reason = file:flush() end
  if ok and durable then ok, reason = file:sync() end
  if file ~= nil then file:close() end
  if not ok then
    log.failure("cache: index kept as it was: %s", tostring(reason))
    return false
  end
  journal.size = journal.size + #line
  content_cache.journal = journal
  return true
end

-- name, found in the cache as its decision says (size bytes), is now its most recently used.
function content_cache.touch(name, size)
  append(string.format("%s %d\n", name, size), false)
  if content_cache.loaded then content_cache.enter(name, size) end
end

function content_cache.stored_bytes()
  content_cache.load()
  return content_cache.total
end

local function drop(name)
  os.remove(content_cache.path(name))
  leave(name)
  -- Gone from the disk before the index says so: a crash in between leaves a line for no file,
  -- never a file that no line counts.
  append("-" .. name .. "\n", false)
end

-- Drops least recently used contents, never one named in keep, until size more bytes fit within
-- the limit (0: no limit). False when they cannot fit even then.
function content_cache.make_room(size, limit, keep)
  if limit == 0 then return true end
  content_cache.load()
  local i = content_cache.head
  while content_cache.total + size > limit do
    if i > content_cache.last then return false end
    if current(i) and not keep[content_cache.order[i]] then
      local oldest = content_cache.order[i]
      drop(oldest)
      log.session("cache: dropped %s to make room", oldest)
    end
    i = i + 1
  end
  while content_cache.head <= content_cache.last and not current(content_cache.head) do
    content_cache.order[content_cache.head], content_cache.order_used[content_cache.head] = nil, nil
    content_cache.head = content_cache.head + 1
  end
  return true
end

-- Takes a complete, checked file (at temporary) in as the content name. The index names it
-- before the file takes its name, so that a crash never leaves a content the index does not count.
function content_cache.store(name, temporary, size)
  if not append(string.format("%s %d\n", name, size), true) then return false end
  if content_cache.loaded then content_cache.enter(name, size) end
  return os.replace(temporary, content_cache.path(name)) == true
end

function content_cache.forget(name)
  content_cache.load()
  if content_cache.entries[name] == nil then return end
  drop(name)
end

return content_cache
