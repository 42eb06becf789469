-- Delivery of committed impression files. A file leaves the cache only once the server's reply
-- accounts for every record in it (stored, sent before, or refused as naming something the server
-- does not know); any other outcome keeps it for the next try, which the server's dedupe by record
-- id makes safe. A file the server refuses as malformed or forged is set aside beside the others
-- (a few of them are kept for a look), logged and counted. When the client has taken a new
-- identity, the files that wait are signed again for it.

local base = require("base")
local log, session, files = base.log, base.session, base.files
local digest = require("digest")
local content_cache = require("content_cache")
local impressions = require("impressions")

local delivery = {
  REJECTED_SUFFIX = ".rejected",
  KEPT_REJECTED = 20,
  SIGNER_KEY = "corvane_impression_signer",
  REJECTED_COUNT_KEY = "corvane_impression_files_rejected",
  REFUSED_COUNT_KEY = "corvane_impression_records_refused",
  UPLOAD_REPLY_ID = 600,
  LOGGED_BODY_BYTES = 80,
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

local function signer_of(key) return digest.hmac_md5_hex(key, "impression signer") end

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

-- The files set aside that are kept, in name order (the names are zero-padded, so oldest
-- first): listed once a session, then kept in step, so that setting many aside costs no listing
-- each.
local function keep_set_aside(aside)
  local kept = delivery.kept_aside
  if kept == nil then
    local listed = files.list(content_cache.DIRECTORY, "^[is]%-%d+%.imp%.rejected$")
    local excess = math.max(0, #listed - delivery.KEPT_REJECTED)
    for i = 1, excess do os.remove(listed[i]) end
    kept = {}
    for i = excess + 1, #listed do kept[#kept + 1] = listed[i] end
    delivery.kept_aside = kept
  end
  local at = #kept + 1
  while at > 1 and kept[at - 1] >= aside do at = at - 1 end
  if kept[at] ~= aside then table.insert(kept, at, aside) end
  -- At most one past the bound.
  if #kept > delivery.KEPT_REJECTED then
    os.remove(kept[1])
    table.remove(kept, 1)
  end
end

function delivery.set_aside(name, why)
  local aside = name .. delivery.REJECTED_SUFFIX
  os.remove(aside)
  if os.rename(name, aside) == true then
    log.failure("impressions: %s %s: set aside as %s", name, why, aside)
    keep_set_aside(aside)
  else
    os.remove(name)
    log.failure("impressions: %s %s: cannot be set aside, dropped", name, why)
  end
  count(delivery.REJECTED_COUNT_KEY, 1)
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

-- A reply body as the log shows it: the server chose its bytes, so only a short run of printable
-- ASCII goes in.
function delivery.loggable(body)
  local text = string.gsub(string.sub(body or "", 1, delivery.LOGGED_BODY_BYTES), "[^\32-\126]", "?")
  if #(body or "") > delivery.LOGGED_BODY_BYTES then text = text .. "..." end
  return text
end

-- What the server named as the reason of its own refusal of an upload (its reply's message_id
-- and the first line of the body); nil for a reply the server did not mark.
function delivery.refusal_of(message_id, body)
  if message_id ~= delivery.UPLOAD_REPLY_ID then return nil end
  return string.match(body or "", "^refusal=([%w_]+)\n")
end

-- A file signed for the identity the client holds.
local function signed_for_identity(file)
  local key = session.get("client_key")
  return key ~= "" and file.user == session.get("target_id") and signed_with(file, key)
end

-- Until every waiting file is signed for the present key, a file that is not waits for the
-- session that signs it again: sent, it would be refused as forged.
local function resign_pending()
  local key = session.get("client_key")
  return key == "" or reg.get_string(delivery.SIGNER_KEY, "") ~= signer_of(key)
end

-- Uploads one file. true when it is done with (delivered, or set aside); false when it waits,
-- with a second value true when only this file has to wait (the server refused it, or it is not
-- signed for the present identity), so that the files behind it can go.
function delivery.upload(name, timeout)
  if delivery.key_unknown then return false end
  local file = delivery.read(name)
  if file == nil then
    delivery.set_aside(name, "is unreadable")
    return true
  end
  if resign_pending() and not signed_for_identity(file) then
    log.failure("impressions: %s is not signed for user %d: kept for a later session", name,
                session.get("target_id"))
    return false, true
  end
  local result, bytes, _, status, body, message_id =
    orvhttp.send_chunked_file(string.format("/impressions?user=%d", file.user), name, timeout)
  if result == 0 then
    local said = delivery.reply_counts(body)
    if said == nil or said.stored + said.duplicates + said.refused ~= #file.records then
      log.net_failure("impressions: the reply to %s (%s) does not account for its %d records: kept for later",
                      name, delivery.loggable(body), #file.records)
      return false, true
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
  -- Anyone on the path can answer 400 or 403: only a refusal the server marked as its own moves
  -- the file or the identity; any other keeps the file for a later try.
  local refusal = delivery.refusal_of(message_id, body)
  if status == 400 and refusal ~= nil then
    delivery.set_aside(name, "was refused as malformed")
    return true
  end
  if status == 413 and refusal ~= nil then
    -- Sent again it would be refused again, and hold up every file behind it.
    delivery.set_aside(name, "is over the server's size limit")
    return true
  end
  if status == 403 and refusal ~= nil then
    if signed_for_identity(file) then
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
  -- A server that answers 4xx refuses this file (a misrouted path, a limit); the next may go.
  -- Without an answer, or with 5xx, the server is out of reach or failing for every file.
  return false, status >= 400 and status < 500
end

-- After the client took a new identity, the files that wait from before are signed for it; the
-- registry remembers which key the waiting files are signed with, once every one of them is:
-- only when waiting lists them all (listed_all), not when a stop ended the listing early. A
-- file that fails here is not sent (delivery.upload sends only files signed for the identity) and
-- is signed again by the next session.
function delivery.resign_waiting(waiting, listed_all)
  -- Without a lasting identity nothing from before waits, and the lasting one's signer goes.
  if not impressions.keeps_identity then
    if reg.get_string(delivery.SIGNER_KEY, "") ~= "" then reg.set_string(delivery.SIGNER_KEY, "") end
    return
  end
  local key = session.get("client_key")
  if key == "" then return end
  local signer = signer_of(key)
  if reg.get_string(delivery.SIGNER_KEY, "") == signer then return end
  local header = impressions.header_of_session()
  local all_signed = listed_all
  for _, name in ipairs(waiting) do
    local file = delivery.read(name)
    if file ~= nil and not (file.user == header.user and signed_with(file, key)) then
      -- One file that cannot be rewritten (a full disk) does not keep the others from going.
      if files.replace(name, resigned_text(file, header, key)) then
        log.session("impressions: %s signed again for user %d", name, header.user)
      else
        log.failure("impressions: cannot sign %s again for user %d: it waits for a later session", name,
                    header.user)
        all_signed = false
      end
    end
  end
  if all_signed then reg.set_string(delivery.SIGNER_KEY, signer) end
end

return delivery
