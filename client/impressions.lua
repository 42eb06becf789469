-- Impression records and the files that carry them to the impression server. Records wait in
-- memory until a commit writes them, at most impression_size to a file, as "ads/i-<seq>.imp":
-- a header line, one line per record, and an HMAC-MD5 line keyed with the session's client key.
-- A file appears whole or not at all, and the sequence that numbers the records is stored before
-- any file carries its numbers, so that no record id is ever used twice.
--
-- Without the player's consent the session's identity is its own alone: its records are numbered
-- from 1 in memory (a count carried on would tie sessions together), its files are named
-- "ads/s-<seq>.imp", and no later session sends them, since that would sign them again for
-- another identity; a start drops such files, and the files of a lasting identity when it has
-- none, and reports their records as dropped. Such a start also resets the lasting identity's
-- numbering in the registry (and the sender its signer): carried on, they would tie the next
-- lasting identity to the one given up.

local base = require("base")
local log, session, guard, files = base.log, base.session, base.guard, base.files
local digest = require("digest")
local content_cache = require("content_cache")
local impression_queue = require("impression_queue")

local impressions = { SEQUENCE_KEY = "corvane_impression_sequence", pending = {} }

local function file_name(first_sequence)
  local kind = impressions.keeps_identity and "i" or "s"
  return string.format("%s/%s-%010d.imp", content_cache.DIRECTORY, kind, first_sequence)
end

local function drop_unsendable(names)
  if #names == 0 then return end
  local records = impression_queue.discard(names)
  log.session("impressions: %d files (first %s) are not sent without the identity they were written for: "
              .. "%d records dropped", #names, names[1], records)
end

-- Without consent the start drops every file an earlier session left, before this session's own
-- commits could reuse their names; with consent it reads no file: the files that earlier sessions
-- left are queued by queue_earlier.
function impressions.start()
  impressions.keeps_identity = session.get("keeps_identity")
  -- The names this session commits, which are no earlier session's.
  impressions.committed = {}
  impression_queue.reset()
  if impressions.keeps_identity then
    impressions.sequence = reg.get_int(impressions.SEQUENCE_KEY, 0)
    return
  end
  impressions.sequence = 0
  local waiting = {}
  for _, name in ipairs(files.list(content_cache.DIRECTORY, "^[is]%-%d+%.imp")) do
    if string.find(name, "%.imp%.tmp$") then
      os.remove(name)
    elseif string.find(name, "%.imp$") then
      waiting[#waiting + 1] = name
    end
  end
  drop_unsendable(waiting)
  if reg.get_int(impressions.SEQUENCE_KEY, 0) ~= 0 then reg.set_int(impressions.SEQUENCE_KEY, 0) end
end

-- Removes the temporaries that a crash in a commit left; the guard keeps this session's own
-- commit from being in the middle of one.
local function remove_temporaries(temporaries)
  for _, temporary in ipairs(temporaries) do os.remove(temporary) end
end

-- Queues the files that earlier sessions of a lasting identity left, and removes what a crash or
-- a session without consent left: on the sender thread, so that a start costs the same with
-- 10,000 files waiting as with none. The listing is made without the guard, giving way to the
-- other threads (see files.list); only the queue and the removals are done with it. Ended by
-- give_way, it leaves the files for the next session. True once every earlier file is queued.
function impressions.queue_earlier(give_way)
  if not impressions.keeps_identity then return end
  -- The start that made the thread, and the game's first calls, go first.
  if give_way ~= nil and not give_way() then return end
  local listed = files.list(content_cache.DIRECTORY, "^[is]%-%d+%.imp", give_way)
  if listed == nil then return end
  local temporaries, unsendable, names, sizes = {}, {}, {}, {}
  for i, name in ipairs(listed) do
    if string.find(name, "%.imp%.tmp$") then
      temporaries[#temporaries + 1] = name
    elseif string.find(name, "/s%-%d+%.imp$") then
      unsendable[#unsendable + 1] = name
    elseif string.find(name, "%.imp$") and not impressions.committed[name] then
      names[#names + 1] = name
      sizes[name] = files.size(name) or 0
    end
    if files.ended_by(give_way, i) then return end
  end
  guard.run(remove_temporaries, temporaries)
  -- Files of sessions without consent, which no later session sends: one at a time under the
  -- guard (their drops are counted in the registry, which commits reset), so that the game's
  -- calls go in between.
  for i, name in ipairs(unsendable) do
    guard.run(drop_unsendable, { name })
    if files.ended_by(give_way, i) then return end
  end
  local kept, dropped_records = impression_queue.within_bounds(names, sizes, give_way)
  -- Ended by a stop, only the files dropped by then are counted.
  guard.run(impression_queue.put_in_front, kept or {}, sizes, dropped_records)
  if kept == nil then return end
  log.session("impressions: %d files of earlier sessions waiting", #kept)
  return true
end

-- record: campaign, content, cell, served, viewable (boolean), in_view_ms
function impressions.add(record)
  impressions.pending[#impressions.pending + 1] = record
end

function impressions.file_text(header, records, key)
  -- Records dropped from a full queue are reported once, by the next file written.
  local dropped = (header.dropped or 0) > 0 and string.format("&dropped=%d", header.dropped) or ""
  local lines = { string.format("v=1&user=%d&session=%s&app=%d%s\n", header.user, header.session, header.app,
                                dropped) }
  for _, record in ipairs(records) do
    lines[#lines + 1] = string.format(
      "id=%d-%d&campaign=%d&content=%s&cell=%d&served=%d&viewable=%d&in_view_ms=%d\n",
      header.user, record.sequence, record.campaign, record.content, record.cell, record.served,
      record.viewable and 1 or 0, record.in_view_ms)
  end
  local body = table.concat(lines)
  return body .. "hmac=" .. digest.hmac_md5_hex(key, body) .. "\n"
end

-- The session id goes into a line of name=value pairs: anything that could break the line is
-- left out.
function impressions.header_of_session()
  return { user = session.get("target_id"), app = session.get("app_id"),
           session = (string.gsub(session.get("session"), "[^%w%-%._~]", "")) }
end

-- Writes every pending record into files; the number of files written.
function impressions.commit()
  local pending = impressions.pending
  if #pending == 0 then return 0 end
  local key = session.get("client_key")
  if key == "" then
    log.failure("impressions: no client key to sign %d records with: they wait", #pending)
    return 0
  end
  local per_file = math.max(1, session.get("impression_size"))
  local header = impressions.header_of_session()
  header.dropped = impression_queue.unreported_drops()
  local written, taken = 0, 0
  while taken < #pending do
    local records = {}
    for i = 1, math.min(per_file, #pending - taken) do records[i] = pending[taken + i] end
    local first = impressions.sequence + 1
    for i, record in ipairs(records) do record.sequence = first + i - 1 end
    impressions.sequence = impressions.sequence + #records
    -- Numbers the registry did not take would be handed out again by the next session.
    if impressions.keeps_identity and not reg.set_int(impressions.SEQUENCE_KEY, impressions.sequence) then
      log.failure("impressions: cannot store the sequence %d: %d records wait", impressions.sequence, #pending)
      break
    end
    local name = file_name(first)
    -- Before the file exists, so that the sender's listing of earlier files never takes it.
    impressions.committed[name] = true
    local text = impressions.file_text(header, records, key)
    local replaced, reason = files.replace(name, text)
    if not replaced then
      log.failure("impressions: cannot write %s (%s): %d records wait", name, reason, #pending - taken)
      break
    end
    taken = taken + #records
    if header.dropped > 0 then impression_queue.drops_reported() end
    header.dropped = 0
    impression_queue.push(name, #text)
    written = written + 1
    log.session("impressions: committed %d records to %s", #records, name)
  end
  -- What waits on moves to the front in one pass: taking records off the front one by one would
  -- cost the square of their number, with the guard that tracks wait on held.
  if taken > 0 then
    local left = {}
    for i = taken + 1, #pending do left[#left + 1] = pending[i] end
    impressions.pending = left
  end
  impression_queue.trim()
  return written
end

return impressions
