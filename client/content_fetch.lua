-- Fetching a decision's content into the cache: a partial file is continued, a cached file of the
-- same name is asked for only when the server has a newer one, and nothing enters the cache
-- before its size and MD5 match the decision.

local base = require("base")
local log, session, files = base.log, base.session, base.files
local digest = require("digest")
local content_cache = require("content_cache")

local content_fetch = { DEADLINE_SECONDS = 60 }

local function part_path(name) return content_cache.DIRECTORY .. "/p-" .. name end

function content_fetch.matches(path, decision)
  return files.size(path) == decision.size and digest.file_md5_hex(path) == decision.md5
end

-- true, "not modified", or false and why not.
local function download(decision, part, offset, modified_since)
  local result, info = orvhttp.get_file(session.server_url(decision.url), part,
                                        os.time() + content_fetch.DEADLINE_SECONDS, modified_since, offset)
  if result ~= 0 then
    log.net_failure("content %s: transfer failed (%d)", decision.content, result)
    -- The transfer says the same of a file it cannot create as of a connection it lost.
    local probe = io.open(part, "ab")
    if probe == nil then return false, "it cannot be written into the cache folder" end
    probe:close()
    return false, string.format("its transfer failed (%d)", result)
  end
  if info.retcode == 304 then return "not modified" end
  if info.retcode == 200 or info.retcode == 206 then return true end
  return false, string.format("the ad server answered its request with status %d", info.retcode)
end

-- True once the decision's content is in the cache, checked; pinned names are never evicted.
-- Otherwise false and why not, for the log.
function content_fetch.ensure(decision, cache_size, pinned)
  local name = decision.content
  local path = content_cache.path(name)
  if content_fetch.matches(path, decision) then
    content_cache.touch(name, decision.size)
    return true
  end
  if session.offline() then return false, "it is missing or damaged in the cache" end
  local modified_since = 0
  local stat = fs.file_stat(path)
  if stat ~= nil then modified_since = stat.mtime end
  local keep = { [name] = true }
  for pinned_name in pairs(pinned) do keep[pinned_name] = true end
  content_cache.forget(name)
  if not content_cache.make_room(decision.size, cache_size, keep) then
    log.failure("content %s: %d bytes do not fit in the cache", name, decision.size)
    return false, "it does not fit in the cache"
  end
  local part = part_path(name)
  local offset = files.size(part) or 0
  if offset >= decision.size then
    os.remove(part)
    offset = 0
  end
  if offset > 0 then
    modified_since = 0
    log.net("content %s: continuing from byte %d", name, offset)
  end
  local fetched, why = download(decision, part, offset, modified_since)
  if fetched == "not modified" then
    -- The cached copy is no older than the server's, yet fails the decision's check: it changed
    -- here, so the server's is fetched whole.
    fetched, why = download(decision, part, 0, 0)
  end
  -- A cut transfer keeps its part for the next try.
  if fetched ~= true then return false, why end
  if offset > 0 and not content_fetch.matches(part, decision) then
    -- The server may have answered the range with the whole file, or the part was stale.
    os.remove(part)
    fetched, why = download(decision, part, 0, 0)
    if fetched ~= true then return false, why end
  end
  if not content_fetch.matches(part, decision) then
    log.net_failure("content %s: fails its MD5 check: not delivered", name)
    os.remove(part)
    return false, "it fails its check (size or MD5)"
  end
  if not content_cache.store(name, part, decision.size) then
    return false, "it cannot be stored in the cache folder"
  end
  return true
end

return content_fetch
