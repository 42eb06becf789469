-- The committed impression files waiting to be sent, oldest first. The queue is a window over a
-- table (first .. last), so that taking the oldest costs the same with 10 or 10,000 waiting.
-- What waits is bounded: at most MAX_FILES files and MAX_BYTES bytes; past either, the oldest
-- file goes (never the one being sent), its records are counted as dropped, and the count is
-- kept in the registry until a file's header carries it to the server ("dropped=N").

local base = require("base")
local log, files = base.log, base.files

local impression_queue = {
  MAX_FILES = 1000,
  MAX_BYTES = 8 * 1024 * 1024,
  DROPPED_KEY = "corvane_impression_records_dropped",
}

function impression_queue.reset()
  impression_queue.names, impression_queue.sizes = {}, {}
  impression_queue.first, impression_queue.last, impression_queue.bytes = 1, 0, 0
  impression_queue.sending = nil
end

impression_queue.reset()

function impression_queue.count() return impression_queue.last - impression_queue.first + 1 end

-- The oldest file, which the sender then holds until taken or returned; nil when none waits.
function impression_queue.next()
  local name = impression_queue.names[impression_queue.first]
  impression_queue.sending = name
  return name
end

-- Takes the file being sent off the front; false when it is no longer the oldest.
local function leave_front(name)
  impression_queue.sending = nil
  local first = impression_queue.first
  if impression_queue.names[first] ~= name then return false end
  impression_queue.names[first] = nil
  impression_queue.first = first + 1
  return true
end

-- The sent file leaves the queue; false when it is no longer the oldest.
function impression_queue.take(name)
  if not leave_front(name) then return false end
  impression_queue.bytes = impression_queue.bytes - (impression_queue.sizes[name] or 0)
  impression_queue.sizes[name] = nil
  return true
end

-- The file being sent goes behind the others, so that one that keeps failing holds up no other;
-- false when it is no longer the oldest.
function impression_queue.put_back(name)
  if not leave_front(name) then return false end
  impression_queue.last = impression_queue.last + 1
  impression_queue.names[impression_queue.last] = name
  return true
end

-- The names in order, in a table of their own.
function impression_queue.list()
  local names = {}
  for i = impression_queue.first, impression_queue.last do names[#names + 1] = impression_queue.names[i] end
  return names
end

-- The records a file holds, those its header reports as dropped before it included.
local function records_in(name)
  local text = files.read(name) or ""
  local count = tonumber(string.match(text, "^[^\n]*&dropped=(%d+)[&\n]")) or 0
  for _ in string.gmatch(text, "\nid=") do count = count + 1 end
  return count
end

function impression_queue.unreported_drops() return reg.get_int(impression_queue.DROPPED_KEY, 0) end

-- A file's header now carries the count to the server.
function impression_queue.drops_reported() reg.set_int(impression_queue.DROPPED_KEY, 0) end

-- Deletes a waiting file; the records it held (those it reports as dropped before it too).
local function remove_file(name)
  local records = records_in(name)
  os.remove(name)
  return records
end

-- Removes a waiting file that a bound drops; the records it held.
local function drop_file(name, size)
  local records = remove_file(name)
  log.failure("impressions: more than %d files or %d bytes wait: dropped %s (%d records, %d bytes)",
              impression_queue.MAX_FILES, impression_queue.MAX_BYTES, name, records, size)
  return records
end

local function count_drops(records)
  if records > 0 then reg.set_int(impression_queue.DROPPED_KEY, impression_queue.unreported_drops() + records) end
end

-- Deletes waiting files that are never to be sent; their records (those they report as dropped
-- before them too) are counted as dropped, with one registry write, so that the next file written
-- reports them. The records dropped.
function impression_queue.discard(names)
  local records = 0
  for _, name in ipairs(names) do records = records + remove_file(name) end
  count_drops(records)
  return records
end

-- The records of the file it dropped, or nil when only the file being sent is left.
local function drop_oldest()
  local first = impression_queue.first
  local at = first
  if impression_queue.names[at] == impression_queue.sending then at = at + 1 end
  if at > impression_queue.last then return nil end
  local name = impression_queue.names[at]
  -- The file being sent keeps its place at the front.
  impression_queue.names[at] = impression_queue.names[first]
  impression_queue.names[first] = nil
  impression_queue.first = first + 1
  local size = impression_queue.sizes[name] or 0
  impression_queue.bytes = impression_queue.bytes - size
  impression_queue.sizes[name] = nil
  return drop_file(name, size)
end

-- Files that earlier sessions left (names in order, oldest first, with their sizes) go in front
-- of those this session queued, which are newer. Only the newest of them within the bounds are
-- kept: the others are dropped here, without the guard, so that a backlog of 10,000 holds up no
-- other thread (giving way to them as files.list does). The names kept, or nil when give_way
-- ended the drops (a stop: the rest wait for the next session); and the records dropped, which
-- put_in_front then counts.
function impression_queue.within_bounds(names, sizes, give_way)
  local first, bytes = 1, 0
  for _, name in ipairs(names) do bytes = bytes + sizes[name] end
  local records = 0
  while first <= #names and (#names - first + 1 > impression_queue.MAX_FILES or bytes > impression_queue.MAX_BYTES) do
    local name = names[first]
    bytes = bytes - sizes[name]
    records = records + drop_file(name, sizes[name])
    first = first + 1
    if files.ended_by(give_way, first) then return nil, records end
  end
  local kept = {}
  for i = first, #names do kept[#kept + 1] = names[i] end
  return kept, records
end

-- Called with the guard held; a name already queued keeps its place.
function impression_queue.put_in_front(names, sizes, dropped_records)
  for i = #names, 1, -1 do
    local name = names[i]
    if impression_queue.sizes[name] == nil then
      impression_queue.first = impression_queue.first - 1
      impression_queue.names[impression_queue.first] = name
      impression_queue.sizes[name] = sizes[name]
      impression_queue.bytes = impression_queue.bytes + sizes[name]
    end
  end
  count_drops(dropped_records)
  impression_queue.trim()
end

-- Queues a committed file of size bytes as the newest; trim then enforces the bounds.
function impression_queue.push(name, size)
  impression_queue.last = impression_queue.last + 1
  impression_queue.names[impression_queue.last] = name
  impression_queue.sizes[name] = size
  impression_queue.bytes = impression_queue.bytes + size
end

-- Drops the oldest files while the queue is over a bound, and counts their records once.
function impression_queue.trim()
  local dropped = 0
  while impression_queue.count() > impression_queue.MAX_FILES or impression_queue.bytes > impression_queue.MAX_BYTES do
    local records = drop_oldest()
    if records == nil then break end
    dropped = dropped + records
  end
  count_drops(dropped)
end

return impression_queue
