-- Impression records and the files that carry them to the impression server. Records wait in
-- memory until a commit writes them, at most impression_size to a file, as "ads/i-<seq>.imp":
-- a header line, one line per record, and an HMAC-MD5 line keyed with the session's client key.
-- A file appears whole or not at all, and the sequence that numbers the records is stored before
-- any file carries its numbers, so that no record id is ever used twice.

local base = require("base")
local log, session, files = base.log, base.session, base.files
local digest = require("digest")
local content_cache = require("content_cache")
local impression_queue = require("impression_queue")

local impressions = { SEQUENCE_KEY = "corvane_impression_sequence", pending = {} }

local function file_name(first_sequence)
  return string.format("%s/i-%010d.imp", content_cache.DIRECTORY, first_sequence)
end

function impressions.start()
  impressions.sequence = reg.get_int(impressions.SEQUENCE_KEY, 0)
  for _, temporary in ipairs(files.list(content_cache.DIRECTORY, "^i%-%d+%.imp%.tmp$")) do
    os.remove(temporary)
  end
  impression_queue.reset()
  for _, name in ipairs(files.list(content_cache.DIRECTORY, "^i%-%d+%.imp$")) do
    impression_queue.push(name, files.size(name) or 0)
  end
  impression_queue.trim()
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
    if not reg.set_int(impressions.SEQUENCE_KEY, impressions.sequence) then
      log.failure("impressions: cannot store the sequence %d: %d records wait", impressions.sequence, #pending)
      break
    end
    local name = file_name(first)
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
