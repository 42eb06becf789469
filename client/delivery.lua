-- Delivery of committed impression files. A file leaves the cache only once the server's reply
-- accounts for every record in it (stored, sent before, or refused as naming something the server
-- does not know); any other outcome keeps it for the next try, which the server's dedupe by record
-- id makes safe. A file the server refuses as malformed or forged is set aside beside the others
-- (a few of them are kept for a look), logged and counted. When the client has taken a new
-- identity, the files that wait are signed again for it.

local delivery = {
  REJECTED_SUFFIX = ".rejected",
  KEPT_REJECTED = 20,
  SIGNER_KEY = "corvane_impression_signer",
  REJECTED_COUNT_KEY = "corvane_impression_files_rejected",
  REFUSED_COUNT_KEY = "corvane_impression_records_refused",
  key_unknown = false,
}

-- A waiting file as written: its header's user and application, the signed text, the
-- signature and the record lines; nil when it does not have that form.
function delivery.read(name)
  local text = files.read(name)
  if text == nil then return nil end
  local signed, signature = string.match(text, "^(v=1&.-\n)hmac=(%x+)\n$")
  if signed == nil then return nil end
  -- After the application, only the report of dropped records may follow.
  local user, app, dropped = string.match(signed, "^v=1&user=(%-?%d+)&session=[^&\n]*&app=(%-?%d+)([^\n]*)\n")
  if user == nil or (dropped ~= "" and string.find(dropped, "^&dropped=%d+$") == nil) then return nil end
  local records = {}
  for line in string.gmatch(string.match(signed, "^[^\n]*\n(.*)$"), "([^\n]*)\n") do
    records[#records + 1] = line
  end
  return { user = tonumber(user), app = tonumber(app), dropped = dropped, signed = signed, signature = signature,
           records = records }
end

local function signed_with(file, key) return digest.hmac_md5_hex(key, file.signed) == file.signature end

-- The record lines keep their ids: the server that issued the new identity has none of them,
-- and a resend of the re-signed file is then known by the same ids under the same user.
local function resigned_text(file, header, key)
  local lines = { string.format("v=1&user=%d&session=%s&app=%d%s\n", header.user, header.session, file.app,
                                file.dropped) }
  for _, record in ipairs(file.records) do lines[#lines + 1] = record .. "\n" end
  local body = table.concat(lines)
  return body .. "hmac=" .. digest.hmac_md5_hex(key, body) .. "\n"
end

local function count(registry_key, amount) reg.set_int(registry_key, reg.get_int(registry_key, 0) + amount) end

function delivery.set_aside(name, why)
  local aside = name .. delivery.REJECTED_SUFFIX
  os.remove(aside)
  if os.rename(name, aside) == true then
    log.failure("impressions: %s %s: set aside as %s", name, why, aside)
  else
    os.remove(name)
    log.failure("impressions: %s %s: cannot be set aside, dropped", name, why)
  end
  count(delivery.REJECTED_COUNT_KEY, 1)
  local kept = files.list(content_cache.DIRECTORY, "^i%-%d+%.imp%.rejected$")
  for i = 1, #kept - delivery.KEPT_REJECTED do os.remove(kept[i]) end
end

-- Without a target file the next start asks the server for a new user and key, which the files
-- that wait are then signed again for.
local function forget_identity()
  local entries = fs.dir_open("*.tdb")
  if entries == nil then return end
  local entry = entries:next_entry()
  while entry ~= nil do
    if entry.type == 2 then os.remove(entry.filename) end
    entry = entries:next_entry()
  end
  entries:close()
end

-- The reply's name=value pairs with decimal values; nil unless it says what was stored.
function delivery.reply_counts(body)
  local counts = {}
  for pair in string.gmatch(body or "", "[^&]+") do
    local name, value = string.match(pair, "^([%w_]+)=(%d+)$")
    if name ~= nil then counts[name] = tonumber(value) end
  end
  if counts.stored == nil or counts.duplicates == nil then return nil end
  counts.refused = counts.refused or 0
  return counts
end

-- Uploads one file; true when it is done with (delivered, or set aside), false when it waits.
function delivery.upload(name, timeout)
  if delivery.key_unknown then return false end
  local file = delivery.read(name)
  if file == nil then
    delivery.set_aside(name, "is unreadable")
    return true
  end
  local result, bytes, _, status, body =
    orvhttp.send_chunked_file(string.format("/impressions?user=%d", file.user), name, timeout)
  if result == 0 then
    local said = delivery.reply_counts(body)
    if said == nil or said.stored + said.duplicates + said.refused ~= #file.records then
      log.net_failure("impressions: the reply to %s (%s) does not account for its %d records: kept for later",
                      name, body, #file.records)
      return false
    end
    os.remove(name)
    log.net("impressions: sent %s (%d bytes): %d stored, %d sent before, %d refused", name, bytes, said.stored,
            said.duplicates, said.refused)
    if said.refused > 0 then
      count(delivery.REFUSED_COUNT_KEY, said.refused)
      log.failure("impressions: the server refused %d records of %s: they name an application, session or "
                  .. "campaign it does not know", said.refused, name)
    end
    return true
  end
  if status == 400 then
    delivery.set_aside(name, "was refused as malformed")
    return true
  end
  if status == 403 then
    local key = session.get("client_key")
    if key ~= "" and file.user == session.get("target_id") and signed_with(file, key) then
      -- Signed right with the key the client holds: the server no longer knows that key (its
      -- data was made anew and the user id went to another client).
      delivery.key_unknown = true
      forget_identity()
      log.net_failure("impressions: the server does not know the key of user %d: %s and the rest wait for "
                      .. "a new identity at the next start", file.user, name)
      return false
    end
    delivery.set_aside(name, "was refused as forged")
    return true
  end
  log.net_failure("impressions: upload of %s failed (%d, status %d): kept for later", name, result, status)
  return false
end

-- After the client took a new identity, the files that wait from before are signed for it; the
-- registry remembers which key the waiting files are signed with. A file that fails here is
-- tried again by the next session.
function delivery.resign_waiting(waiting)
  local key = session.get("client_key")
  if key == "" then return end
  local signer = digest.hmac_md5_hex(key, "impression signer")
  if reg.get_string(delivery.SIGNER_KEY, "") == signer then return end
  local header = impressions.header_of_session()
  for _, name in ipairs(waiting) do
    local file = delivery.read(name)
    if file ~= nil and not (file.user == header.user and signed_with(file, key)) then
      if not files.replace(name, resigned_text(file, header, key)) then
        log.failure("impressions: cannot sign %s again for user %d", name, header.user)
        return
      end
      log.session("impressions: %s signed again for user %d", name, header.user)
    end
  end
  reg.set_string(delivery.SIGNER_KEY, signer)
end
