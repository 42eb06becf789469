-- Impression records and the files that carry them to the impression server. Records wait in
-- memory until a commit writes them, at most impression_size to a file, as "ads/i-<seq>.imp":
-- a header line, one line per record, and an HMAC-MD5 line keyed with the session's client key.
-- A file appears whole or not at all, and the sequence that numbers the records is stored before
-- any file carries its numbers, so that no record id is ever used twice.

local impressions = { SEQUENCE_KEY = "corvane_impression_sequence", pending = {}, queue = {} }

local function file_name(first_sequence)
  return string.format("%s/i-%010d.imp", content_cache.DIRECTORY, first_sequence)
end

function impressions.start()
  impressions.sequence = reg.get_int(impressions.SEQUENCE_KEY, 0)
  for _, temporary in ipairs(files.list(content_cache.DIRECTORY, "^i%-%d+%.imp%.tmp$")) do
    os.remove(temporary)
  end
  impressions.queue = files.list(content_cache.DIRECTORY, "^i%-%d+%.imp$")
end

-- record: campaign, content, cell, served, viewable (boolean), in_view_ms
function impressions.add(record)
  impressions.pending[#impressions.pending + 1] = record
end

function impressions.file_text(header, records, key)
  local lines = { string.format("v=1&user=%d&session=%s&app=%d\n", header.user, header.session, header.app) }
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
  local written, taken = 0, 0
  while taken < #pending do
    local records = {}
    for i = 1, math.min(per_file, #pending - taken) do records[i] = pending[taken + i] end
    local first = impressions.sequence + 1
    for i, record in ipairs(records) do record.sequence = first + i - 1 end
    impressions.sequence = impressions.sequence + #records
    reg.set_int(impressions.SEQUENCE_KEY, impressions.sequence)
    local name = file_name(first)
    if not files.replace(name, impressions.file_text(header, records, key)) then
      log.failure("impressions: cannot write %s: %d records wait", name, #pending - taken)
      break
    end
    taken = taken + #records
    impressions.queue[#impressions.queue + 1] = name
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
  return written
end
