-- MD5 digests of texts and files, and HMAC-MD5 (RFC 2104) on top of the host's MD5.

local digest = {}

local MD5_BLOCK = 64
local FILE_PIECE = 65536

local function digest_bytes(context)
  local sum = crypt.md5_finish(context)
  local bytes = {}
  for i = 0, 15 do bytes[#bytes + 1] = string.char(sum[i]) end
  return table.concat(bytes)
end

function digest.hex(bytes)
  return (string.gsub(bytes, ".", function(c) return string.format("%02x", string.byte(c)) end))
end

function digest.md5(data)
  local context = crypt.md5_start()
  crypt.md5_update(context, data)
  return digest_bytes(context)
end

-- The lower-case hex MD5 of a cached file, or nil when it cannot be read.
function digest.file_md5_hex(name)
  local file = io.open(name, "rb")
  if file == nil then return nil end
  local context = crypt.md5_start()
  while true do
    local piece = file:read(FILE_PIECE)
    if piece == nil then break end
    crypt.md5_update(context, piece)
  end
  file:close()
  return digest.hex(digest_bytes(context))
end

local function padded_with(key, byte)
  local padded = {}
  for i = 1, MD5_BLOCK do
    padded[i] = string.char(bit.bxor(string.byte(key, i) or 0, byte))
  end
  return table.concat(padded)
end

function digest.hmac_md5_hex(key, message)
  if #key > MD5_BLOCK then key = digest.md5(key) end
  local inner = digest.md5(padded_with(key, 0x36) .. message)
  return digest.hex(digest.md5(padded_with(key, 0x5c) .. inner))
end

return digest
