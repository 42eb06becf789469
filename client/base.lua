-- The reference client script: the pieces every part shares. The chunk's top level runs before
-- the host registers its libraries and modules, so it only defines locals and functions.

local LOG_NET = 32
local LOG_SESSION = 64
local LOG_ERROR = 128

local log = {}

function log.line(level, format, ...)
  debug.print(level, "client: " .. string.format(format, ...) .. "\n")
end

function log.session(...) log.line(LOG_SESSION, ...) end
function log.net(...) log.line(LOG_NET, ...) end
function log.failure(...) log.line(LOG_SESSION + LOG_ERROR, ...) end
function log.net_failure(...) log.line(LOG_NET + LOG_ERROR, ...) end

-- Light values share one metatable, which the last cell call set: indexing "sess" could read a
-- cell, so records are read through their modules only.
local session = {}

local STATE_OFFLINE = 3

function session.get(key) return orvsession.get(sess, key) end

-- Learnt once at the start: the host writes the session's state again when the start returns,
-- while the sender thread may already be reading it.
function session.learn_offline()
  session.is_offline = session.get("sdk_state") == STATE_OFFLINE or session.get("media_server") == ""
end

function session.offline() return session.is_offline end

function session.server_url(path)
  return string.format("http://%s:%d%s", session.get("media_server"), session.get("media_port"), path)
end

-- One critical section guards every table that the worker's calls and the sender thread share.
-- A failure inside still leaves the section, so no error keeps the other thread out.
local guard = {}

function guard.run(work, ...)
  local section = guard.section
  if section == nil then return work(...) end
  section:enter()
  local ok, result = pcall(work, ...)
  section:leave()
  if not ok then error(result, 0) end
  return result
end

-- Files below the cache directory; the io and os libraries confine every name to it.
local files = {}

function files.read(name)
  local file = io.open(name, "rb")
  if file == nil then return nil end
  local data = file:read("*a")
  file:close()
  return data
end

function files.size(name)
  local stat = fs.file_stat(name)
  return stat and stat.size
end

-- Whole or not at all: the new bytes are written beside the old file, flushed and forced to the
-- disk, and only then take its name in one step, so that a full disk, a read-only folder or a
-- crash leaves the old file as it was. True, or false and what failed.
function files.replace(name, data)
  local temporary = name .. ".tmp"
  local file, reason = io.open(temporary, "wb")
  if file == nil then return false, "cannot open " .. tostring(reason) end
  local step, ok = "write", nil
  ok, reason = file:write(data)
  if ok then step, ok, reason = "flush", file:flush() end
  if ok then step, ok, reason = "sync", file:sync() end
  local closed, close_reason = file:close()
  if ok and not closed then step, ok, reason = "close", false, close_reason end
  if ok then
    step, ok, reason = "rename", os.replace(temporary, name)
    if ok then return true end
  end
  os.remove(temporary)
  return false, string.format("%s of %s failed: %s", step, temporary, tostring(reason))
end

-- The files of directory whose names match the Lua pattern, with the directory in front, sorted.
-- Matching here rather than in the system's wildcards keeps "x.imp.tmp" out of "*.imp". A long
-- listing on a background thread gives way to the other threads: give_way, when given, is called
-- every files.PACE entries, and ends the listing (which then gives nil) when it returns false.
files.PACE = 128

function files.list(directory, pattern, give_way)
  local names = {}
  local iterator = fs.dir_open(directory .. "/*")
  local entry = iterator:next_entry()
  local seen = 0
  while entry ~= nil do
    if entry.type == 2 and string.find(entry.filename, pattern) ~= nil then
      names[#names + 1] = directory .. "/" .. entry.filename
    end
    seen = seen + 1
    if files.ended_by(give_way, seen) then
      iterator:close()
      return nil
    end
    entry = iterator:next_entry()
  end
  iterator:close()
  table.sort(names)
  return names
end

-- Whether paced work ends at its count-th step: give_way, when given, is asked every files.PACE
-- steps, and a false answer ends the work.
function files.ended_by(give_way, count)
  return give_way ~= nil and count % files.PACE == 0 and not give_way()
end

return { log = log, session = session, guard = guard, files = files }
